#pragma once

#include "app/UdpEndpoint.h"
#include "app/WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// How a registration stage repeats its message: each attempt sends, waits for the answer, and pauses
// once more only when no usable answer has come.
struct RegistrationTiming {
    static constexpr std::chrono::milliseconds kAnswerWait{1000};
    static constexpr std::chrono::milliseconds kRetryPause{500};
    static constexpr int kAttempts = 5;

    std::chrono::milliseconds answerWait = kAnswerWait;
    std::chrono::milliseconds retryPause = kRetryPause;
    int attempts = kAttempts;
};

enum class StageOutcome { Answered, Cancelled, Exhausted };

// Runs the attempts of one stage on the calling thread. `answered` is asked after each answer wait;
// a set cancel event ends the stage at once, also in the middle of a wait.
StageOutcome RunRegistrationAttempts(CancelEvent& cancel, const RegistrationTiming& timing,
                                     const std::function<void()>& send,
                                     const std::function<bool()>& answered);

// Clears a busy flag when a stage thread ends, whichever way it ends.
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<int>& flag) : m_flag(flag) {}
    ~BusyGuard() { m_flag = 0; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::atomic<int>& m_flag;
};

// Starts a worker thread; throws std::system_error when the system refuses one. Tests replace it to
// make a start fail.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread StartSystemThread(std::function<void()> body);

// Starts `body` on a thread of `starter` into `slot`; false when no thread could be had. Nothing
// `body` throws leaves the thread. `owner` is the object the thread works for (see CurrentWorkerOwner).
bool LaunchThread(const ThreadStarter& starter, std::thread& slot, std::function<void()> body,
                  const void* owner = nullptr);
// The owner of the worker running on the calling thread; nullptr on any other thread. An owner must not
// free itself from one of its own workers: it would be deleted under the running thread.
const void* CurrentWorkerOwner();

// The dotted IPv4 text of the host's first address; empty when the look-up fails.
QString GetHostIp(const QByteArray& host);

// The result of a sign-in run: "0x0000" signed in, "0x0001" refused (organisation, agent number or
// password wrong), "0x00021" no IMS answer, "0x00022" no WEB answer, "0x0003" cancelled, "0x0004"
// account disabled, "0x0005" client too old, "0x0006" the request is longer than one datagram may be.
// Valid during the callback only.
struct LoginResult {
    QString code;
};

// Called once per run, on the sign-on thread that reached the result.
using LoginResultProc = std::function<void(const LoginResult&)>;

// The two-stage sign-in: the request goes to the IMS server until it answers; its answer names the
// WEB server, which then gets the same request until it answers. Keeps both servers' addresses and
// the agent's uid for the rest of the program's run.
class CLoginCtr {
public:
    static constexpr int kMaxRequest = 1024;
    static constexpr int kMaxAddress = 15;

    // `socket` is the socket to send on; nullptr means the process-wide endpoint's socket.
    explicit CLoginCtr(CUDPSocket* socket = nullptr);
    CLoginCtr(const CLoginCtr&) = delete;
    CLoginCtr& operator=(const CLoginCtr&) = delete;
    ~CLoginCtr();

    // The process-wide controller, created on first use; nullptr once the services are closed.
    static CLoginCtr* GetInstance();
    // Cancels a running sign-in, joins its threads and deletes the process-wide controller. From one of
    // the controller's own threads it only cancels.
    static void ReleaseInstance();

    void SetCallback(LoginResultProc callback);
    // Applies from the next run on.
    void SetTiming(const RegistrationTiming& timing);
    void SetThreadStarterForTesting(ThreadStarter starter);

    // Starts a run; ignored while a run is going. A request longer than kMaxRequest bytes cannot be sent:
    // it ends the run at once with "0x0006", reported on the calling thread, and starts no thread.
    void StartLogin(const QByteArray& request, const QByteArray& host, int port);
    // The agent cancelled: the running stage reports "0x0003" within one wait.
    void Cancel();

    // The datagram dispatcher's part: the IMS server's answer (type 100), and the WEB server's
    // acceptance (type 7 with code 0).
    void SetWebServer(const QByteArray& webAddress, int uid, const QString& info, int webPort);
    void SetWebAnswered() { m_webAnswered = 1; }

    // True while a stage thread runs.
    bool IsRunning() const { return m_imsBusy.load() || m_webBusy.load(); }
    int ImsAnswered() const { return m_imsAnswered.load(); }
    int WebAnswered() const { return m_webAnswered.load(); }
    QByteArray ImsAddress() const;
    QByteArray WebAddress() const;
    int ImsPort() const;
    int WebPort() const;
    int Uid() const;
    QString Info() const;

private:
    void ImsLoginProc();
    void WebLoginProc();
    bool Launch(std::thread& slot, void (CLoginCtr::*entry)());
    void Send(const QByteArray& host, int port, CancelEvent& cancel) const;
    void Report(const char* code);
    void JoinThreads();

    CUDPSocket* m_socket;

    std::thread m_imsThread; // started and joined by the controlling thread
    std::thread m_webThread; // started by the IMS thread, joined by the controlling thread
    CancelEvent m_imsCancel;
    CancelEvent m_webCancel;
    std::atomic<int> m_imsBusy{0};
    std::atomic<int> m_webBusy{0};
    std::atomic<int> m_imsAnswered{0};
    std::atomic<int> m_webAnswered{0};

    mutable std::mutex m_mutex; // guards the values below
    QByteArray m_imsHost;       // as given; the IMS thread resolves it
    QByteArray m_imsAddress;
    QByteArray m_webAddress;
    int m_imsPort = 0;
    int m_webPort = 0;
    QByteArray m_request;
    int m_uid = 0;
    QString m_info;
    LoginResultProc m_callback;
    RegistrationTiming m_timing;
    ThreadStarter m_starter = StartSystemThread;

    RegistrationTiming m_runTiming; // fixed while a run goes
};

} // namespace velmora
