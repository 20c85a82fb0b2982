#include "app/StoreBacklog.h"

#include "app/Clock.h"
#include "app/Helpers.h"
#include "app/LogFile.h"
#include "app/ServiceSlot.h"
#include "app/WorkerThread.h"
#include "data/AccessStore.h"
#include "platform/AnsiCodec.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

ServiceSlot<CStoreBacklog>& slot() {
    static ServiceSlot<CStoreBacklog> instance;
    return instance;
}

HaccessCtr* ProcessStore() {
    return HaccessCtr::GetInstance();
}

template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>; // clang 14 deduces no aggregate

// What a write is, for the log: its kind, the visitor and its time; never the text of a line.
QString Describe(const HistoryWrite& write) {
    return std::visit(
        Overloaded{
            [](const VisitorWrite& w) {
                return QStringLiteral("visitor vid=%1 %2").arg(w.row.vid, w.row.date_time);
            },
            [](const ChatLineWrite& w) {
                return QStringLiteral("chat vid=%1 %2 %3").arg(w.line.vid, w.line.theDate, w.line.theTime);
            },
            [](const TrackWrite& w) {
                return QStringLiteral("track vid=%1 %2 %3")
                    .arg(w.track.vid, w.track.theDate, w.track.theTime);
            },
        },
        write);
}

void Log(const QString& text) {
    if (CLogFile* log = CLogFile::GetInstance())
        log->Write("%s", WideToAnsi(text).constData());
}

// One log line for each write, several to a call of the log: a close that names many stays quick.
void LogEach(const QString& prefix, const std::deque<HistoryWrite>& writes) {
    CLogFile* log = CLogFile::GetInstance();
    if (!log)
        return;
    QByteArray lines;
    for (const HistoryWrite& write : writes) {
        const QByteArray line = WideToAnsi(prefix + Describe(write));
        if (!lines.isEmpty() && lines.size() + line.size() + 1 >= CLogFile::kBufferSize) {
            log->Write("%s", lines.constData());
            lines.clear();
        }
        if (!lines.isEmpty())
            lines += '\n'; // the log ends each of them in CR LF
        lines += line;
    }
    if (!lines.isEmpty())
        log->Write("%s", lines.constData());
}

bool StoreVisitor(HaccessCtr& store, const stVisitorInfo& row) {
    if (store.VisitorExists(row.vid))
        return store.UpdateVisitorTime(row.vid, row.date_time);
    // Another thread may have stored it meanwhile: that row stays, and nothing failed.
    return store.InsertVisitor(row) == 1 || store.VisitorExists(row.vid);
}

} // namespace

CStoreBacklog::CStoreBacklog(std::function<HaccessCtr*()> store, StoreBacklogTiming timing)
    : m_store(std::move(store)), m_timing(timing) {}

CStoreBacklog::~CStoreBacklog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    StopThread(m_worker);
    FinalAttempt();
}

CStoreBacklog* CStoreBacklog::GetInstance() {
    return slot().Create(ProcessStore, StoreBacklogTiming{});
}

CStoreBacklog* CStoreBacklog::CreateInstance(StoreBacklogTiming timing) {
    return slot().Create(ProcessStore, timing);
}

void CStoreBacklog::Destroy() {
    slot().Take().reset();
}

void CStoreBacklog::SetFailureCallback(StoreFailureProc callback) {
    std::lock_guard lock(m_callbackMutex);
    m_failureCallback = std::move(callback);
}

std::size_t CStoreBacklog::OwedCount() const {
    std::lock_guard lock(m_mutex);
    return m_owed.size() + (m_retrying ? 1 : 0);
}

void CStoreBacklog::SetThreadStarterForTesting(ThreadStarter starter) {
    std::lock_guard lock(m_mutex);
    m_starter = starter ? std::move(starter) : ThreadStarter(StartSystemThread);
}

void CStoreBacklog::SetDeletionWaitHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_deletionWaitHook = std::move(hook);
}

bool CStoreBacklog::DeleteChatLines(const QString& vid) {
    // Under the writer's lock no write or retry comes between the delete and dropping the owed lines.
    std::unique_lock lock(m_mutex);
    WaitForRetryInFlight(lock);
    HaccessCtr* store = m_store();
    if (!store || !store->DeleteChatLines(vid))
        return false;
    // Exactly what the store's delete takes: chat lines by visitor id.
    std::erase_if(m_owed, [&vid](const HistoryWrite& write) {
        const auto* chat = std::get_if<ChatLineWrite>(&write);
        return chat && chat->line.vid == vid;
    });
    return true;
}

void CStoreBacklog::WaitForRetryInFlight(std::unique_lock<std::mutex>& lock) {
    if (!m_retrying)
        return;
    if (m_deletionWaitHook)
        m_deletionWaitHook();
    ++m_deletionsWaiting;
    m_retryEnded.wait(lock, [this] { return !m_retrying; });
    --m_deletionsWaiting;
    m_retryEnded.notify_all(); // the retry goes on once this deletion is done with the lock
}

CStoreBacklog::Outcome CStoreBacklog::Write(HistoryWrite write) {
    if (auto* chat = std::get_if<ChatLineWrite>(&write); chat && chat->dateTime.isEmpty())
        chat->dateTime = GetTimeStamp(CurrentClock().LocalNow());
    bool runBegins = false;
    const Outcome outcome = WriteInOrder(std::move(write), runBegins);
    if (runBegins) {
        StoreFailureProc callback;
        {
            std::lock_guard lock(m_callbackMutex);
            callback = m_failureCallback;
        }
        if (callback)
            callback();
    }
    return outcome;
}

CStoreBacklog::Outcome CStoreBacklog::WriteInOrder(HistoryWrite write, bool& runBegins) {
    // Held while writing, so that a write that fails is owed before the next one is tried.
    std::lock_guard lock(m_mutex);
    if (m_retrying || !m_owed.empty()) {
        Keep(std::move(write));
        if (!m_worker.joinable())
            return RetryWithoutWorker();
        m_retryNow = true;
        m_wake.notify_all();
        return Outcome::Queued;
    }
    if (Perform(write)) {
        m_failing = false;
        return Outcome::Stored;
    }
    Log(QString::fromUtf16(kStoreWriteFailedText) + QStringLiteral(": ") + Describe(write));
    runBegins = !std::exchange(m_failing, true);
    const HaccessCtr* store = m_store();
    if (!store || !store->IsOpen())
        return Outcome::Failed; // refused at the sign-in: nothing to retry into
    Keep(std::move(write));
    StartWorkerIfNeeded();
    m_wake.notify_all(); // a run of refusals begins: the retry timer starts
    return Outcome::Owed;
}

CStoreBacklog::Outcome CStoreBacklog::RetryWithoutWorker() {
    StoreOwedUntil(std::chrono::steady_clock::now() + m_timing.closeLimit);
    if (m_owed.empty()) {
        NoteDrained();
        return Outcome::Stored;
    }
    StartWorkerIfNeeded();
    return Outcome::Queued;
}

void CStoreBacklog::StoreOwedUntil(std::chrono::steady_clock::time_point deadline) {
    while (!m_owed.empty() && Perform(m_owed.front())) {
        m_owed.pop_front();
        ++m_storedLate;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

bool CStoreBacklog::Perform(const HistoryWrite& write) const {
    HaccessCtr* store = m_store();
    if (!store)
        return false;
    return std::visit(
        Overloaded{
            [store](const VisitorWrite& w) { return StoreVisitor(*store, w.row); },
            [store](const ChatLineWrite& w) { return store->InsertChatLine(w.line, w.dateTime); },
            [store](const TrackWrite& w) { return store->InsertTrack(w.track); },
        },
        write);
}

void CStoreBacklog::Keep(HistoryWrite write) {
    m_owed.push_back(std::move(write));
    EnforceBound();
}

void CStoreBacklog::EnforceBound() {
    // The write being retried is not counted: it may yet be stored. Put back, it is the oldest.
    while (m_owed.size() > m_timing.mostOwed) {
        Log(QStringLiteral("本地记录待保存条数已满，丢弃最早的一条: ") + Describe(m_owed.front()));
        m_owed.pop_front();
    }
}

void CStoreBacklog::StartWorkerIfNeeded() {
    if (m_worker.joinable() || m_stopping)
        return;
    // Without the thread nothing owed is lost: the next write retries them itself, and so does the close.
    if (!LaunchThread(
            m_starter, m_worker, [this] { RetryLoop(); }, this))
        Log(QStringLiteral("本地记录补存线程无法启动，待下次写入或退出时补存"));
}

void CStoreBacklog::RetryLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Asleep while nothing is owed; from a refusal on, a retry every interval, or at once when a new
        // write goes behind the owed ones.
        m_wake.wait(lock, [this] { return m_stopping || !m_owed.empty(); });
        m_wake.wait_for(lock, m_timing.retryInterval, [this] { return m_stopping || m_retryNow; });
        if (m_stopping)
            return;
        m_retryNow = false;
        RetryOwed(lock);
    }
}

void CStoreBacklog::RetryOwed(std::unique_lock<std::mutex>& lock) {
    while (!m_owed.empty() && !m_stopping) {
        HistoryWrite write = std::move(m_owed.front());
        m_owed.pop_front();
        m_retrying = true; // new writes queue behind it meanwhile
        lock.unlock();
        const bool stored = Perform(write);
        lock.lock();
        m_retrying = false;
        m_retryEnded.notify_all();
        if (!stored) {
            m_owed.push_front(std::move(write));
            EnforceBound();
            return;
        }
        ++m_storedLate;
        // A waiting deletion goes before the next write: it waits for one write, not for the whole list.
        m_retryEnded.wait(lock, [this] { return m_deletionsWaiting == 0; });
    }
    if (m_owed.empty())
        NoteDrained();
}

void CStoreBacklog::NoteDrained() {
    if (m_storedLate > 0)
        Log(QStringLiteral("本地记录已补存 %1 条").arg(m_storedLate));
    m_storedLate = 0;
    m_failing = false;
    m_retryNow = false; // the writes that asked for it are stored
}

void CStoreBacklog::FinalAttempt() {
    std::lock_guard lock(m_mutex);
    if (m_owed.empty())
        return;
    // One attempt in order, stopped by the first refusal or the time limit: the close stays quick.
    StoreOwedUntil(std::chrono::steady_clock::now() + m_timing.closeLimit);
    const std::size_t left = m_owed.size();
    NoteDrained();
    LogEach(QStringLiteral("退出时本地记录仍未保存: "), m_owed);
    if (left > 0)
        Log(QStringLiteral("本地记录共 %1 条未能保存").arg(left));
    m_owed.clear();
}

} // namespace velmora
