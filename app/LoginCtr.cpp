#include "app/LoginCtr.h"

#include "app/Helpers.h"
#include "app/ServiceSlot.h"
#include "platform/AnsiCodec.h"

#include <arpa/inet.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace velmora {

StageOutcome RunRegistrationAttempts(CancelEvent& cancel, const RegistrationTiming& timing,
                                     const std::function<void()>& send,
                                     const std::function<bool()>& answered) {
    for (int attempt = 1; attempt <= timing.attempts; ++attempt) {
        if (cancel.IsSet())
            return StageOutcome::Cancelled;
        send();
        // A cancel during a wait ends the stage at once; an answer is only looked at when the wait
        // is over, so one that comes during the pause is seen after the next send.
        if (cancel.WaitFor(timing.answerWait))
            return StageOutcome::Cancelled;
        if (answered())
            return StageOutcome::Answered;
        if (cancel.WaitFor(timing.retryPause))
            return StageOutcome::Cancelled;
    }
    return StageOutcome::Exhausted;
}

std::thread StartSystemThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

namespace {
thread_local const void* t_workerOwner = nullptr;
} // namespace

const void* CurrentWorkerOwner() {
    return t_workerOwner;
}

bool LaunchThread(const ThreadStarter& starter, std::thread& slot, std::function<void()> body,
                  const void* owner) {
    try {
        slot = starter([body = std::move(body), owner] {
            t_workerOwner = owner;
            try {
                body();
            } catch (...) {
                // Out of memory in a worker: the thread ends; its guards clear its busy flags.
            }
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

QString GetHostIp(const QByteArray& host) {
    if (host.isEmpty())
        return QString();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &result) != 0 || !result)
        return QString();
    const uint32_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return FormatIpv4(address);
}

namespace {

// The IMS server's refusal codes and the results they become.
const char* RefusalResult(const QString& info) {
    if (info == QLatin1String("0x0002"))
        return "0x0001";
    if (info == QLatin1String("0x0004"))
        return "0x0004";
    if (info == QLatin1String("0x0005"))
        return "0x0005";
    return nullptr;
}

ServiceSlot<CLoginCtr>& slot() {
    static ServiceSlot<CLoginCtr> instance;
    return instance;
}

} // namespace

CLoginCtr::CLoginCtr(CUDPSocket* socket) : m_socket(socket) {}

CLoginCtr::~CLoginCtr() {
    Cancel();
    JoinThreads();
}

CLoginCtr* CLoginCtr::GetInstance() {
    return slot().Get();
}

void CLoginCtr::ReleaseInstance() {
    CLoginCtr* controller = slot().Peek();
    if (!controller)
        return;
    controller->Cancel();
    if (CurrentWorkerOwner() == controller)
        return; // the owner's own close frees it once this thread has ended
    controller->JoinThreads();
    {
        std::lock_guard lock(controller->m_mutex);
        controller->m_request.clear();
        controller->m_imsAddress.clear();
        controller->m_webAddress.clear();
    }
    slot().Take().reset();
}

void CLoginCtr::SetCallback(LoginResultProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

void CLoginCtr::SetTiming(const RegistrationTiming& timing) {
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

void CLoginCtr::SetThreadStarterForTesting(ThreadStarter starter) {
    std::lock_guard lock(m_mutex);
    m_starter = starter ? std::move(starter) : ThreadStarter(StartSystemThread);
}

void CLoginCtr::StartLogin(const QByteArray& request, const QByteArray& host, int port) {
    if (IsRunning())
        return; // an earlier run is still going
    if (request.size() > kMaxRequest) {
        Report("0x0006"); // refused before anything is sent, so nobody waits for an answer
        return;
    }
    // Both busy flags are clear, so the earlier run's threads are past their last step.
    JoinThreads();
    m_imsCancel.Reset();
    m_webCancel.Reset();
    m_imsAnswered = 0;
    m_webAnswered = 0;
    {
        std::lock_guard lock(m_mutex);
        m_uid = 0;
        m_info.clear();
        m_request = request;
        m_imsHost = host;
        m_imsAddress.clear();
        m_imsPort = port;
        m_runTiming = m_timing;
    }
    m_imsBusy = 1;
    if (!Launch(m_imsThread, &CLoginCtr::ImsLoginProc)) {
        m_imsBusy = 0;
        m_imsCancel.Set();
    }
}

void CLoginCtr::Cancel() {
    m_imsCancel.Set();
    m_webCancel.Set();
}

void CLoginCtr::SetWebServer(const QByteArray& webAddress, int uid, const QString& info, int webPort) {
    {
        std::lock_guard lock(m_mutex);
        m_uid = uid;
        m_info = info;
        m_webAddress = webAddress.left(kMaxAddress);
        m_webPort = webPort;
    }
    // Set only after the answer is stored whole, so that the IMS thread never reads half of it.
    m_imsAnswered = 1;
}

QByteArray CLoginCtr::ImsAddress() const {
    std::lock_guard lock(m_mutex);
    return m_imsAddress;
}

QByteArray CLoginCtr::WebAddress() const {
    std::lock_guard lock(m_mutex);
    return m_webAddress;
}

int CLoginCtr::ImsPort() const {
    std::lock_guard lock(m_mutex);
    return m_imsPort;
}

int CLoginCtr::WebPort() const {
    std::lock_guard lock(m_mutex);
    return m_webPort;
}

int CLoginCtr::Uid() const {
    std::lock_guard lock(m_mutex);
    return m_uid;
}

QString CLoginCtr::Info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

bool CLoginCtr::Launch(std::thread& slot, void (CLoginCtr::*entry)()) {
    ThreadStarter starter;
    {
        std::lock_guard lock(m_mutex);
        starter = m_starter;
    }
    return LaunchThread(
        starter, slot, [this, entry] { (this->*entry)(); }, this);
}

void CLoginCtr::Send(const QByteArray& host, int port, CancelEvent& cancel) const {
    QByteArray request;
    {
        std::lock_guard lock(m_mutex);
        request = m_request;
    }
    // A host name is looked up where a cancel can still end the wait for it; the next attempt
    // repeats a lost send.
    SendDatagram(m_socket, host, request, port, cancel);
}

void CLoginCtr::Report(const char* code) {
    LoginResultProc callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (!callback)
        return;
    const LoginResult result{QString::fromLatin1(code)};
    try {
        callback(result);
    } catch (...) {
        // A faulty handler must not take the process down with the sign-on thread.
    }
}

void CLoginCtr::JoinThreads() {
    // The IMS thread is the only one that starts the WEB thread: once it is joined, the WEB thread
    // object no longer changes.
    StopThread(m_imsThread);
    StopThread(m_webThread);
}

void CLoginCtr::ImsLoginProc() {
    BusyGuard busy(m_imsBusy);
    int uid = 0;
    QString info;
    QByteArray host;
    {
        std::lock_guard lock(m_mutex);
        host = m_imsHost;
    }
    // The look-up runs here rather than on the caller's thread, so that a resolver that never answers
    // neither holds up the caller nor outlasts a cancel.
    const auto resolved = ResolveHostUnless(host, m_imsCancel);
    if (!resolved) {
        OutputDebugMessage(QStringLiteral("\n----------取消IMS注册，退出线程------------\n"));
        Report("0x0003");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_imsAddress = *resolved == 0 ? QByteArray() : WideToAnsi(FormatIpv4(*resolved)).left(kMaxAddress);
    }
    const auto send = [this] { Send(ImsAddress(), ImsPort(), m_imsCancel); };
    // An answer with uid 0 and an unknown info text counts as no answer.
    const auto answered = [&] {
        if (!m_imsAnswered.load())
            return false;
        std::lock_guard lock(m_mutex);
        uid = m_uid;
        info = m_info;
        return uid != 0 || RefusalResult(info) != nullptr;
    };
    switch (RunRegistrationAttempts(m_imsCancel, m_runTiming, send, answered)) {
    case StageOutcome::Cancelled:
        OutputDebugMessage(QStringLiteral("\n----------取消IMS注册，退出线程------------\n"));
        Report("0x0003");
        return;
    case StageOutcome::Exhausted:
        Report("0x00021");
        return;
    case StageOutcome::Answered:
        break;
    }
    if (uid == 0) {
        Report(RefusalResult(info));
        return;
    }
    OutputDebugMessage(QStringLiteral("\n----------IMS注册完成，进行下一步WEB注册------------\n"));
    m_webBusy = 1;
    if (!Launch(m_webThread, &CLoginCtr::WebLoginProc)) {
        m_webBusy = 0;
        m_webCancel.Set();
    }
}

void CLoginCtr::WebLoginProc() {
    BusyGuard busy(m_webBusy);
    const auto send = [this] { Send(WebAddress(), WebPort(), m_webCancel); };
    const auto answered = [this] { return m_webAnswered.load() != 0; };
    switch (RunRegistrationAttempts(m_webCancel, m_runTiming, send, answered)) {
    case StageOutcome::Cancelled:
        OutputDebugMessage(QStringLiteral("\n----------取消WEB注册，退出线程------------\n"));
        Report("0x0003");
        return;
    case StageOutcome::Exhausted:
        Report("0x00022");
        return;
    case StageOutcome::Answered:
        Report("0x0000");
        return;
    }
}

} // namespace velmora
