/*
 * Implements the resend queue. AddRequest and Acknowledge change the items under the mutex.
 * CheckPending sends, resends or gives up on them; the periodic worker calls it through RunPass,
 * and a caller may also call it directly. Each pass gathers its notices under the mutex and hands
 * them to a copy of the callback only after the lock is released. A callback may therefore call
 * AddRequest or Acknowledge without blocking on the same mutex.
 */
#include "app/ResendQueue.h"

#include "app/ServiceSlot.h"

#include "app/DeadlineLoop.h"
#include "app/Helpers.h"
#include "app/VisitorEvent.h"

#include <system_error>
#include <vector>

namespace velmora {
namespace {

ServiceSlot<CResendQueue>& slot() {
    static ServiceSlot<CResendQueue> instance;
    return instance;
}

stResendNotice NoticeOf(const stResendItem& item, const QString& code) {
    return stResendNotice{item.vid, item.text, code, item.type, item.sid};
}

} // namespace

CResendQueue::CResendQueue(ResendTimings timings, const Clock* clock) : m_timings(timings), m_clock(clock) {}

// The thread is stopped before the lock is taken. If the destructor held the mutex while joining,
// a pass still running would wait on that mutex forever.
CResendQueue::~CResendQueue() {
    StopThread();
    std::lock_guard lock(m_mutex);
    m_items.SetSize(0);
}

CResendQueue* CResendQueue::GetInstance() {
    return slot().Get();
}

CResendQueue* CResendQueue::CreateInstance(ResendTimings timings) {
    return slot().Create(timings, nullptr);
}

void CResendQueue::Destroy() {
    slot().Take().reset(); // joins the thread outside the slot's lock
}

int CResendQueue::StartThread() {
    // The worker calls RunPass with the tick of each deadline, taken from the clock in use.
    return m_worker.Start(ClockInUse(), m_timings.passInterval, [this](quint32 tick) { RunPass(tick); });
}

void CResendQueue::StopThread() {
    m_worker.Stop();
}

void CResendQueue::SetCallback(ResendNoticeProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

QString CResendQueue::GiveUpCode(int type) {
    switch (type) {
    case RESEND_INVITE:
        return QStringLiteral("0x0002");
    case RESEND_ACTIVE_CHAT:
        return QStringLiteral("0x0003");
    case RESEND_CHAT_LINE:
        return QStringLiteral("0x0004");
    case RESEND_END_CHAT:
        return QStringLiteral("0x0005");
    default:
        return {};
    }
}

void CResendQueue::AddRequest(const QString& sid, int type, const QString& vid, const QString& text) {
    const quint32 now = TickCountOf(ClockInUse().SteadyNow());
    std::lock_guard lock(m_mutex);
    try {
        // lastSendTick starts at the queuing tick, but sendCount 0 makes the next pass send the
        // request whatever the tick.
        stResendItem item{0, text, sid, now, 0, type, vid};
        if (stResendItem* slot = m_items.Add())
            *slot = std::move(item);
    } catch (const std::bad_alloc&) {
        // dropped, as documented
    }
}

void CResendQueue::Acknowledge(const QString& sid) {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_items.GetCount(); ++i) {
        stResendItem* item = m_items.GetAt(i);
        // Only the first match that is not yet done is marked, so a sid queued twice needs two
        // acknowledgements.
        if (item && !item->done && item->sid == sid) {
            item->done = 1;
            return;
        }
    }
}

void CResendQueue::CheckPending() {
    CheckPending(TickCountOf(ClockInUse().SteadyNow()));
}

void CResendQueue::RunPass(quint32 now) {
    if (IsEnabled())
        CheckPending(now);
}

void CResendQueue::CheckPending(quint32 now) {
    const auto resendAfter = static_cast<quint64>(m_timings.resendAfter.count());
    const QString send = QString::fromLatin1(RESEND_NOTICE_SEND);
    std::vector<stResendNotice> notices;
    ResendNoticeProc callback;
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < m_items.GetCount(); ++i) {
            stResendItem* item = m_items.GetAt(i);
            if (!item || item->done)
                continue;
            // A request sent twice and still not acknowledged is given up on this pass. Types
            // without a give-up code, such as refresh and nickname, end with no notice.
            if (item->sendCount >= 2) {
                item->done = 1;
                if (const QString code = GiveUpCode(item->type); !code.isEmpty())
                    notices.push_back(NoticeOf(*item, code));
            } else if (item->sendCount == 0 || static_cast<quint32>(now - item->lastSendTick) > resendAfter) {
                ++item->sendCount;
                item->lastSendTick = now;
                notices.push_back(NoticeOf(*item, send));
            }
        }
        // Finished requests are never looked at again; dropping them keeps a long run's passes short.
        for (int i = 0; i < m_items.GetCount();) {
            const stResendItem* item = m_items.GetAt(i);
            if (!item || item->done)
                m_items.RemoveAt(i);
            else
                ++i;
        }
        // The callback is copied under the lock, so a concurrent SetCallback cannot change it
        // while notices are being delivered.
        callback = m_callback;
    }
    // With no callback, this pass's notices are lost, but the send counts and give-ups have
    // already moved on.
    if (!callback)
        return;
    for (const stResendNotice& notice : notices) {
        try {
            callback(notice);
        } catch (...) {
            // A failing receiver must not end the queue thread.
            OutputDebugMessage(QStringLiteral("resend queue: notice callback failed"));
        }
    }
}

int CResendQueue::PendingCount() const {
    std::lock_guard lock(m_mutex);
    int pending = 0;
    for (int i = 0; i < m_items.GetCount(); ++i) {
        const stResendItem* item = m_items.GetAt(i);
        if (item && !item->done)
            ++pending;
    }
    return pending;
}

} // namespace velmora
