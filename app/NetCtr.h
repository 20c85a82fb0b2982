#pragma once

#include "app/LoginCtr.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// A notice of the connection watchdog. Valid during the callback only.
//   "0x0001" send the WEB heartbeat now        "0x0002" send the IMS heartbeat now
//   "0x0003" a heartbeat answer is overdue     "0x0004" re-registered, back on line
//   "0x0005" the re-registration failed
struct stNotice {
    QString code;
    QString text; // left empty by the watchdog
};

// Called on the watchdog thread ("0x0001" to "0x0003") or on a re-registration thread ("0x0004",
// "0x0005").
using NoticeProc = std::function<void(const stNotice&)>;

// A millisecond tick counter of 32 bits; differences are taken modulo 2^32, so a wrap is harmless.
using TickSource = std::function<uint32_t()>;

struct WatchdogTiming {
    static constexpr std::chrono::milliseconds kHeartbeatPeriod{5000};
    static constexpr uint32_t kMaxAnswerAgeMs = 60000;

    std::chrono::milliseconds heartbeatPeriod = kHeartbeatPeriod;
    uint32_t maxAnswerAgeMs = kMaxAnswerAgeMs;
    RegistrationTiming stage; // the re-registration's attempts
};

// The connection watchdog: asks for both heartbeats while on line, reports when either server's
// heartbeat answer is overdue, and runs the two-stage re-registration (IMS, then WEB).
class CNetCtr {
public:
    static constexpr int kMaxPacket = 1024;
    static constexpr int kMaxAddress = 15;

    // `socket` is the socket to send on; nullptr means the process-wide endpoint's socket.
    explicit CNetCtr(CUDPSocket* socket = nullptr);
    CNetCtr(const CNetCtr&) = delete;
    CNetCtr& operator=(const CNetCtr&) = delete;
    ~CNetCtr();

    // The process-wide controller, created on first use; nullptr once the services are closed.
    static CNetCtr* GetInstance();
    // Ends the watchdog and any re-registration, joins their threads and deletes the process-wide
    // controller. A WEB stage that is cancelled here still reports "0x0005" while it is joined, so the
    // caller gates that notice first. From one of the controller's own threads it only tells the
    // threads to end.
    static void Stop();

    // Set these before StartWatchdog.
    void SetCallback(NoticeProc callback);
    void SetTiming(const WatchdogTiming& timing);
    void SetTickSourceForTesting(TickSource ticks);
    void SetThreadStarterForTesting(ThreadStarter starter);

    // Starts the watchdog thread; 0 (and the running flag cleared) when it cannot be started.
    int StartWatchdog();
    // Starts a re-registration with the given packet; 1 when its IMS stage runs, 0 when refused (a
    // stage still runs, the packet exceeds kMaxPacket bytes, the controller stopped, or no thread
    // could be started). Addresses keep at most kMaxAddress characters.
    int StartReconnect(const QByteArray& packet, const QByteArray& imsAddress, const QByteArray& webAddress,
                       int imsPort, int webPort);
    // What Stop does, without deleting: the watchdog ends, the stages are cancelled, all are joined.
    void StopThreads();
    // Tells every thread to end without waiting for any (safe from the controller's own threads).
    void RequestStop();

    // The watchdog reports only while on line. Going on line starts a full grace period for both
    // answers, and the times are set before the flag: the watchdog may look between the two, and
    // answer times of an earlier state would count against the new one.
    void SetOnline(int online) {
        if (online) {
            const uint32_t now = Now();
            m_webAnswerTime = now;
            m_imsAnswerTime = now;
        }
        m_online = online ? 1 : 0;
    }
    int IsOnline() const { return m_online.load(); }
    int IsRunning() const { return m_running.load(); }
    bool IsReconnecting() const { return m_imsBusy.load() || m_webBusy.load(); }

    // The datagram dispatcher's part: heartbeat answers (WEB type 3, IMS type 108 with code 1) and
    // re-registration answers (IMS type 109 with code 1, WEB type 9 with code 0).
    void MarkWebAnswer() { m_webAnswerTime = Now(); }
    void MarkImsAnswer() { m_imsAnswerTime = Now(); }
    void SetImsReconnectAnswered() { m_imsAnswered = 1; }
    void SetWebReconnectAnswered() { m_webAnswered = 1; }

private:
    void HeartbeatWatchThread();
    void ImsReconnectThread();
    void WebReconnectThread();
    void CheckAnswerAge(const std::atomic<uint32_t>& answerTime);
    bool Launch(std::thread& slot, void (CNetCtr::*entry)());
    void Send(bool toIms);
    void Notify(const char* code);
    uint32_t Now() const;

    CUDPSocket* m_socket;

    std::thread m_watchThread;
    CancelEvent m_watchStop;
    std::atomic<int> m_running{1};
    std::atomic<int> m_online{0};
    std::atomic<uint32_t> m_webAnswerTime{0};
    std::atomic<uint32_t> m_imsAnswerTime{0};

    std::mutex m_startMutex; // one StartReconnect or StopThreads at a time
    bool m_stopped = false;  // guarded by m_startMutex
    std::thread m_imsThread;
    std::thread m_webThread; // started by the IMS stage
    CancelEvent m_imsCancel;
    CancelEvent m_webCancel;
    std::atomic<int> m_imsBusy{0};
    std::atomic<int> m_webBusy{0};
    std::atomic<int> m_imsAnswered{0};
    std::atomic<int> m_webAnswered{0};

    mutable std::mutex m_mutex; // guards the values below
    QByteArray m_imsAddress;
    QByteArray m_webAddress;
    int m_imsPort = 0;
    int m_webPort = 0;
    QByteArray m_packet;
    NoticeProc m_callback;
    WatchdogTiming m_timing;
    TickSource m_ticks;
    ThreadStarter m_starter = StartSystemThread;

    // Copies taken when a thread starts, fixed while it runs.
    std::chrono::milliseconds m_watchPeriod = WatchdogTiming::kHeartbeatPeriod;
    uint32_t m_maxAnswerAge = WatchdogTiming::kMaxAnswerAgeMs;
    RegistrationTiming m_stageTiming;
};

} // namespace velmora
