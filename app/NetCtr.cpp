#include "app/NetCtr.h"

#include "app/Clock.h"
#include "app/Helpers.h"
#include "app/ServiceSlot.h"

#include <memory>
#include <system_error>

namespace velmora {

namespace {

ServiceSlot<CNetCtr>& slot() {
    static ServiceSlot<CNetCtr> instance;
    return instance;
}

} // namespace

CNetCtr::CNetCtr(CUDPSocket* socket) : m_socket(socket) {}

CNetCtr::~CNetCtr() {
    StopThreads();
}

CNetCtr* CNetCtr::GetInstance() {
    return slot().Get();
}

void CNetCtr::Stop() {
    CNetCtr* controller = slot().Peek();
    if (!controller)
        return;
    if (CurrentWorkerOwner() == controller) {
        controller->RequestStop(); // the owner's own close frees it once this thread has ended
        return;
    }
    // Joined while still in the slot, so a notice raised meanwhile finds the same controller.
    controller->StopThreads();
    slot().Take().reset();
}

void CNetCtr::SetCallback(NoticeProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

void CNetCtr::SetTiming(const WatchdogTiming& timing) {
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

void CNetCtr::SetTickSourceForTesting(TickSource ticks) {
    std::lock_guard lock(m_mutex);
    m_ticks = std::move(ticks);
}

void CNetCtr::SetThreadStarterForTesting(ThreadStarter starter) {
    std::lock_guard lock(m_mutex);
    m_starter = starter ? std::move(starter) : ThreadStarter(StartSystemThread);
}

uint32_t CNetCtr::Now() const {
    TickSource ticks;
    {
        std::lock_guard lock(m_mutex);
        ticks = m_ticks;
    }
    if (ticks)
        return ticks(); // called without the lock: a tick source may itself record an answer
    const auto sinceEpoch = CurrentClock().SteadyNow().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

int CNetCtr::StartWatchdog() {
    std::lock_guard start(m_startMutex);
    if (m_stopped)
        return 0;
    if (m_watchThread.joinable())
        return 1; // one watchdog per controller
    {
        std::lock_guard lock(m_mutex);
        m_watchPeriod = m_timing.heartbeatPeriod;
        m_maxAnswerAge = m_timing.maxAnswerAgeMs;
    }
    if (!Launch(m_watchThread, &CNetCtr::HeartbeatWatchThread)) {
        m_running = 0;
        return 0;
    }
    return 1;
}

int CNetCtr::StartReconnect(const QByteArray& packet, const QByteArray& imsAddress,
                            const QByteArray& webAddress, int imsPort, int webPort) {
    std::lock_guard start(m_startMutex);
    if (m_stopped)
        return 0;
    if (m_imsBusy.load()) {
        OutputDebugMessage(QStringLiteral("\n---------IMS重连线程还没完全退出----------\n"));
        return 0;
    }
    if (m_webBusy.load()) {
        OutputDebugMessage(QStringLiteral("\n----------WEB重连线程还没完全退出------------\n"));
        return 0;
    }
    if (packet.size() > kMaxPacket)
        return 0;
    // Both stages have cleared their busy flags, so their threads are past their last step.
    StopThread(m_imsThread);
    StopThread(m_webThread);
    m_imsCancel.Reset();
    m_webCancel.Reset();
    {
        std::lock_guard lock(m_mutex);
        m_packet = packet;
        m_imsAddress = imsAddress.left(kMaxAddress);
        m_webAddress = webAddress.left(kMaxAddress);
        m_imsPort = imsPort;
        m_webPort = webPort;
        m_stageTiming = m_timing.stage;
    }
    m_imsAnswered = 0;
    m_webAnswered = 0;
    m_imsBusy = 1;
    if (!Launch(m_imsThread, &CNetCtr::ImsReconnectThread)) {
        // The watchdog keeps running: the caller learns from the 0 that nothing is under way and
        // the next lost connection starts a new attempt.
        m_imsBusy = 0;
        m_imsCancel.Set();
        return 0;
    }
    return 1;
}

void CNetCtr::RequestStop() {
    {
        std::lock_guard start(m_startMutex);
        m_stopped = true; // no new stage from here on, also not from the watchdog's own notice
    }
    m_running = 0;
    m_watchStop.Set();
    m_imsCancel.Set();
    m_webCancel.Set();
}

void CNetCtr::StopThreads() {
    RequestStop();
    StopThread(m_watchThread);
    // The IMS stage is the only one that starts the WEB stage: once it is joined, the WEB thread
    // object no longer changes.
    StopThread(m_imsThread);
    StopThread(m_webThread);
    std::lock_guard lock(m_mutex);
    m_packet.clear();
    m_imsAddress.clear();
    m_webAddress.clear();
}

bool CNetCtr::Launch(std::thread& slot, void (CNetCtr::*entry)()) {
    ThreadStarter starter;
    {
        std::lock_guard lock(m_mutex);
        starter = m_starter;
    }
    return LaunchThread(
        starter, slot, [this, entry] { (this->*entry)(); }, this);
}

void CNetCtr::Send(bool toIms) {
    QByteArray packet, host;
    int port = 0;
    {
        std::lock_guard lock(m_mutex);
        packet = m_packet;
        host = toIms ? m_imsAddress : m_webAddress;
        port = toIms ? m_imsPort : m_webPort;
    }
    // A host name is looked up where the stage's cancel can still end the wait for it; the next
    // attempt repeats a lost send.
    SendDatagram(m_socket, host, packet, port, toIms ? m_imsCancel : m_webCancel);
}

void CNetCtr::Notify(const char* code) {
    NoticeProc callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (!callback)
        return;
    const stNotice notice{QString::fromLatin1(code), QString()};
    try {
        callback(notice);
    } catch (...) {
        // A faulty handler must not end the watchdog or a stage thread.
    }
}

void CNetCtr::HeartbeatWatchThread() {
    while (m_running.load()) {
        if (m_watchStop.WaitFor(m_watchPeriod))
            break;
        if (m_online.load()) {
            Notify("0x0001");
            if (m_online.load())
                Notify("0x0002");
        }
        CheckAnswerAge(m_webAnswerTime);
        CheckAnswerAge(m_imsAnswerTime);
    }
}

void CNetCtr::CheckAnswerAge(const std::atomic<uint32_t>& answerTime) {
    if (!m_online.load())
        return;
    // The answer time is read before the clock: an answer that the receive thread records in
    // between would otherwise be newer than "now", and its age would wrap to almost 50 days.
    const uint32_t answered = answerTime.load();
    const uint32_t now = Now();
    if (static_cast<uint32_t>(now - answered) <= m_maxAnswerAge)
        return;
    // Both times restart before the notice, so one lost connection gives one notice.
    m_webAnswerTime = now;
    m_imsAnswerTime = now;
    Notify("0x0003");
}

void CNetCtr::ImsReconnectThread() {
    BusyGuard busy(m_imsBusy);
    const auto send = [this] { Send(true); };
    const auto answered = [this] { return m_imsAnswered.load() != 0; };
    switch (RunRegistrationAttempts(m_imsCancel, m_stageTiming, send, answered)) {
    case StageOutcome::Cancelled:
        OutputDebugMessage(QStringLiteral("\n----------取消IMS重连，退出线程------------\n"));
        return; // only a shutdown cancels; nobody waits for a notice then
    case StageOutcome::Exhausted:
        Notify("0x0005");
        return;
    case StageOutcome::Answered:
        break;
    }
    OutputDebugMessage(QStringLiteral("\n----------IMS重连完成，进行下一步WEB重连------------\n"));
    m_webBusy = 1;
    if (!Launch(m_webThread, &CNetCtr::WebReconnectThread)) {
        m_webBusy = 0;
        m_webCancel.Set();
        // The caller was told the re-registration runs and waits for its end: report the failure.
        Notify("0x0005");
    }
}

void CNetCtr::WebReconnectThread() {
    BusyGuard busy(m_webBusy);
    const auto send = [this] { Send(false); };
    const auto answered = [this] { return m_webAnswered.load() != 0; };
    switch (RunRegistrationAttempts(m_webCancel, m_stageTiming, send, answered)) {
    case StageOutcome::Cancelled:
        OutputDebugMessage(QStringLiteral("\n----------取消WEB注册，退出线程------------\n"));
        Notify("0x0005");
        return;
    case StageOutcome::Exhausted:
        Notify("0x0005");
        return;
    case StageOutcome::Answered:
        Notify("0x0004");
        return;
    }
}

} // namespace velmora
