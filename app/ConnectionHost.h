#pragma once

#include "app/HostWindows.h"
#include "app/LoginCtr.h"
#include "app/NetCtr.h"
#include "app/ResendQueue.h"
#include "app/SignInSupport.h"
#include "app/StoreBacklog.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorTable.h"
#include "app/WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <json/json.h>
#include <mutex>
#include <optional>

namespace velmora {

// The host's own pauses and the services' intervals, all with their documented values; tests
// shorten them.
struct HostTiming {
    static constexpr std::chrono::milliseconds kReconnectPause{2000}; // lost connection -> re-registration
    static constexpr std::chrono::milliseconds kEncryptWait{1000};    // "encrypt" -> saving the sign-in
    static constexpr std::chrono::milliseconds kLogoutGap{10};        // between the three logout sends

    std::chrono::milliseconds reconnectPause = kReconnectPause;
    std::chrono::milliseconds encryptWait = kEncryptWait;
    std::chrono::milliseconds logoutGap = kLogoutGap;
    RegistrationTiming signIn;
    WatchdogTiming watchdog;
    ResendTimings resend;
    VisitorTableTimings visitorTable;
    StoreBacklogTiming storeBacklog;
};

// What the IMS sign-in answer leaves for later: the update data and the organisation database.
struct ImsAnswerData {
    int version = 0;
    QString url;
    QString file;
    QString dbServer;
    QString dbName;
    QString dbid;
    QString dbPassword;
};

// The host of the signed-in connection: the sign-in sequence, sign-out and presence, the dispatch of
// every datagram, the heartbeats and the re-registration, and the life of the services from start-up
// to the close. It reaches the windows only through IHostWindows.
//
// Threads: Start, OnLoginCommand, OnClose, OnMenuOnline and OnMenuAway run on the user-interface
// thread; the service callbacks run on the services' threads. Once the close begins, no callback
// starts, the ones running are waited for (a wait for the agent's answer or for the organisation
// database ends at once), and only then are the services released, each after every thread that can
// reach it has stopped. A call inside the database driver is the one exception: it runs on a thread of
// its own that shares what it uses, and the close neither waits for it nor joins it.
class CConnectionHost {
public:
    // Sign-in commands of the sign-in and connecting windows.
    enum LoginCommand { kStartSignIn = 0, kCancelSignIn = 1, kCloseProgram = 2 };

    CConnectionHost(IHostWindows& windows, ISignInSupport& support, QString adapter, HostTiming timing = {});
    CConnectionHost(const CConnectionHost&) = delete;
    CConnectionHost& operator=(const CConnectionHost&) = delete;
    // Closes the services if the close has not (no message is sent).
    ~CConnectionHost();

    // UI thread, once: creates the services in a fixed order, installs every callback (the UDP
    // endpoint first) and starts the receive, resend, visitor-watchdog and connection-watchdog threads.
    void Start();

    // UI thread. 0 starts a sign-in, 1 cancels it, 2 closes the program. Returns 0.
    int OnLoginCommand(int command);
    // How a close was asked for: by the agent (on line, the question decides), or already decided by
    // the user or the session (a termination signal), which signs out without asking.
    enum class CloseKind { AskFirst, Decided };
    // UI thread (WM_CLOSE). On line: asks unless decided, signs out and closes. Off line: closes without
    // asking; during the sign-in's last steps it signs out from the servers that accepted the sign-in,
    // else it sends nothing. Either way every service thread is stopped and joined before the main
    // dialog ends.
    void OnClose(CloseKind kind = CloseKind::AskFirst);
    // UI thread: the tray's "上线" and "离开".
    void OnMenuOnline();
    void OnMenuAway();

    // Switches the session and the services on or off (any thread).
    void SetOnline(int online);

    // The callbacks the host installs (public so that the main window can feed the same entries).
    void OnUdpDatagram(const char* text, const UdpSender& from);
    void OnLoginState(const LoginResult& result);
    void OnNetEvent(const stNotice& notice);
    void OnQueuedMessage(const stResendNotice& notice);

    // State for the main window and tests.
    bool IsSignedIn() const { return m_signInDone.load() != 0; }
    bool IsClosed() const { return m_closed.load(); }
    int ReconnectingFlag() const { return m_reconnecting.load(); }
    int ForcedLogoutFlag() const { return m_forcedLogout.load(); }
    ImsAnswerData ImsAnswer() const;
    SignInFields Fields() const;

private:
    struct DispatchRule;
    enum class Server { Ims, Web };
    static const DispatchRule kDispatch[];

    // Dispatch handlers: (the parsed object, the datagram's text).
    void OnImsSignInAnswer(const Json::Value& root, const char* text);
    void OnForcedLogout(const Json::Value& root, const char* text);
    void OnImsHeartbeatAnswer(const Json::Value& root, const char* text);
    void OnImsReconnectAnswer(const Json::Value& root, const char* text);
    void OnIgnored(const Json::Value& root, const char* text);
    void OnWebSignInAnswer(const Json::Value& root, const char* text);
    void OnWebHeartbeatAnswer(const Json::Value& root, const char* text);
    void OnTyping(const Json::Value& root, const char* text);
    void OnWebReconnectAnswer(const Json::Value& root, const char* text);
    void OnAcknowledge(const Json::Value& root, const char* text);
    void OnVisitorMessage(const Json::Value& root, const char* text);
    bool IsFrom(Server server, const UdpSender& from);

    void RegisterCallbacks();
    void StartNetWatchdog();
    void SendAgentLogin();
    // False when the close came first: nothing more was done.
    bool OnLoginSucceeded();
    bool LoadLeaveMessages(const ImsAnswerData& answer, int orgId);
    void EnableServices(int online);
    void ShowPresence();
    void SendWebHeartbeat();
    void SendImsHeartbeat();
    void Reconnect();
    void OnReconnected();
    void OnReconnectFailed();
    void OnConnectionLost();
    void SendAgentState(int state);
    void OnPresenceCommand(int presence);
    void ForcedLogoutAnswered(int answer);
    void SendLogout();
    // Whether a close must sign out: on line, or in the sign-in's last steps once a server accepted it.
    bool ServersHoldTheSignIn() const;
    void CloseServices();
    // To the WEB address that the sign-on controller keeps.
    void SendToWeb(const QByteArray& bytes, int port);

    // Worker threads: asks the agent and waits, with no lock held; nothing when the host closes first.
    std::optional<int> AskAndWait(const HostMessageBox& box);

    // The callback gate: a callback runs only while the host is open; the close waits for the running.
    bool EnterCallback();
    void LeaveCallback();
    class CallbackScope;

    IHostWindows& m_windows;
    ISignInSupport& m_support;
    const QString m_adapter;
    const HostTiming m_timing;

    std::atomic<int> m_cancelFlag{0};
    std::atomic<int> m_signInDone{0};
    std::atomic<int> m_closingFlag{0};
    std::atomic<int> m_forcedLogout{0};
    std::atomic<int> m_reconnecting{0};
    std::mutex m_flashMutex; // orders the re-registration's flashing before its online icon
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_closed{false};

    CancelEvent m_closeEvent; // set when the close begins: ends every wait of a callback

    std::mutex m_gateMutex;
    std::condition_variable m_gateIdle;
    int m_activeCallbacks = 0; // guarded by m_gateMutex
    bool m_gateClosed = false; // guarded by m_gateMutex

    mutable std::mutex m_mutex; // guards the values below
    SignInFields m_fields;
    ImsAnswerData m_imsAnswer;
    QByteArray m_webNameResolved; // the WEB server's name ...
    QString m_webIpResolved;      // ... and its address, when the IMS answer named it by name
};

} // namespace velmora
