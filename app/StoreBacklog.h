#pragma once

#include "app/LoginCtr.h"
#include "app/Records.h"
#include "app/VisitorEvent.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

namespace velmora {

class HaccessCtr;

// What the agent is told when lines could not be kept in the local history.
inline constexpr char16_t kStoreWriteFailedText[] = u"本地记录保存失败，请检查磁盘空间";
// What the agent is told when the local history refused to delete a conversation.
inline constexpr char16_t kStoreDeleteFailedText[] = u"本地记录删除失败，请检查磁盘空间";
// Called when a run of failed writes to the local store begins: the first failure, and the first after
// every write owed was stored. Runs on the writing thread; must not wait for the agent.
using StoreFailureProc = std::function<void()>;

// A visitor met: its row is inserted, or, when the visitor is stored already, its date_time (the time
// of the event) is set.
struct VisitorWrite {
    stVisitorInfo row;
};
// A chat line with the local time it arrived ("YYYY-MM-DD HH:MM:SS"; empty: the time of the write),
// which is its date_time in the store and so its place in the conversation.
struct ChatLineWrite {
    stChatLine line;
    QString dateTime;
};
struct TrackWrite {
    stTrackInfo track;
};
using HistoryWrite = std::variant<VisitorWrite, ChatLineWrite, TrackWrite>;

struct StoreBacklogTiming {
    static constexpr std::chrono::milliseconds kRetryInterval{3000};
    static constexpr std::chrono::milliseconds kCloseLimit{1000};
    // About an hour of a busy site.
    static constexpr std::size_t kMostOwed = 100000;

    std::chrono::milliseconds retryInterval = kRetryInterval; // between retries while writes are owed
    // The last attempt at the close, and a write's own retry while no retry thread could be had.
    std::chrono::milliseconds closeLimit = kCloseLimit;
    // Past it the oldest waiting write is dropped. The one being retried is not counted while the
    // retry runs: it may yet be stored; put back, it is the oldest.
    std::size_t mostOwed = kMostOwed;
};

// The writer of visitors, chat lines and page visits to the local history. A write the store refuses
// (a full disk) is kept, in arrival order, as a write still owed; the owed writes are retried in that
// order on a thread of their own, every retry interval and whenever a new write comes, and a new write
// goes behind them, so the history stays in order. When the thread cannot be had, each new write retries
// them itself (bounded as the close is) and asks for the thread again. Each is stored once, with its own date
// and time. The destructor (the close) makes one last attempt, bounded in time, and names in the log what it
// could not store. A store without a file (refused at the sign-in) has nothing to retry into: its
// writes fail and are not kept. A write that fails while none is owed is logged; the first failure of
// a run (which lasts until every owed write is stored) is reported to the failure callback.
class CStoreBacklog {
public:
    enum class Outcome {
        Stored, // reached the file
        Owed,   // refused; kept for a retry
        Queued, // behind writes still owed; written when they are
        Failed, // no store to write to; not kept
    };

    // `store` gives the store at each write (nullptr: none).
    explicit CStoreBacklog(std::function<HaccessCtr*()> store, StoreBacklogTiming timing = {});
    ~CStoreBacklog();
    CStoreBacklog(const CStoreBacklog&) = delete;
    CStoreBacklog& operator=(const CStoreBacklog&) = delete;

    // The process-wide writer, to the process-wide store; created on first use with the default timing.
    static CStoreBacklog* GetInstance();
    static CStoreBacklog* CreateInstance(StoreBacklogTiming timing);
    // The close: the last attempt, then the writer is gone.
    static void Destroy();

    void SetFailureCallback(StoreFailureProc callback);
    Outcome Write(HistoryWrite write);
    // The records page's delete of a visitor's conversation: the store's chat lines of `vid` and those
    // still owed go together, so that no retry brings one back. A line being retried is waited for
    // (stored, it is deleted; refused, it is dropped); the visitor's row and page visits stay, as in
    // the store. False when the store refused the delete (or there is none): then the owed lines stay
    // too, and the conversation is kept whole.
    bool DeleteChatLines(const QString& vid);
    // Writes still owed, the one being retried included.
    std::size_t OwedCount() const;
    // Tests make the retry thread's start fail with it; nullptr restores the system's.
    void SetThreadStarterForTesting(ThreadStarter starter);
    // Called, under the writer's lock, when a deletion begins to wait for the write being retried.
    void SetDeletionWaitHookForTesting(std::function<void()> hook);

private:
    // Stores the write, or keeps it behind those owed; `runBegins` tells whether a run of failures began.
    Outcome WriteInOrder(HistoryWrite write, bool& runBegins);
    bool Perform(const HistoryWrite& write) const;
    // Retries the owed writes on the writing thread, which has no retry thread to hand them to, and
    // asks for the thread again if some are still owed. Holds m_mutex.
    Outcome RetryWithoutWorker();
    // Stores owed writes from the front until one fails or the deadline passes (after one attempt at
    // least). Holds m_mutex.
    void StoreOwedUntil(std::chrono::steady_clock::time_point deadline);
    // Adds to the end. Holds m_mutex.
    void Keep(HistoryWrite write);
    // Past the bound the oldest is dropped, with a log line. Holds m_mutex.
    void EnforceBound();
    void StartWorkerIfNeeded();
    void RetryLoop();
    // Until the write being retried is stored or put back. Holds m_mutex.
    void WaitForRetryInFlight(std::unique_lock<std::mutex>& lock);
    // Stores owed writes from the front until one fails; without m_mutex while writing.
    void RetryOwed(std::unique_lock<std::mutex>& lock);
    // The list emptied: the run of failures is over. Holds m_mutex.
    void NoteDrained();
    void FinalAttempt();

    const std::function<HaccessCtr*()> m_store;
    const StoreBacklogTiming m_timing;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // A deletion waits on it for the write being retried; the retry, for the deletions, before its next.
    std::condition_variable m_retryEnded;
    std::deque<HistoryWrite> m_owed;
    bool m_retrying = false; // the front write is out of the list, being retried
    bool m_retryNow = false;
    bool m_stopping = false;
    bool m_failing = false; // a run of failures is on: the agent was told
    int m_deletionsWaiting = 0;
    std::function<void()> m_deletionWaitHook;
    std::size_t m_storedLate = 0;
    std::mutex m_callbackMutex;
    StoreFailureProc m_failureCallback;
    ThreadStarter m_starter = StartSystemThread;
    std::thread m_worker;
};

} // namespace velmora
