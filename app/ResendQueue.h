#pragma once

#include "app/DeadlineLoop.h"

#include "app/Clock.h"
#include "app/PtrArrayEx.h"
#include "app/WorkerThread.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

// The queue looks at its requests this often ...
inline constexpr std::chrono::milliseconds kResendPassInterval{1000};
// ... and sends a request again when no acknowledgement came for more than this after its first send.
inline constexpr std::chrono::milliseconds kResendAfter{3000};

// Request types that go through the queue.
enum ResendType {
    RESEND_INVITE = 2,
    RESEND_ACTIVE_CHAT = 3,
    RESEND_CHAT_LINE = 4,
    RESEND_END_CHAT = 5,
    RESEND_REFRESH = 6,
    RESEND_NICKNAME = 11,
};

// Notice code: send the request now. A give-up reports the code of its type ("0x0002" to "0x0005").
inline constexpr const char* RESEND_NOTICE_SEND = "0x0001";

// One queued request.
struct stResendItem {
    int done = 0; // 1 once acknowledged or given up
    QString text; // the line of a chat-line request
    QString sid;  // message identifier the acknowledgement carries back
    quint32 lastSendTick = 0;
    int sendCount = 0; // 0, 1 or 2
    int type = -1;
    QString vid;
};

// What the queue reports; valid during the call only.
struct stResendNotice {
    QString vid;
    QString text;
    QString code;
    int type = 0;
    QString sid;
};
using ResendNoticeProc = std::function<void(const stResendNotice&)>;

// The queue's intervals (tests shorten them).
struct ResendTimings {
    std::chrono::milliseconds passInterval = kResendPassInterval;
    std::chrono::milliseconds resendAfter = kResendAfter;
};

// Requests to the WEB server that must arrive. A pass runs every pass interval, on fixed deadlines:
// a new request is sent on the next pass, sent again on the first pass more than the resend interval
// after that, and given up on the pass after the second send unless acknowledged meanwhile. The
// callback is called on the queue thread after the lock has been released.
class CResendQueue {
public:
    // `clock` nullptr: the clock in use (CurrentClock()) at each step.
    explicit CResendQueue(ResendTimings timings = {}, const Clock* clock = nullptr);
    CResendQueue(const CResendQueue&) = delete;
    CResendQueue& operator=(const CResendQueue&) = delete;
    // Stops the queue thread and deletes every item.
    ~CResendQueue();

    // The process-wide queue, created on first use.
    static CResendQueue* GetInstance();
    // Creates the process-wide queue with these intervals (start-up); an existing one is kept.
    static CResendQueue* CreateInstance(ResendTimings timings);
    // Stops the process-wide queue's thread and deletes the queue.
    static void Destroy();

    // Starts the queue thread; 1 on success, 0 when it could not be started (the running flag is
    // cleared then) or it runs already.
    int StartThread();
    // Stops and joins the queue thread (at once, also from the middle of its pause).
    void StopThread();

    void SetCallback(ResendNoticeProc callback);
    // Passes act only while enabled (the session is on line); pending requests wait meanwhile.
    void SetEnabled(bool enabled) { m_enabled.store(enabled ? 1 : 0); }
    bool IsEnabled() const { return m_enabled.load() != 0; }
    bool IsRunning() const { return m_worker.IsRunning(); }

    // Queues a request. A request that no memory could be had for is dropped.
    void AddRequest(const QString& sid, int type, const QString& vid, const QString& text);
    // Marks the first pending request with this sid (exact) as done; nothing when there is none.
    void Acknowledge(const QString& sid);
    // One pass over the queue at tick `now` (see the class comment). Done requests are dropped.
    void CheckPending(quint32 now);
    void CheckPending();
    // What the queue thread does at each deadline: a pass at `now` when enabled, else nothing.
    void RunPass(quint32 now);
    // Requests not yet acknowledged or given up.
    int PendingCount() const;

    // The give-up notice code of a request type; empty for types given up silently.
    static QString GiveUpCode(int type);

private:
    const Clock& ClockInUse() const { return m_clock ? *m_clock : CurrentClock(); }

    mutable std::mutex m_mutex;
    CPtrArrayEx<stResendItem> m_items;
    ResendNoticeProc m_callback;
    std::atomic<int> m_enabled{0};
    const ResendTimings m_timings;
    const Clock* m_clock;
    PeriodicThread m_worker;
};

} // namespace velmora
