#include "app/ConnectionHost.h"

#include "app/AccountLock.h"
#include "app/ChatHistoryStore.h"
#include "app/DatabaseCall.h"
#include "app/Helpers.h"
#include "app/LogFile.h"
#include "app/MessageSet.h"
#include "app/ServiceShutdown.h"
#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/VisitorMsgCtr.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <cstring>
#include <memory>
#include <thread>

namespace velmora {

namespace {

constexpr std::chrono::milliseconds kAnswerPoll{10};

// The results of a sign-in run and the connecting window's status for each.
struct LoginStatus {
    const char* code;
    int status;
};
constexpr LoginStatus kLoginStatus[] = {
    {"0x0001", 2},  // organisation, agent number or password wrong
    {"0x00021", 3}, // IMS server timed out
    {"0x00022", 4}, // WEB server timed out
    {"0x0003", 5},  // cancelled
    {"0x0004", 6},  // account disabled
    {"0x0005", 7},  // client version too old
    {"0x0006", 8},  // the sign-in values are too long to be sent
};

QString StatusLabelOf(int presence) {
    if (presence == 1)
        return QStringLiteral("[离开]");
    if (presence == 2)
        return QStringLiteral("[离线]");
    return QStringLiteral("[在线]");
}

int TrayIconOf(int presence) {
    return presence == 1 ? TRAY_ICON_AWAY : TRAY_ICON_ONLINE;
}

// A port text read base 10 as the C library's wcstoul reads it: leading blanks, then digits up to the
// first other character; nothing readable is 0.
int PortOf(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed[digits].isDigit() && trimmed[digits].unicode() < 0x80)
        ++digits;
    return static_cast<int>(trimmed.left(digits).toUInt(nullptr, 10));
}

bool IsDottedAddress(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

} // namespace

// One row of the dispatch: the type, the server it must come from, whether it needs the session on
// line, and what handles it. Types not listed are visitor events for the decoder (WEB, on line).
struct CConnectionHost::DispatchRule {
    int type;
    Server from;
    bool onlineOnly;
    void (CConnectionHost::*handler)(const Json::Value&, const char*);
};

// clang-format off
const CConnectionHost::DispatchRule CConnectionHost::kDispatch[] = {
    // type  from         on line only  handler
    {100,    Server::Ims, false,        &CConnectionHost::OnImsSignInAnswer},    // IMS sign-in answer
    {106,    Server::Ims, true,         &CConnectionHost::OnForcedLogout},       // signed in elsewhere
    {108,    Server::Ims, true,         &CConnectionHost::OnImsHeartbeatAnswer}, // code 1, else off line
    {109,    Server::Ims, false,        &CConnectionHost::OnImsReconnectAnswer}, // code 1
    {110,    Server::Ims, false,        &CConnectionHost::OnIgnored},
    {7,      Server::Web, false,        &CConnectionHost::OnWebSignInAnswer},    // code 0
    {3,      Server::Web, true,         &CConnectionHost::OnWebHeartbeatAnswer},
    {2,      Server::Web, true,         &CConnectionHost::OnTyping},
    {9,      Server::Web, false,        &CConnectionHost::OnWebReconnectAnswer}, // code 0
    {4,      Server::Web, true,         &CConnectionHost::OnAcknowledge},        // a queued request's sid
};
// clang-format on

// Holds the callback gate open for one callback; `entered` says whether the callback may run.
class CConnectionHost::CallbackScope {
public:
    explicit CallbackScope(CConnectionHost& host) : m_host(host), entered(host.EnterCallback()) {}
    ~CallbackScope() {
        if (entered)
            m_host.LeaveCallback();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    CConnectionHost& m_host;

public:
    const bool entered;
};

CConnectionHost::CConnectionHost(IHostWindows& windows, ISignInSupport& support, QString adapter,
                                 HostTiming timing)
    : m_windows(windows), m_support(support), m_adapter(std::move(adapter)), m_timing(timing) {}

CConnectionHost::~CConnectionHost() {
    if (m_started.load() && !m_closed.load())
        CloseServices();
}

bool CConnectionHost::EnterCallback() {
    std::lock_guard lock(m_gateMutex);
    if (m_gateClosed)
        return false;
    ++m_activeCallbacks;
    return true;
}

void CConnectionHost::LeaveCallback() {
    {
        std::lock_guard lock(m_gateMutex);
        --m_activeCallbacks;
    }
    m_gateIdle.notify_all();
}

ImsAnswerData CConnectionHost::ImsAnswer() const {
    std::lock_guard lock(m_mutex);
    return m_imsAnswer;
}

SignInFields CConnectionHost::Fields() const {
    std::lock_guard lock(m_mutex);
    return m_fields;
}

// --- Start-up --------------------------------------------------------------------------------------

void CConnectionHost::Start() {
    if (m_started.exchange(true))
        return;
    // The services exist before any thread that reaches them runs, created here in this order.
    // After the close (ServiceLife) there are none, and every use below finds nothing.
    CUdpEndpoint::GetInstance();
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        login->SetTiming(m_timing.signIn);
    CResendQueue::CreateInstance(m_timing.resend);
    CVisitorMsgCtr::GetInstance();
    CVisitorTable::CreateInstance(m_timing.visitorTable);
    HaccessCtr::GetInstance();
    CStoreBacklog::CreateInstance(m_timing.storeBacklog);
    CChatHistoryStore::GetInstance();
    CTrackList::GetInstance();
    if (CNetCtr* net = CNetCtr::GetInstance())
        net->SetTiming(m_timing.watchdog);
    CDbOperator::GetInstance();
    RegisterCallbacks();
}

void CConnectionHost::RegisterCallbacks() {
    if (CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance()) {
        endpoint->SetCallback([this](const char* text, const UdpSender& from) { OnUdpDatagram(text, from); });
        endpoint->Start();
    }
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        login->SetCallback([this](const LoginResult& result) { OnLoginState(result); });
    if (CResendQueue* queue = CResendQueue::GetInstance()) {
        queue->SetCallback([this](const stResendNotice& notice) { OnQueuedMessage(notice); });
        queue->StartThread(); // clears its running flag itself when no thread can be had
    }
    if (CVisitorMsgCtr* decoder = CVisitorMsgCtr::GetInstance()) {
        decoder->SetCallback([this](const VisitorEvent& event) {
            CallbackScope scope(*this);
            if (scope.entered)
                m_windows.OnVisitorEvent(event);
        });
    }
    if (CStoreBacklog* backlog = CStoreBacklog::GetInstance()) {
        backlog->SetFailureCallback([this] {
            CallbackScope scope(*this);
            if (scope.entered)
                m_windows.ShowMessageLater(
                    {QString::fromUtf16(kStoreWriteFailedText), QString(), HostMessageBox::kOk});
        });
    }
    if (CVisitorTable* table = CVisitorTable::GetInstance()) {
        table->SetCallback([this](const stVisitorNotice& notice) {
            CallbackScope scope(*this);
            if (scope.entered)
                m_windows.OnConversationEvent(notice);
        });
        table->StartWatchdog();
    }
    if (HaccessCtr* store = HaccessCtr::GetInstance()) {
        store->SetCallback(
            [](VisitorRecord* row, void* owner) {
                static_cast<CConnectionHost*>(owner)->m_windows.OnAccessResult(row);
            },
            this);
    }
    if (CChatHistoryStore* history = CChatHistoryStore::GetInstance())
        history->SetCallback([this](const stChatLine& line) { m_windows.OnHistoryLine(line); });
    StartNetWatchdog();
    if (CDbOperator* db = CDbOperator::GetInstance()) {
        db->SetCallback(
            [](stLeaveMsg* row, void* owner) {
                if (row)
                    static_cast<CConnectionHost*>(owner)->m_windows.OnLeaveMessageRow(*row);
            },
            this);
    }
}

void CConnectionHost::StartNetWatchdog() {
    CNetCtr* net = CNetCtr::GetInstance();
    if (!net)
        return;
    net->SetCallback([this](const stNotice& notice) { OnNetEvent(notice); });
    net->StartWatchdog(); // clears the running flag itself when no thread can be had
}

// --- Sign-in ---------------------------------------------------------------------------------------

int CConnectionHost::OnLoginCommand(int command) {
    switch (command) {
    case kStartSignIn:
        m_cancelFlag = 0;
        {
            const SignInFields fields = m_windows.ReadSignInFields();
            std::lock_guard lock(m_mutex);
            m_fields = fields; // the receive thread reads this copy, never the window
        }
        m_windows.ShowSignIn(false);
        m_windows.StartConnecting();
        SendAgentLogin();
        break;
    case kCancelSignIn:
        m_cancelFlag = 1;
        if (CLoginCtr* login = CLoginCtr::GetInstance())
            login->Cancel();
        m_windows.ShowSignIn(true);
        m_windows.SetConnectingStatus(5);
        break;
    case kCloseProgram:
        OnClose();
        m_windows.SetConnectingStatus(5);
        break;
    default:
        break;
    }
    return 0;
}

void CConnectionHost::SendAgentLogin() {
    const SignInFields fields = Fields();
    const stMsgPacket packet =
        MakeAgentLoginPacket(fields.orgIdText, fields.agentNumber, fields.password, m_adapter,
                             Session().Text(SessionText::AgentNumber), m_support.ReadLocalVersion());
    const int port = PortOf(fields.imsPortText);
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        login->StartLogin(BuildMessageBytes(packet), WideToAnsi(fields.imsHost), port);
}

void CConnectionHost::OnLoginState(const LoginResult& result) {
    CallbackScope scope(*this);
    if (!scope.entered)
        return;
    if (result.code == QLatin1String("0x0000")) {
        if (m_cancelFlag.load() || m_signInDone.load())
            return;
        m_windows.SetConnectingStatus(1);
        m_windows.ShowSignIn(false);
        m_windows.HideConnecting();
        m_windows.ShowMainWindow();
        m_windows.AddTrayIcon(QStringLiteral("Velmora"), TRAY_ICON_ONLINE);
        m_windows.SetTrayIcon(TRAY_ICON_ONLINE);
        if (!OnLoginSucceeded())
            return; // the program is closing
        m_windows.ActivateMainWindow();
        m_signInDone = 1;
        return;
    }
    for (const LoginStatus& entry : kLoginStatus) {
        if (result.code == QLatin1String(entry.code)) {
            m_windows.SetConnectingStatus(entry.status);
            return;
        }
    }
}

bool CConnectionHost::OnLoginSucceeded() {
    SessionInfo& session = Session();
    const SignInFields fields = Fields();
    const ImsAnswerData answer = ImsAnswer();

    // 1-2: the agent's local history, from the template unless a copy exists.
    const QString agentDir = JoinPath(GetModuleDir(), QStringLiteral("Users/%1").arg(session.uid.load()));
    CopyFileIfMissing(QStringLiteral("UserData.mdb"), JoinPath(GetModuleDir(), QStringLiteral("Bin")),
                      agentDir);
    HaccessCtr* store = HaccessCtr::GetInstance();
    if (!store || store->Open(JoinPath(agentDir, QStringLiteral("UserData.mdb"))) == 0) {
        if (!AskAndWait({QStringLiteral("HaccessCtr 初始化错误"), QString(), HostMessageBox::kOk}))
            return false;
    }
    // A close during the open (long on a large store) signs out itself: the session never goes on line.
    if (m_closeEvent.IsSet())
        return false;
    // 3: one account per machine while signed in; without a lock file the session goes on.
    if (const auto lockFile = AccountLock::PathsFor(fields.orgIdText, fields.agentNumber))
        m_support.HoldLockFile(lockFile->file);
    // 4: on line.
    EnableServices(1);
    // 5-7
    m_windows.SetAgentToolTip(QStringLiteral("机构ID: ") + fields.orgIdText + QStringLiteral("\r\n") +
                              QStringLiteral("客服工号: ") + session.Text(SessionText::AgentNumber) +
                              QStringLiteral("\r\n") + QStringLiteral("机构标识: ") +
                              session.Text(SessionText::OrgKey) + QStringLiteral("\r\n") +
                              QStringLiteral("机构名称: ") + session.Text(SessionText::OrgName));
    m_windows.SetTrayTip(QStringLiteral("Velmora: ") + session.Text(SessionText::Nickname));
    m_windows.SetStatusLine(QStringLiteral("状态:通信正常"));
    session.loginState = 2;
    // 8: the remembered sign-in, between two runs of "encrypt".
    m_support.RunEncrypt();
    if (m_closeEvent.WaitFor(m_timing.encryptWait))
        return false;
    m_support.WriteLoginXml(fields.orgIdText, fields.agentNumber, fields.password, fields.remember,
                            fields.autoSignIn);
    m_support.RunEncrypt();
    // 9-10
    if (!LoadLeaveMessages(answer, session.orgId.load()))
        return false;
    // 11
    m_support.CheckVersion(answer.version, answer.url, answer.file);
    return true;
}

// The organisation database and its left messages; failures report nothing. The driver's calls run
// where the close need not wait for them: false when the close came first.
bool CConnectionHost::LoadLeaveMessages(const ImsAnswerData& answer, int orgId) {
    const std::shared_ptr<CDbOperator> db = CDbOperator::SharedInstance();
    if (!db)
        return true;
    const auto connect = [answer](CDbOperator& database) {
        database.Connect(answer.dbid, answer.dbPassword, answer.dbName, answer.dbServer);
    };
    if (!RunDatabaseCall(db, connect, m_closeEvent))
        return false;
    m_windows.ClearLeaveMessages();
    auto rows = std::make_shared<std::vector<stLeaveMsg>>(); // the call's thread may outlive this wait
    const auto read = [rows, orgId](CDbOperator& database) { *rows = database.ReadLeaveMessages(orgId); };
    if (!RunDatabaseCall(db, read, m_closeEvent))
        return false;
    for (const stLeaveMsg& row : *rows)
        m_windows.OnLeaveMessageRow(row);
    return true;
}

// --- On line and off line --------------------------------------------------------------------------

void CConnectionHost::EnableServices(int online) {
    SessionInfo& session = Session();
    session.online = online;
    if (CNetCtr* net = CNetCtr::GetInstance())
        net->SetOnline(online); // on line: with a full grace period for both answers
    if (CResendQueue* queue = CResendQueue::GetInstance())
        queue->SetEnabled(online != 0);
    if (CVisitorMsgCtr* decoder = CVisitorMsgCtr::GetInstance()) {
        decoder->SetEnabled(online);
        decoder->SetOwnUid(session.uid.load());
    }
    if (CVisitorTable* table = CVisitorTable::GetInstance())
        table->SetEnabled(online != 0);
}

void CConnectionHost::ShowPresence() {
    const int presence = Session().presence.load();
    m_windows.SetTrayIcon(TrayIconOf(presence));
    m_windows.SetStatusLabel(StatusLabelOf(presence));
}

void CConnectionHost::SetOnline(int online) {
    EnableServices(online ? 1 : 0);
    if (online) {
        ShowPresence();
        m_windows.SetStatusLine(QStringLiteral("状态:通信正常"));
    } else {
        m_windows.SetTrayIcon(TRAY_ICON_OFFLINE);
        m_windows.SetStatusLabel(StatusLabelOf(2));
        m_windows.SetStatusLine(QStringLiteral("状态:通信失败"));
    }
}

// --- Datagrams -------------------------------------------------------------------------------------

bool CConnectionHost::IsFrom(Server server, const UdpSender& from) {
    CLoginCtr* login = CLoginCtr::GetInstance();
    if (!login)
        return false;
    if (server == Server::Ims) {
        const QByteArray ims = login->ImsAddress();
        return !ims.isEmpty() && from.ip == QString::fromLatin1(ims);
    }
    const QByteArray web = login->WebAddress();
    if (web.isEmpty())
        return false;
    const QString webText = AnsiToWide(web);
    if (IsDottedAddress(webText))
        return from.ip == FormatIpv4(ResolveHost(web));
    // A WEB server named by its host name: looked up once, where the close can end the wait.
    {
        std::lock_guard lock(m_mutex);
        if (m_webNameResolved == web)
            return from.ip == m_webIpResolved;
    }
    const auto address = ResolveHostUnless(web, m_closeEvent);
    if (!address || *address == 0)
        return false;
    std::lock_guard lock(m_mutex);
    m_webNameResolved = web;
    m_webIpResolved = FormatIpv4(*address);
    return from.ip == m_webIpResolved;
}

void CConnectionHost::OnUdpDatagram(const char* text, const UdpSender& from) {
    CallbackScope scope(*this);
    if (!scope.entered || !text)
        return;
    Json::Value root;
    if (!ParseJsonObject(text, std::strlen(text), root))
        return;
    const int type = JsonInt(root, "type");
    static constexpr DispatchRule kVisitorEvent{-1, Server::Web, true, &CConnectionHost::OnVisitorMessage};
    const DispatchRule* rule = &kVisitorEvent;
    for (const DispatchRule& candidate : kDispatch) {
        if (candidate.type == type) {
            rule = &candidate;
            break;
        }
    }
    // Only the server a message belongs to may send it: anyone else who reaches the port could replace
    // the session's values, the WEB server or the database details, or force a logout.
    if (!IsFrom(rule->from, from))
        return;
    if (rule->onlineOnly && !Session().online.load())
        return;
    (this->*rule->handler)(root, text);
}

void CConnectionHost::OnImsSignInAnswer(const Json::Value& root, const char*) {
    SessionInfo& session = Session();
    const SignInFields fields = Fields();
    const int uid = JsonInt(root, "uid");
    const QString info = JsonText(root, "info");
    const QString webIp = JsonText(root, "webIp");
    const int webPort = JsonInt(root, "webPort");
    session.uid = uid;
    session.SetText(SessionText::Nickname, JsonText(root, "nickName"));
    session.SetText(SessionText::OrgName, JsonText(root, "orgName"));
    session.SetText(SessionText::OrgKey, JsonText(root, "orgKey"));
    session.orgId = JsonInt(root, "orgId");
    session.SetText(SessionText::Info, info);
    session.SetText(SessionText::AgentPhone, QString());
    session.SetText(SessionText::OrgIdText, fields.orgIdText);
    session.SetText(SessionText::AgentNumber, fields.agentNumber);
    session.SetText(SessionText::Password, fields.password);
    session.presence = 0;
    session.SetText(SessionText::WebAddress, webIp);
    session.webPort = webPort;
    {
        std::lock_guard lock(m_mutex);
        m_imsAnswer =
            ImsAnswerData{JsonInt(root, "version"),    JsonText(root, "url"),    JsonText(root, "file"),
                          JsonText(root, "dbServer"),  JsonText(root, "dbName"), JsonText(root, "dbid"),
                          JsonText(root, "dbPassword")};
    }
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        login->SetWebServer(WideToAnsi(webIp), uid, info, webPort);
}

void CConnectionHost::OnForcedLogout(const Json::Value&, const char*) {
    SetOnline(0);
    m_forcedLogout = 1;
    const auto answer = AskAndWait({QStringLiteral("你的账号在其他地方登陆,Velmora被迫下线！"),
                                    QStringLiteral("Velmora提示"), HostMessageBox::kOkCancel});
    if (answer)
        ForcedLogoutAnswered(*answer);
}

void CConnectionHost::ForcedLogoutAnswered(int answer) {
    if (answer != HostMessageBox::kAnswerOk)
        return; // stays off line; every later "上线" or "离开" asks again
    // The new instance signs in automatically: it must find the lock file free.
    m_support.ReleaseLockFile();
    m_support.RestartProgram();
    Session().online = 0;
    m_windows.RemoveTrayIcon();
    m_windows.HideMainWindow();
    m_windows.PostClose(); // off line: the close neither asks nor signs out
}

void CConnectionHost::OnImsHeartbeatAnswer(const Json::Value& root, const char*) {
    if (JsonInt(root, "code") == 1) {
        if (CNetCtr* net = CNetCtr::GetInstance())
            net->MarkImsAnswer();
    } else {
        SetOnline(0);
    }
}

void CConnectionHost::OnImsReconnectAnswer(const Json::Value& root, const char*) {
    if (JsonInt(root, "code") == 1) {
        if (CNetCtr* net = CNetCtr::GetInstance())
            net->SetImsReconnectAnswered();
    }
}

void CConnectionHost::OnIgnored(const Json::Value&, const char*) {}

void CConnectionHost::OnWebSignInAnswer(const Json::Value& root, const char*) {
    if (JsonInt(root, "code") == 0) {
        if (CLoginCtr* login = CLoginCtr::GetInstance())
            login->SetWebAnswered();
    }
}

void CConnectionHost::OnWebHeartbeatAnswer(const Json::Value&, const char*) {
    if (CNetCtr* net = CNetCtr::GetInstance())
        net->MarkWebAnswer();
}

void CConnectionHost::OnTyping(const Json::Value& root, const char*) {
    SessionInfo& session = Session();
    const QString sid = JsonText(root, "sid");
    if (sid == session.Text(SessionText::LastTypingId))
        return;
    // Read as the decoder reads visitor ids: 13-digit ids do not fit an int.
    QString vid = JsonNumberText(root, "vid");
    if (vid.isEmpty())
        vid = QStringLiteral("0");
    const QString text = JsonText(root, "text");
    if (text.isEmpty())
        return;
    m_windows.ShowTyping(vid, text);
    session.SetText(SessionText::LastTypingId, sid);
}

void CConnectionHost::OnWebReconnectAnswer(const Json::Value& root, const char*) {
    if (JsonInt(root, "code") == 0) {
        if (CNetCtr* net = CNetCtr::GetInstance())
            net->SetWebReconnectAnswered();
    }
}

void CConnectionHost::OnAcknowledge(const Json::Value& root, const char*) {
    if (CResendQueue* queue = CResendQueue::GetInstance())
        queue->Acknowledge(JsonText(root, "sid"));
}

void CConnectionHost::OnVisitorMessage(const Json::Value&, const char* text) {
    if (CVisitorMsgCtr* decoder = CVisitorMsgCtr::GetInstance())
        decoder->ParseVisitorMessage(text);
}

// --- Sends -----------------------------------------------------------------------------------------

void CConnectionHost::SendToWeb(const QByteArray& bytes, int port) {
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        SendDatagram(nullptr, login->WebAddress(), bytes, port, m_closeEvent);
}

void CConnectionHost::SendWebHeartbeat() {
    SessionInfo& session = Session();
    SendToWeb(BuildMessageBytes(MakeWebHeartbeatPacket(session.orgId.load(), session.uid.load(),
                                                       session.Text(SessionText::Nickname),
                                                       session.Text(SessionText::AgentNumber), m_adapter)),
              session.webPort.load());
}

void CConnectionHost::SendImsHeartbeat() {
    const SignInFields fields = Fields();
    // The sign-in window's IMS address, looked up at each send.
    SendDatagram(nullptr, WideToAnsi(fields.imsHost), BuildImsHeartbeat(m_adapter, Session().uid.load()),
                 PortOf(fields.imsPortText), m_closeEvent);
}

void CConnectionHost::OnQueuedMessage(const stResendNotice& notice) {
    CallbackScope scope(*this);
    if (!scope.entered)
        return;
    if (notice.code != QLatin1String(RESEND_NOTICE_SEND)) {
        m_windows.OnQueuedMessage(notice);
        return;
    }
    SessionInfo& session = Session();
    CVisitorTable* table = CVisitorTable::GetInstance();
    const int visitorValue = table ? table->GetVisitorInfoValue(notice.vid) : 0;
    const stMsgPacket packet = MakeVisitorRequestPacket(
        notice.type, notice.sid, notice.vid, notice.text, session.orgId.load(), session.uid.load(),
        session.Text(SessionText::Nickname), session.Text(SessionText::AgentNumber), visitorValue);
    // To the WEB address and port that the sign-on controller keeps.
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        SendToWeb(BuildMessageBytes(packet), login->WebPort());
}

void CConnectionHost::SendAgentState(int state) {
    SessionInfo& session = Session();
    SendToWeb(BuildMessageBytes(
                  MakeAgentStatePacket(session.uid.load(), session.Text(SessionText::AgentNumber), state)),
              session.webPort.load());
}

void CConnectionHost::SendLogout() {
    CLoginCtr* login = CLoginCtr::GetInstance();
    CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance();
    if (!login || !endpoint)
        return;
    SessionInfo& session = Session();
    const SignInFields fields = Fields();
    const auto sendThrice = [&](const QByteArray& host, int port, const QByteArray& bytes) {
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(m_timing.logoutGap);
            endpoint->Socket().SendTo(host, bytes, port);
        }
    };
    if (login->ImsAnswered())
        sendThrice(login->ImsAddress(), login->ImsPort(),
                   BuildImsLogout(m_adapter, login->Uid(), fields.orgIdText, fields.agentNumber));
    if (login->WebAnswered())
        sendThrice(login->WebAddress(), login->WebPort(),
                   BuildMessageBytes(MakeWebLogoutPacket(session.orgId.load(), login->Uid(),
                                                         session.Text(SessionText::Nickname),
                                                         session.Text(SessionText::AgentNumber))));
}

// --- Connection upkeep -----------------------------------------------------------------------------

void CConnectionHost::OnNetEvent(const stNotice& notice) {
    CallbackScope scope(*this);
    if (!scope.entered)
        return;
    if (notice.code == QLatin1String("0x0001"))
        SendWebHeartbeat();
    else if (notice.code == QLatin1String("0x0002"))
        SendImsHeartbeat();
    else if (notice.code == QLatin1String("0x0003"))
        OnConnectionLost();
    else if (notice.code == QLatin1String("0x0004"))
        OnReconnected();
    else if (notice.code == QLatin1String("0x0005"))
        OnReconnectFailed();
}

void CConnectionHost::OnConnectionLost() {
    SetOnline(0);
    if (m_closeEvent.WaitFor(m_timing.reconnectPause))
        return;
    Reconnect();
}

void CConnectionHost::OnReconnected() {
    SetOnline(1);
    std::lock_guard lock(m_flashMutex);
    ShowPresence();
    m_reconnecting = 0;
}

void CConnectionHost::OnReconnectFailed() {
    m_windows.SetTrayIcon(TRAY_ICON_OFFLINE);
    AskAndWait({QStringLiteral("连接服务器失败！"), QString(), HostMessageBox::kOk});
    m_reconnecting = 0;
}

void CConnectionHost::Reconnect() {
    // The flag is set before the stage starts: a stage that answers at once reports (and clears it)
    // before StartReconnect returns.
    int idle = 0;
    if (!m_reconnecting.compare_exchange_strong(idle, 1))
        return;
    SessionInfo& session = Session();
    const SignInFields fields = Fields();
    const QByteArray packet = BuildMessageBytes(
        MakeReconnectPacket(session.orgId.load(), session.uid.load(), session.Text(SessionText::Nickname),
                            m_adapter, session.Text(SessionText::AgentNumber)));
    CNetCtr* net = CNetCtr::GetInstance();
    if (!net) {
        m_reconnecting = 0;
        return;
    }
    const int started = net->StartReconnect(packet, WideToAnsi(fields.imsHost),
                                            WideToAnsi(session.Text(SessionText::WebAddress)),
                                            PortOf(fields.imsPortText), session.webPort.load());
    if (!started) {
        m_reconnecting = 0; // nothing runs, so nothing would ever clear the flag
        return;
    }
    // Flashing only while the stage has not reported: the report's online icon must come after it.
    std::lock_guard lock(m_flashMutex);
    if (m_reconnecting.load())
        m_windows.StartTrayFlashing();
}

// --- Presence --------------------------------------------------------------------------------------

void CConnectionHost::OnMenuOnline() {
    OnPresenceCommand(0);
}

void CConnectionHost::OnMenuAway() {
    OnPresenceCommand(1);
}

void CConnectionHost::OnPresenceCommand(int presence) {
    if (m_closed.load())
        return;
    if (m_forcedLogout.load()) {
        ForcedLogoutAnswered(m_windows.AskNow({QStringLiteral("你的账号在其他地方登陆,Velmora被迫下线！"),
                                               QStringLiteral("Velmora提示"), HostMessageBox::kOkCancel}));
        return;
    }
    SessionInfo& session = Session();
    session.presence = presence;
    if (!session.online.load()) {
        Reconnect();
        return;
    }
    ShowPresence();
    SendAgentState(presence);
}

// --- Asking the agent ------------------------------------------------------------------------------

std::optional<int> CConnectionHost::AskAndWait(const HostMessageBox& box) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<int> value;
    };
    auto answer = std::make_shared<Answer>(); // outlives this wait when the answer comes late
    m_windows.AskLater(box, [answer](int value) {
        {
            std::lock_guard lock(answer->mutex);
            answer->value = value;
        }
        answer->given.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    while (!answer->given.wait_for(lock, kAnswerPoll, [&] { return answer->value.has_value(); })) {
        if (m_closeEvent.IsSet())
            return std::nullopt;
    }
    return answer->value;
}

// --- Close -----------------------------------------------------------------------------------------

bool CConnectionHost::ServersHoldTheSignIn() const {
    // Read before the on-line flag: the completion sets that flag first.
    const bool completed = m_signInDone.load() != 0;
    if (Session().online.load())
        return true;
    if (completed)
        return false; // off line since: the servers dropped the session (or a forced logout replaced it)
    // In the sign-in's last steps: the servers that accepted it already hold it.
    const CLoginCtr* login = CLoginCtr::GetInstance();
    return login && ((login->ImsAnswered() && login->Uid() != 0) || login->WebAnswered());
}

void CConnectionHost::OnClose(CloseKind kind) {
    if (m_closed.load() || m_closingFlag.load())
        return;
    const bool online = Session().online.load() != 0;
    const bool signOut = ServersHoldTheSignIn();
    if (online && kind == CloseKind::AskFirst) {
        const int answer =
            m_windows.AskNow({QStringLiteral("您确定要退出Velmora吗？"), QStringLiteral("提示"),
                              HostMessageBox::kOkCancel | HostMessageBox::kExclamation});
        if (answer != HostMessageBox::kAnswerOk)
            return;
    }
    if (m_closingFlag.exchange(1) || m_closed.load())
        return;
    if (signOut) {
        m_windows.RemoveTrayIcon();
        SendLogout(); // to the servers that answered only
    }
    CloseServices();
    m_windows.EndMainDialog();
}

void CConnectionHost::CloseServices() {
    if (m_closed.exchange(true))
        return;
    // No callback starts from here on; those running end their waits and are waited for. A call of the
    // organisation database is not: its thread is left to the driver, which is asked to cancel it.
    m_closeEvent.Set();
    if (CDbOperator* db = CDbOperator::GetInstance())
        db->CancelRunningStatement();
    {
        std::unique_lock lock(m_gateMutex);
        m_gateClosed = true;
        m_gateIdle.wait(lock, [this] { return m_activeCallbacks == 0; });
    }
    Session().online = 0;
    if (CNetCtr* net = CNetCtr::GetInstance())
        net->SetOnline(0); // going on line again restarts the answer times
    if (CResendQueue* queue = CResendQueue::GetInstance())
        queue->SetEnabled(false);
    if (CVisitorMsgCtr* decoder = CVisitorMsgCtr::GetInstance()) {
        decoder->SetEnabled(0);
        decoder->SetOwnUid(0);
    }
    if (CVisitorTable* table = CVisitorTable::GetInstance())
        table->SetEnabled(false);
    if (CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance())
        endpoint->StopDelivery();
    ShutdownServices();
    m_support.ReleaseLockFile();
}

} // namespace velmora
