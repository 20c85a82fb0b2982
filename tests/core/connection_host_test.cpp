// The connection host against the scripted servers (IMS 127.0.0.1, WEB 127.0.0.2), with the windows
// and the sign-in files recorded.
#include "app/AccountLock.h"
#include "app/ConnectionHost.h"
#include "app/DatabaseCall.h"
#include "app/LogFile.h"
#include "app/LoginXml.h"
#include "app/MessageSet.h"
#include "app/ResendQueue.h"
#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/SignInFiles.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "platform/AnsiCodec.h"
#include "platform/OutsideProgram.h"

#include "HostRecorders.h"
#include "OrgDatabase.h"
#include "SilentDatabase.h"
#include "StoreFixture.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Heartbeat period for both servers. Tests wait a few periods with it, and the spacing check
// allows 80% of it between beats, so 0.8 × 60 ms = 48 ms.
constexpr auto kHeartbeat = 60ms;
// Passed to the host as its adapter; the full sign-in expects it in the exact sign-in bytes and as
// the IMS heartbeat's "adapter" field.
const QString kAdapter = QStringLiteral("001A-2B3C-4D5E");

// Short intervals, with room for a busy machine where a server's answer is expected: the stages try
// for 3 s and the watchdog waits 2 s for a heartbeat answer (the scripted servers, or the receive
// thread, may stall for a good part of a second), the queue 2 s for an acknowledgement.
HostTiming QuickTiming() {
    // Fields not set below keep the defaults of HostTiming.
    HostTiming t;
    t.reconnectPause = 30ms;
    t.encryptWait = 20ms;
    // 20 attempts, each a 100 ms answer wait plus a 50 ms pause, give a stage about 20 × 150 ms =
    // 3 s before it fails.
    t.signIn.attempts = 20;
    t.signIn.answerWait = 100ms;
    t.signIn.retryPause = 50ms;
    t.watchdog.heartbeatPeriod = kHeartbeat;
    // A WEB heartbeat left unanswered past this age takes the session off line, which the
    // overdue-answer test relies on.
    t.watchdog.maxAnswerAgeMs = 2000;
    // The re-registration stage has the same 20 × 150 ms budget; the failed re-registration test
    // waits for all 20 sends before counting.
    t.watchdog.stage.attempts = 20;
    t.watchdog.stage.answerWait = 100ms;
    t.watchdog.stage.retryPause = 50ms;
    // A pass every 40 ms and a resend after 2000 ms: the acknowledgement test sleeps 2000 + 3 × 40
    // = 2120 ms so a second send of an acknowledged line would have been due.
    t.resend.passInterval = 40ms;
    t.resend.resendAfter = 2000ms;
    t.visitorTable.watchdogPeriod = 50ms;
    return t;
}

// Counts the entries of /proc/self/task, one per thread of this process; the off-line close
// compares it with the count taken before the host started.
int ThreadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QJsonObject ImsAnswer(const QString& dbName) {
    return {{"type", 100},
            {"uid", 1001},
            {"nickName", "客服一"},
            {"orgName", "示例公司"},
            {"orgKey", "k-8"},
            {"orgId", 8},
            {"info", "0x0000"},
            {"webIp", "127.0.0.2"},
            {"webPort", "$web_port"},
            {"version", 5},
            {"url", "http://u"},
            {"file", "a#b"},
            {"dbServer", "127.0.0.1"},
            {"dbName", dbName},
            {"dbid", "sa"},
            {"dbPassword", "pw"}};
}

// Each test gets its own program folder, organisation database, scripted servers and recorders,
// and a started host made from them last.
class ConnectionHostTest : public ::testing::Test {
protected:
    // The order matters: the folder files, the lock file, the program starter, the template copy
    // and the default IMS reply all exist before the host is made, since the host may read them
    // from its first moment.
    void SetUp() override {
        ASSERT_TRUE(peer.Started());
        ASSERT_TRUE(org.Ready());
        // The session and the service life are process-wide; resetting them keeps one test's
        // sign-in from showing in the next.
        Session().ResetForTesting();
        ServiceLife::ReopenForTesting();
        // Chooses the SQLite3 driver; the silent-database tests overwrite this file with FreeTDS
        // before signing in.
        WriteAll(folder.File(QStringLiteral("ini/System.ini")), "[platform]\r\nodbcdriver=SQLite3\r\n");
        WriteAll(folder.File(QStringLiteral("xml/login.xml")), "<default/>");
        // The version 3 written here matches the last argument of the sign-in packet the full
        // sign-in test rebuilds and compares byte for byte.
        WriteAll(folder.File(QStringLiteral("xml/Version.xml")),
                 "<ORDER><INFO><VERSION>3</VERSION><URL></URL></INFO></ORDER>");
        // The path for organisation 8 and agent 007, the same pair as the typed fields, so the
        // host's HoldLockFile call names this file.
        lockFile = AccountLock::PathsFor(QStringLiteral("8"), QStringLiteral("007"))->file;
        AccountLock::Create(AccountLock::PathsFor(QStringLiteral("8"), QStringLiteral("007"))->folder,
                            lockFile);
        support.real = &files;
        // The restart is recorded with the lock file's state at that moment.
        SetProgramStarterForTesting([this](const ProgramStart& start) {
            // The starter may be called from a host thread while the test reads Starts(), so both
            // sides take startsMutex.
            std::lock_guard lock(startsMutex);
            // Probing at the moment of the start shows whether the lock was released before the
            // restart; the forced-logout tests expect "lock=0".
            starts.push_back(start.program + QStringLiteral(" lock=") +
                             QString::number(AccountLock::Probe(lockFile)));
        });
        // The template the host copies into Users/1001 when the agent with uid 1001 signs in.
        ASSERT_TRUE(QFile::copy(TemplatePath(), folder.File(QStringLiteral("Bin/UserData.mdb"))));
        // Organisation 8, agent 007, password pw, and the scripted IMS server's address and port;
        // the two flags appear as "1 0" in the recorded WriteLoginXml call.
        windows.fields = SignInFields{QStringLiteral("8"),
                                      QStringLiteral("007"),
                                      QStringLiteral("pw"),
                                      QStringLiteral("127.0.0.1"),
                                      QString::number(peer.ImsPort()),
                                      true,
                                      false};
        // The default is an acceptance; tests that need a refusal or silence replace it before
        // sending the sign-in command.
        peer.Reply(QStringLiteral("ims"), MSG_AGENT_LOGIN, ImsAnswer(org.Name()));
        // Taken before the host exists, so the host's threads are not in the count.
        threadsBefore = ThreadCount();
        host = std::make_unique<CConnectionHost>(windows, support, kAdapter, QuickTiming());
        host->Start();
    }
    // The host goes first, so its threads end before the process-wide database operator, service
    // life and session they use are reset.
    void TearDown() override {
        host.reset();
        SetProgramStarterForTesting({});
        CDbOperator::DeleteInstance();
        ServiceLife::ReopenForTesting();
        Session().ResetForTesting();
    }

    // The main window's activation is the sign-in's last window step; the session must be on line
    // by then.
    void SignIn() {
        host->OnLoginCommand(CConnectionHost::kStartSignIn);
        ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("ActivateMainWindow")));
        ASSERT_EQ(Session().online.load(), 1);
    }
    // The port the client's socket is bound to, used as the target for datagrams from a third
    // address.
    quint16 ClientPort() const { return CUdpEndpoint::GetInstance()->Socket().LocalPort(); }
    // Waits until the client has taken `n` more datagrams from its socket (delivered or dropped).
    bool WaitForRead(uint64_t before, uint64_t n = 1) {
        // Reads are counted whether a datagram was handled or dropped, so a test can wait for
        // ignored datagrams before checking that nothing changed.
        return WaitUntil([&] { return CUdpEndpoint::GetInstance()->DatagramsRead() >= before + n; });
    }
    uint64_t Read() const { return CUdpEndpoint::GetInstance()->DatagramsRead(); }
    // Number of datagrams of that type the named scripted server has received so far.
    size_t Got(const char* server, int type) {
        return peer.Received(QString::fromLatin1(server), type).size();
    }

    // Returns a copy taken under the lock, so the caller reads it while the starter may still
    // append.
    std::vector<QString> Starts() {
        std::lock_guard lock(startsMutex);
        return starts;
    }

    // Members are built in this order and destroyed in reverse, so the host, declared last, goes
    // before the servers, files and folder it uses.
    UserKeyScope key;
    ProgramFolder folder;
    OrgDatabase org;
    SignInFiles files;
    QString lockFile;
    std::mutex startsMutex;
    std::vector<QString> starts;
    FakeServers peer{true};
    RecordingWindows windows;
    RecordingSupport support;
    // Set in SetUp just before the host is made.
    int threadsBefore = 0;
    std::unique_ptr<CConnectionHost> host;
};

} // namespace

// One sign-in checked end to end: bytes sent, session values, window steps, support calls, lock,
// remembered values, history store and heartbeats.
TEST_F(ConnectionHostTest, FullSignInCompletesEveryStepInOrder) {
    // Two rows for organisation 8 and one for organisation 9; only the first two may reach the
    // window.
    ASSERT_TRUE(org.Exec(
        "insert into leave_message values (1, 8, '王五', '1', 'e', '咨询', '内容', '2013-5-7', 1);"
        "insert into leave_message values (2, 8, '赵六', '2', 'e', '咨询', '内容', '2013-5-7', 0);"
        "insert into leave_message values (3, 9, '别家', '3', 'e', '咨询', '内容', '2013-5-7', 1);"));
    // Three periods with the host started but not signed in: any heartbeat here would fail the
    // next check.
    std::this_thread::sleep_for(3 * kHeartbeat);
    EXPECT_EQ(Got("web", MSG_WEB_HEARTBEAT) + Got("ims", MSG_IMS_HEARTBEAT), 0u)
        << "heartbeats before sign-in";

    SignIn();

    // The exact sign-in bytes to IMS, then the same bytes to WEB once IMS answered.
    const auto ims = peer.Received(QStringLiteral("ims"), MSG_AGENT_LOGIN);
    const auto web = peer.Received(QStringLiteral("web"), MSG_AGENT_LOGIN);
    ASSERT_FALSE(ims.empty());
    ASSERT_FALSE(web.empty());
    // Rebuilt from the typed values; the sid is made at run time, so it is copied from what IMS
    // received before comparing the whole bytes.
    stMsgPacket expected = MakeAgentLoginPacket(QStringLiteral("8"), QStringLiteral("007"),
                                                QStringLiteral("pw"), kAdapter, QString(), 3);
    expected.sid = ims.front().json.value("sid").toString();
    EXPECT_EQ(ims.front().bytes, BuildMessageBytes(expected));
    EXPECT_EQ(web.front().bytes, ims.front().bytes);
    // The last IMS sign-in send came before the first WEB one: WEB is asked only after IMS has
    // answered.
    EXPECT_LT(ims.back().t, web.front().t);

    // The session took the answer and the values as typed.
    SessionInfo& session = Session();
    EXPECT_EQ(session.uid.load(), 1001);
    EXPECT_EQ(session.orgId.load(), 8);
    EXPECT_EQ(session.loginState.load(), 2);
    EXPECT_EQ(session.Text(SessionText::Nickname), QStringLiteral("客服一"));
    EXPECT_EQ(session.Text(SessionText::AgentNumber), QStringLiteral("007"));
    EXPECT_EQ(session.Text(SessionText::WebAddress), QStringLiteral("127.0.0.2"));

    // The window steps in the documented order.
    const std::vector<QString> steps{
        "ShowSignIn 0",
        "StartConnecting",
        "SetConnectingStatus 1",
        "HideConnecting",
        "ShowMainWindow",
        "AddTrayIcon Velmora 128",
        "SetTrayIcon 128",
        "SetAgentToolTip 机构ID: 8\r\n客服工号: 007\r\n机构标识: k-8\r\n机构名称: 示例公司",
        "SetTrayTip Velmora: 客服一",
        "SetStatusLine 状态:通信正常",
        "ClearLeaveMessages",
        "OnLeaveMessageRow 0x0001 王五 1",
        "OnLeaveMessageRow 0x0001 赵六 0",
        "ActivateMainWindow",
    };
    // Each listed step must be found after the one before it; keeping the largest index seen stops
    // one misplaced step from failing every later one.
    int last = -1;
    for (const QString& step : steps) {
        const int at = windows.log.IndexOf(step);
        EXPECT_GT(at, last) << step.toStdString();
        last = std::max(last, at);
    }
    // The organisation-9 row is filtered out by the organisation id.
    EXPECT_FALSE(windows.log.Has(QStringLiteral("OnLeaveMessageRow 0x0001 别家 1")));
    // The exact sequence, including RunEncrypt before and after WriteLoginXml and the version
    // check with the IMS answer's version, url and file.
    EXPECT_EQ(support.log.Calls(),
              (std::vector<QString>{"HoldLockFile " + lockFile, "RunEncrypt", "WriteLoginXml 8 007 pw 1 0",
                                    "RunEncrypt", "CheckVersion 5 http://u a#b"}));

    // The lock file is held while signed in; the sign-in is remembered.
    EXPECT_EQ(AccountLock::Probe(lockFile), AccountLock::kHeld);
    const auto remembered = LoginXml::Read();
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->orgId, QStringLiteral("8"));
    EXPECT_EQ(remembered->agentNo, QStringLiteral("007"));
    EXPECT_EQ(remembered->password, QStringLiteral("pw"));
    // The remembered password reads back as pw through LoginXml, yet the raw file must not hold it
    // as a plain attribute.
    EXPECT_FALSE(ReadAll(LoginXml::Path()).contains("passwd=\"pw\"")) << "the password stored in clear";

    // The agent's history store was made from the template and is open.
    EXPECT_TRUE(QFileInfo::exists(folder.File(QStringLiteral("Users/1001/UserData.mdb"))));
    // A write and a read through the store's instance show it is open on the copied file.
    HaccessCtr::GetInstance()->InsertChatLine(stChatLine{});
    EXPECT_EQ(HaccessCtr::GetInstance()->Execute("SELECT count(*) FROM chat"), 1);

    // Heartbeats to both servers, a period apart.
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_HEARTBEAT, 3));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, 3));
    // For the two servers, beats taken from the recorded times (in seconds) must be at least 48 ms
    // apart: 0.8 × 60 / 1000 = 0.048.
    for (const char* server : {"web", "ims"}) {
        const auto beats = peer.Received(QString::fromLatin1(server), server[0] == 'w' ? 1 : 108);
        for (size_t i = 1; i < beats.size(); ++i)
            EXPECT_GE(beats[i].t - beats[i - 1].t, 0.8 * kHeartbeat.count() / 1000.0) << server;
    }
    // The IMS heartbeat carries the uid from the answer and the adapter given to the host.
    const QJsonObject imsBeat = peer.Received(QStringLiteral("ims"), MSG_IMS_HEARTBEAT).front().json;
    EXPECT_EQ(imsBeat.value("orgUserId").toInt(), 1001);
    EXPECT_EQ(imsBeat.value("adapter").toString(), kAdapter);
}

// Each case's refusal or silent server must end at its own connecting status without the main
// window being shown.
TEST_F(ConnectionHostTest, RefusalsAndSilentServersReachTheConnectingStatus) {
    struct Case {
        // A refusal answers with uid 0 and an info code; each code maps to its own status.
        QJsonObject imsAnswer; // empty: the IMS server stays silent
        bool webSilent;
        int status;
    };
    const Case cases[] = {
        {{{"type", 100}, {"uid", 0}, {"info", "0x0002"}}, false, 2},
        {{{"type", 100}, {"uid", 0}, {"info", "0x0004"}}, false, 6},
        {{{"type", 100}, {"uid", 0}, {"info", "0x0005"}}, false, 7},
        {{}, false, 3},
        {ImsAnswer(org.Name()), true, 4},
    };
    for (const Case& c : cases) {
        // Cleared per case so a status set by an earlier case cannot satisfy this case's wait.
        windows.log.Clear();
        if (c.imsAnswer.isEmpty())
            peer.Silent(QStringLiteral("ims"), MSG_AGENT_LOGIN);
        else
            peer.Reply(QStringLiteral("ims"), MSG_AGENT_LOGIN, c.imsAnswer);
        if (c.webSilent)
            peer.Silent(QStringLiteral("web"), MSG_AGENT_LOGIN);
        host->OnLoginCommand(CConnectionHost::kStartSignIn);
        const QString status = QStringLiteral("SetConnectingStatus %1").arg(c.status);
        ASSERT_TRUE(windows.log.WaitFor(status)) << c.status;
        // The next case's command must find the sign-in controller stopped, or it would join the
        // running attempt.
        ASSERT_TRUE(WaitUntil([] { return !CLoginCtr::GetInstance()->IsRunning(); }));
        EXPECT_FALSE(windows.log.Has(QStringLiteral("ShowMainWindow"))) << c.status;
        EXPECT_FALSE(windows.log.Has(QStringLiteral("HideConnecting"))) << c.status;
    }
    EXPECT_FALSE(host->IsSignedIn());
}

// WEB stays silent, so the sign-in is waiting on WEB when the agent cancels; an acceptance
// arriving after that must change nothing.
TEST_F(ConnectionHostTest, CancelThenALateWebAnswerLeavesTheMainWindowHidden) {
    peer.Silent(QStringLiteral("web"), MSG_AGENT_LOGIN);
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    // Waiting for WEB's first request makes sure the cancel comes after IMS accepted.
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_AGENT_LOGIN, 1));
    host->OnLoginCommand(CConnectionHost::kCancelSignIn);
    EXPECT_TRUE(windows.log.Has(QStringLiteral("ShowSignIn 1")));
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("SetConnectingStatus 5"), 2));
    // The late acceptance comes from the real WEB address, so it is not dropped for its origin;
    // waiting for the read and then 200 ms gives the host time to act on it.
    const uint64_t before = Read();
    peer.SendJson(QStringLiteral("web"), {{"type", 7}, {"code", 0}});
    ASSERT_TRUE(WaitForRead(before));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(windows.log.Has(QStringLiteral("ShowMainWindow")));
    EXPECT_FALSE(host->IsSignedIn());
    EXPECT_EQ(Session().online.load(), 0);
}

// A silent WEB heartbeat ages past 2 s, the session goes off line, and re-registration goes to IMS
// first, then WEB.
TEST_F(ConnectionHostTest, OverdueAnswerGoesOffLineAndReRegistersImsThenWeb) {
    SignIn();
    windows.log.Clear();
    peer.Silent(QStringLiteral("web"), MSG_WEB_HEARTBEAT);
    // The icon, label and line are set in this order, the line last.
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("SetStatusLine 状态:通信失败")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetTrayIcon 144")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetStatusLabel [离线]")));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_RECONNECT, 1));
    // Answering WEB heartbeats again lets the re-registered session stay on line once both stages
    // have passed.
    peer.Reply(QStringLiteral("web"), MSG_WEB_HEARTBEAT, {{"type", 3}, {"code", 0}});
    // The flag is cleared last, after the online icon and texts.
    ASSERT_TRUE(WaitUntil([this] { return Session().online.load() == 1 && host->ReconnectingFlag() == 0; }));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("StartTrayFlashing")));
    // The log was cleared after sign-in, so the online icon found here is set after the flashing
    // started.
    EXPECT_GT(windows.log.IndexOf(QStringLiteral("SetTrayIcon 128")),
              windows.log.IndexOf(QStringLiteral("StartTrayFlashing")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetStatusLabel [在线]")));
    const auto imsStage = peer.Received(QStringLiteral("ims"), MSG_RECONNECT);
    const auto webStage = peer.Received(QStringLiteral("web"), MSG_RECONNECT);
    ASSERT_FALSE(webStage.empty());
    EXPECT_LT(imsStage.front().t, webStage.front().t);
    EXPECT_EQ(imsStage.front().json.value("info").toString(), QStringLiteral("重连"));
    EXPECT_EQ(host->ReconnectingFlag(), 0);
}

// An IMS heartbeat answered with code 0 goes off line, and five periods later no re-registration
// stage has gone to IMS.
TEST_F(ConnectionHostTest, ImsHeartbeatRefusedGoesOffLineWithoutReRegistration) {
    SignIn();
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 0}});
    ASSERT_TRUE(WaitUntil([] { return Session().online.load() == 0; }));
    std::this_thread::sleep_for(5 * kHeartbeat);
    EXPECT_EQ(Got("ims", MSG_RECONNECT), 0u);
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetTrayIcon 144")));
    EXPECT_EQ(host->ReconnectingFlag(), 0);
}

// Re-registration fails at both servers; the box about it is still waiting for the agent when the
// program closes.
TEST_F(ConnectionHostTest, FailedReRegistrationBoxUpWhileTheProgramCloses) {
    SignIn();
    peer.Silent(QStringLiteral("ims"), MSG_RECONNECT);
    peer.Silent(QStringLiteral("web"), MSG_WEB_HEARTBEAT);
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("AskLater 连接服务器失败！||0"), 1, 30s));
    EXPECT_EQ(host->ReconnectingFlag(), 1) << "cleared only when the agent answered";
    ASSERT_EQ(windows.PendingBoxes(), 1u);
    // The stage's last send went an answer wait and a pause before the box.
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_RECONNECT,
                                     static_cast<size_t>(QuickTiming().watchdog.stage.attempts)));
    const size_t sentBefore = peer.Received().size();

    // Off line, the close asks nothing and sends no logout.
    host->OnClose(); // off line: no question, nothing sent
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(host->IsClosed());
    // The box answered after the close must not restart anything: the received count stays where
    // it was.
    EXPECT_TRUE(windows.AnswerPending(HostMessageBox::kAnswerOk)); // a late answer is harmless
    std::this_thread::sleep_for(3 * kHeartbeat);
    for (const auto& d : peer.Received())
        EXPECT_NE(d.json.value("type").toInt(), MSG_IMS_LOGOUT);
    EXPECT_EQ(peer.Received().size(), sentBefore);
}

// The same typing datagram twice shows once; a second sid shows its own text and becomes the last
// typing id.
TEST_F(ConnectionHostTest, TypingNoticesAndTheQueuedRequestAcknowledgedBeforeTheResend) {
    SignIn();
    const QJsonObject typing{{"type", 2}, {"sid", "t-1"}, {"vid", 1371234567890.0}, {"text", "你好吗"}};
    peer.SendJson(QStringLiteral("web"), typing);
    peer.SendJson(QStringLiteral("web"), typing);
    const QJsonObject second{{"type", 2}, {"sid", "t-2"}, {"vid", 1371234567890.0}, {"text", "在吗"}};
    peer.SendJson(QStringLiteral("web"), second);
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("ShowTyping 1371234567890 在吗")));
    EXPECT_EQ(windows.log.Count(QStringLiteral("ShowTyping 1371234567890 你好吗")), 1u);
    EXPECT_EQ(Session().Text(SessionText::LastTypingId), QStringLiteral("t-2"));

    // A chat line whose text has a quote; the scripted WEB server's handling of it lets the queue
    // empty, which the wait below needs.
    CResendQueue* queue = CResendQueue::GetInstance();
    queue->AddRequest(QStringLiteral("s-1"), RESEND_CHAT_LINE, QStringLiteral("1371234567890"),
                      QStringLiteral("嘰\"行"));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_CHAT_LINE, 1));
    // Once the program has taken the acknowledgement the line never goes again. A send the queue
    // decided before (a machine busy for longer than the resend interval) has gone out once a later
    // request has: the queue sends on one thread, in order.
    const auto sends = [&](const char* sid) {
        size_t n = 0;
        for (const PeerDatagram& d : peer.Received(QStringLiteral("web"), MSG_CHAT_LINE))
            n += d.json.value("sid").toString() == QLatin1String(sid);
        return n;
    };
    // The queue is empty only after the acknowledgement for s-1 was taken.
    ASSERT_TRUE(WaitUntil([&] { return queue->PendingCount() == 0; }));
    // A second request sent after the first one's acknowledgement; once it has gone out, any send
    // of s-1 the queue had already decided has gone out too.
    queue->AddRequest(QStringLiteral("s-2"), RESEND_CHAT_LINE, QStringLiteral("1371234567890"),
                      QStringLiteral("后一行"));
    ASSERT_TRUE(WaitUntil([&] { return sends("s-2") > 0; }));
    const size_t sendsWhenTaken = sends("s-1");
    const ResendTimings resend = QuickTiming().resend;
    // Long enough for a resend of s-1 to come due if the acknowledgement had been lost.
    std::this_thread::sleep_for(resend.resendAfter + 3 * resend.passInterval);
    EXPECT_EQ(sends("s-1"), sendsWhenTaken) << "sent again after the acknowledgement";
    // The first send of s-1 matches a packet built from the request and the session: organisation
    // 8, uid 1001, the nickname and agent 007.
    const PeerDatagram sent = peer.Received(QStringLiteral("web"), MSG_CHAT_LINE).front();
    const stMsgPacket expected = MakeVisitorRequestPacket(
        RESEND_CHAT_LINE, QStringLiteral("s-1"), QStringLiteral("1371234567890"), QStringLiteral("嘰\"行"), 8,
        1001, QStringLiteral("客服一"), QStringLiteral("007"), 0);
    EXPECT_EQ(sent.bytes, BuildMessageBytes(expected));
    EXPECT_FALSE(windows.log.Has(QStringLiteral("OnQueuedMessage 0x0004 1371234567890")));
}

TEST_F(ConnectionHostTest, DatagramsFromAThirdAddressAreIgnoredInEveryState) {
    Stranger stranger;
    const std::vector<QByteArray> foreign{
        R"({"type":100,"uid":66,"nickName":"x","webIp":"127.0.0.3","webPort":1,"dbName":"evil"})",
        R"({"type":7,"code":0})",
        R"({"type":106})",
        R"({"type":108,"code":0})",
        R"({"type":2,"sid":"f","vid":5,"text":"x"})",
        R"({"type":0,"code":0,"sid":"f0","vid":5,"state":0})",
    };
    // Waits until the client has read every foreign datagram, so the checks that follow see them
    // after they were dropped.
    const auto sendAll = [&] {
        const uint64_t before = Read();
        for (const QByteArray& d : foreign)
            stranger.Send(d, ClientPort());
        ASSERT_TRUE(WaitForRead(before, foreign.size()));
    };

    sendAll(); // before sign-in
    EXPECT_EQ(Session().uid.load(), 0);
    SignIn();
    sendAll(); // on line
    std::this_thread::sleep_for(100ms);
    // Neither the foreign sign-in answer nor the foreign forced logout or heartbeat answer reached
    // the session.
    EXPECT_EQ(Session().uid.load(), 1001);
    EXPECT_EQ(Session().online.load(), 1);
    EXPECT_EQ(host->ForcedLogoutFlag(), 0);
    EXPECT_EQ(host->ImsAnswer().dbName, org.Name());
    // A real IMS heartbeat refusal takes the session off line for the third round.
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 0}});
    ASSERT_TRUE(WaitUntil([] { return Session().online.load() == 0; }));
    sendAll(); // off line
    std::this_thread::sleep_for(100ms);
    for (const QString& call : windows.log.Calls()) {
        EXPECT_FALSE(call.startsWith(QLatin1String("ShowTyping"))) << call.toStdString();
        EXPECT_FALSE(call.startsWith(QLatin1String("OnVisitorEvent"))) << call.toStdString();
        EXPECT_FALSE(call.startsWith(QLatin1String("AskLater"))) << call.toStdString();
    }
    EXPECT_EQ(Session().uid.load(), 1001);
    EXPECT_EQ(Session().Text(SessionText::WebAddress), QStringLiteral("127.0.0.2"));
}

// The first forced-logout box is cancelled; choosing on line from the tray asks again at once and,
// with that answer, releases the lock, restarts and closes.
TEST_F(ConnectionHostTest, ForcedLogoutCancelledThenConfirmedFromTheTrayRestartsAfterTheLockIsFree) {
    SignIn();
    // The box raised by the forced logout will be answered with Cancel.
    windows.QueueAnswerLater(HostMessageBox::kAnswerCancel);
    peer.SendJson(QStringLiteral("ims"), {{"type", 106}});
    const QString question = QStringLiteral("你的账号在其他地方登陆,Velmora被迫下线！|Velmora提示|1");
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("AskLater ") + question));
    // The flag is set once the agent's answer is taken, which comes after the box was logged.
    ASSERT_TRUE(WaitUntil([&] { return host->ForcedLogoutFlag() == 1; }));
    EXPECT_EQ(Session().online.load(), 0);
    EXPECT_FALSE(support.log.Has(QStringLiteral("RestartProgram")));

    const size_t reconnects = Got("ims", MSG_RECONNECT);
    // With the forced-logout flag set, no re-registration goes out.
    host->OnMenuOnline(); // asks again instead of going on line
    EXPECT_TRUE(windows.log.Has(QStringLiteral("AskNow ") + question));
    EXPECT_EQ(Got("ims", MSG_RECONNECT), reconnects);
    const int release = support.log.IndexOf(QStringLiteral("ReleaseLockFile"));
    ASSERT_GE(release, 0);
    // The restart comes right after the release, so the new instance finds the lock free, as the
    // recorded start confirms.
    EXPECT_EQ(support.log.IndexOf(QStringLiteral("RestartProgram")), release + 1);
    // The new instance finds the lock file free.
    EXPECT_EQ(Starts(), std::vector<QString>{QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() +
                                             QStringLiteral(" lock=0")});
    EXPECT_TRUE(windows.log.Has(QStringLiteral("RemoveTrayIcon")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("HideMainWindow")));
    ASSERT_TRUE(windows.log.Has(QStringLiteral("PostClose")));
    // Off line after the forced logout, so the close neither asks nor signs out.
    host->OnClose(); // what the posted close does: off line, no question and no logout
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_FALSE(windows.log.Has(QStringLiteral("AskNow 您确定要退出Velmora吗？|提示|49")));
    EXPECT_EQ(Got("ims", MSG_IMS_LOGOUT) + Got("web", MSG_WEB_LOGOUT), 0u);
}

TEST_F(ConnectionHostTest, ForcedLogoutConfirmedAtOnceClosesWithoutLogout) {
    SignIn();
    // The forced-logout box is answered OK, which posts the close directly.
    windows.QueueAnswerLater(HostMessageBox::kAnswerOk);
    peer.SendJson(QStringLiteral("ims"), {{"type", 106}});
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("PostClose")));
    EXPECT_EQ(support.log.IndexOf(QStringLiteral("RestartProgram")),
              support.log.IndexOf(QStringLiteral("ReleaseLockFile")) + 1);
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_TRUE(Starts().front().endsWith(QLatin1String(" lock=0"))) << Starts().front().toStdString();
    host->OnClose();
    EXPECT_TRUE(host->IsClosed());
    EXPECT_EQ(Got("ims", MSG_IMS_LOGOUT) + Got("web", MSG_WEB_LOGOUT), 0u);
}

// The first close is cancelled at the question and stays on line; the second goes through and
// signs out three times to each server.
TEST_F(ConnectionHostTest, CloseOnLineSignsOutThreeTimesToEachServer) {
    SignIn();
    // Answers the close question at once with Cancel.
    windows.QueueAnswerNow(HostMessageBox::kAnswerCancel);
    host->OnClose();
    EXPECT_TRUE(windows.log.Has(QStringLiteral("AskNow 您确定要退出Velmora吗？|提示|49")));
    EXPECT_FALSE(host->IsClosed());
    EXPECT_EQ(Session().online.load(), 1);

    host->OnClose();
    EXPECT_TRUE(host->IsClosed());
    EXPECT_TRUE(windows.log.Has(QStringLiteral("RemoveTrayIcon")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(support.log.Has(QStringLiteral("ReleaseLockFile")));
    // The close released the lock file, so a later start would find it free.
    EXPECT_EQ(AccountLock::Probe(lockFile), AccountLock::kFree);
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, 3));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, 3));
    // Each server's three logouts are at least 9 ms apart and byte for byte the same.
    for (const auto& [server, type] : {std::pair{"ims", 101}, std::pair{"web", 7}}) {
        const auto sends = peer.Received(QString::fromLatin1(server), type);
        ASSERT_EQ(sends.size(), 3u) << server;
        for (size_t i = 1; i < sends.size(); ++i) {
            EXPECT_GE(sends[i].t - sends[i - 1].t, 0.009) << server;
            EXPECT_EQ(sends[i].bytes, sends[0].bytes);
        }
    }
    const QJsonObject logout = peer.Received(QStringLiteral("ims"), MSG_IMS_LOGOUT).front().json;
    EXPECT_EQ(logout.value("uid").toInt(), 1001);
    EXPECT_EQ(logout.value("jopnumber").toString(), QStringLiteral("007"));
    const QJsonObject webLogout = peer.Received(QStringLiteral("web"), MSG_WEB_LOGOUT).front().json;
    EXPECT_EQ(webLogout.value("info").toString(), QStringLiteral("退出WEB登录"));

    // Nothing after the close: no heartbeat, and every service is gone for good.
    const size_t after = peer.Received().size();
    std::this_thread::sleep_for(3 * kHeartbeat);
    EXPECT_EQ(peer.Received().size(), after);
    // The services are released by the close, so their instances are null.
    EXPECT_EQ(CNetCtr::GetInstance(), nullptr);
    EXPECT_EQ(CUdpEndpoint::GetInstance(), nullptr);
}

// A decided close skips the question but still signs out; a second decided close adds no logout.
TEST_F(ConnectionHostTest, ADecidedCloseSignsOutWithoutTheQuestion) {
    SignIn();
    host->OnClose(CConnectionHost::CloseKind::Decided);
    EXPECT_FALSE(windows.log.Has(QStringLiteral("AskNow 您确定要退出Velmora吗？|提示|49")));
    EXPECT_TRUE(host->IsClosed());
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(support.log.Has(QStringLiteral("ReleaseLockFile")));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, 3));
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, 3));
    host->OnClose(CConnectionHost::CloseKind::Decided); // a second one changes nothing
    std::this_thread::sleep_for(3 * kHeartbeat);
    EXPECT_EQ(Got("ims", MSG_IMS_LOGOUT), 3u);
    EXPECT_EQ(Got("web", MSG_WEB_LOGOUT), 3u);
}

// The close command from the sign-in window, before any sign-in: no question and nothing sent.
TEST_F(ConnectionHostTest, CloseOffLineSendsNothingAndJoinsEveryThread) {
    host->OnLoginCommand(CConnectionHost::kCloseProgram);
    EXPECT_TRUE(host->IsClosed());
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetConnectingStatus 5")));
    EXPECT_FALSE(windows.log.Has(QStringLiteral("AskNow 您确定要退出Velmora吗？|提示|49")));
    EXPECT_TRUE(peer.Received().empty());
    // The close released the services: a late call finds none.
    EXPECT_EQ(CUdpEndpoint::GetInstance(), nullptr);
    EXPECT_EQ(CLoginCtr::GetInstance(), nullptr);
    EXPECT_EQ(CNetCtr::GetInstance(), nullptr);
    EXPECT_EQ(CResendQueue::GetInstance(), nullptr);
    // Every thread the host started is joined: within 2 s the count is back to its value before
    // the host existed.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, 2s))
        << ThreadCount() << " threads, " << threadsBefore << " before the host started";
}

// On line, away sends the state message to WEB; off line, on line re-registers instead of sending
// a state.
TEST_F(ConnectionHostTest, PresenceOnLineSendsTheStateAndOffLineReRegistersInstead) {
    SignIn();
    host->OnMenuAway();
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_AGENT_STATE, 1));
    const QJsonObject state = peer.Received(QStringLiteral("web"), MSG_AGENT_STATE).front().json;
    EXPECT_EQ(state.value("state").toInt(), 1);
    EXPECT_EQ(state.value("info").toString(), QStringLiteral("客服状态"));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetTrayIcon 143")));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetStatusLabel [离开]")));

    // A heartbeat answer with code 0 takes the session off line.
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 0}});
    ASSERT_TRUE(WaitUntil([] { return Session().online.load() == 0; }));
    // Later heartbeats answered with code 1, so the session does not go off line again after the
    // re-registration.
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 1}});
    host->OnMenuOnline();
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_RECONNECT, 1));
    ASSERT_TRUE(WaitUntil([] { return Session().online.load() == 1; }));
    EXPECT_EQ(Got("web", MSG_AGENT_STATE), 1u) << "no state message while off line";
    // Once back on line through re-registration, presence reads 0.
    EXPECT_EQ(Session().presence.load(), 0);
}

TEST_F(ConnectionHostTest, ReRegistrationThatCouldNotStartLeavesTheNextOneFree) {
    SignIn();
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 0}});
    ASSERT_TRUE(WaitUntil([] { return Session().online.load() == 0; }));
    peer.Reply(QStringLiteral("ims"), MSG_IMS_HEARTBEAT, {{"type", 108}, {"code", 1}});

    // With this thread starter the re-registration is refused; the flag must drop back to 0 so the
    // next request is not blocked.
    CNetCtr::GetInstance()->SetThreadStarterForTesting(FailingThreadStarter(0));
    host->OnMenuOnline(); // refused: no stage thread could be had
    EXPECT_EQ(host->ReconnectingFlag(), 0);
    EXPECT_FALSE(windows.log.Has(QStringLiteral("StartTrayFlashing")));

    // With the starter cleared, the next request re-registers and ends with the flag at 0.
    CNetCtr::GetInstance()->SetThreadStarterForTesting(nullptr);
    host->OnMenuOnline();
    ASSERT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_RECONNECT, 1));
    ASSERT_TRUE(WaitUntil([this] { return Session().online.load() == 1 && host->ReconnectingFlag() == 0; }));
}

// An empty file where the agent's history store belongs: the sign-in reports it, waits for OK,
// then goes on without touching the file.
TEST_F(ConnectionHostTest, UnusableHistoryFileIsReportedAndTheSignInGoesOnAfterOk) {
    ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("Users/1001"))));
    const QString store = folder.File(QStringLiteral("Users/1001/UserData.mdb"));
    WriteAll(store, QByteArray());
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("AskLater HaccessCtr 初始化错误||0")));
    // 50 ms with the box unanswered; the activation must not have come meanwhile.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(windows.log.Has(QStringLiteral("ActivateMainWindow"))) << "went on before the agent's OK";
    ASSERT_TRUE(windows.AnswerPending(HostMessageBox::kAnswerOk));
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("ActivateMainWindow")));
    EXPECT_EQ(Session().online.load(), 1);
    EXPECT_EQ(QFileInfo(store).size(), 0) << "the refused file stays as it was";
}

TEST_F(ConnectionHostTest, LinesTheStoreLosesAreShownAndTheAgentIsToldWithoutWaiting) {
    SignIn();
    // Opening a file that is not there returns 0; the chat lines that follow have no store to go
    // to.
    ASSERT_EQ(HaccessCtr::GetInstance()->Open(folder.File(QStringLiteral("Users/none.mdb"))),
              0); // no store now
    // Three lines that cannot be stored: each is still shown, and the failure message appears
    // once, not once per line.
    for (const char* sid : {"s-1", "s-2", "s-3"})
        peer.SendJson(QStringLiteral("web"), {{"type", 8}, {"sid", sid}, {"vid", 77}, {"text", "在吗"}});
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("OnVisitorEvent 0x0002 77"), 3));
    EXPECT_EQ(windows.log.Count(QStringLiteral("ShowMessageLater 本地记录保存失败，请检查磁盘空间||0")), 1u);
}

// Lines the full store still owes at the close get one last attempt, and the log names each.
TEST_F(ConnectionHostTest, TheCloseNamesInTheLogTheLinesTheStoreStillOwes) {
    // The log folder and the log's Init come first so the close has a file to write to.
    ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("Log"))));
    CLogFile::GetInstance()->Init();
    SignIn();
    RawDb full(folder.File(QStringLiteral("Users/1001/UserData.mdb")));
    // The trigger aborts every insert into chat, so each line the WEB server sends stays owed.
    full.Run("CREATE TRIGGER full_chat BEFORE INSERT ON chat BEGIN SELECT RAISE(ABORT, 'full'); END");
    for (const char* sid : {"s-1", "s-2"})
        peer.SendJson(QStringLiteral("web"), {{"type", 8}, {"sid", sid}, {"vid", 77}, {"text", "在吗"}});
    ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("OnVisitorEvent 0x0002 77"), 2));
    host->OnClose(CConnectionHost::CloseKind::Decided);
    const QString log = AnsiToWide(ReadAll(folder.File(QStringLiteral("Log/Log.txt"))));
    // Two lines owed, two log entries naming visitor 77; the table is still empty.
    EXPECT_EQ(log.count(QStringLiteral("退出时本地记录仍未保存: chat vid=77 ")), 2) << log.toStdString();
    EXPECT_EQ(full.Column("SELECT count(*) FROM chat"), QStringList{"0"});
}

TEST_F(ConnectionHostTest, AnOverLongRememberedFieldFailsTheSignInAtOnce) {
    // A value far longer than the fields allow, as if read from the remembered sign-in.
    windows.fields.agentNumber = QString(1000, u'9'); // as read from xml/login.xml
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    // Told before the command returned: nothing is left to wait for.
    EXPECT_TRUE(windows.log.Has(QStringLiteral("SetConnectingStatus 8")));
    EXPECT_FALSE(CLoginCtr::GetInstance()->IsRunning());
    EXPECT_FALSE(host->IsSignedIn());
    EXPECT_EQ(Got("ims", MSG_AGENT_LOGIN), 0u);
    // The agent cancels from the connecting window and signs in with values that fit.
    host->OnLoginCommand(CConnectionHost::kCancelSignIn);
    windows.fields.agentNumber = QStringLiteral("007");
    SignIn();
}

namespace {

// True when no recorded call begins with the prefix.
bool NoCallStartsWith(const CallLog& log, const char* prefix) {
    for (const QString& call : log.Calls())
        if (call.startsWith(QLatin1String(prefix)))
            return false;
    return true;
}

// A close in the sign-in's last steps, the session not yet on line: the servers that accepted the
// sign-in get their logouts, the others nothing, and the question is never asked.
struct LastStepCase {
    // Names the case in test output through PrintTo.
    const char* point;
    // When false the IMS server answers with a refusal instead of the fixture's acceptance.
    bool imsAccepts; // else it refuses
    // When true, a WEB acceptance is sent from the WEB address before the close.
    bool webAnswers;
    CConnectionHost::CloseKind close;
    // Logouts each server must receive: 3 after an acceptance from it, 0 otherwise.
    size_t imsLogouts;
    size_t webLogouts;
};

// A table of cases for the host, each named by the point it tests.
template <typename Case>
class HostCaseTable : public ConnectionHostTest, public ::testing::WithParamInterface<Case> {};

// Found by googletest through argument-dependent lookup for any case type with a point member, so
// each parameterised case prints by its point rather than as raw bytes.
template <typename Case>
requires requires(const Case& c) {
    c.point;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.point;
}

using CloseInTheSignInsLastSteps = HostCaseTable<LastStepCase>;

} // namespace

TEST_P(CloseInTheSignInsLastSteps, SignsOutFromTheServersThatAnswered) {
    const LastStepCase& c = GetParam();
    // A refusal code instead of the fixture's acceptance.
    if (!c.imsAccepts)
        peer.Reply(QStringLiteral("ims"), MSG_AGENT_LOGIN, {{"type", 100}, {"uid", 0}, {"info", "0x0002"}});
    peer.Silent(QStringLiteral("web"), MSG_AGENT_LOGIN);
    // A stage looks at an answer only when its wait ends: long here, so the close comes first.
    RegistrationTiming slowStage;
    // A 20 s answer wait keeps the stage from acting on the answers before the close, so the close
    // meets the sign-in between its steps.
    slowStage.answerWait = 20s;
    CLoginCtr* login = CLoginCtr::GetInstance();
    login->SetTiming(slowStage);
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    // Any answer counts, a refusal included; the close must come after IMS answered.
    ASSERT_TRUE(WaitUntil([&] { return login->ImsAnswered() != 0; }, 10s));
    if (c.webAnswers) { // the WEB server's acceptance, taken in any state from its address
        // The acceptance comes from the WEB host's address, so it is taken even though the session
        // is not on line.
        Stranger(FakeServers::WebHost().toLatin1().constData()).Send(R"({"type":7,"code":0})", ClientPort());
        ASSERT_TRUE(WaitUntil([&] { return login->WebAnswered() != 0; }, 10s));
    }

    // Not yet on line, so even an ask-first close asks nothing.
    host->OnClose(c.close);
    EXPECT_TRUE(host->IsClosed());
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(NoCallStartsWith(windows.log, "AskNow"));
    EXPECT_FALSE(windows.log.Has(QStringLiteral("ShowMainWindow")));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, c.imsLogouts));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, c.webLogouts));
    // Sent on the closing thread, before the close returned: none more comes.
    EXPECT_FALSE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, c.imsLogouts + 1, 200ms));
    EXPECT_FALSE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, c.webLogouts + 1, 200ms));
}

// IMS accepted and WEB silent: only IMS gets logouts, even for an ask-first close. Both answered:
// both get them. IMS refused: neither does.
INSTANTIATE_TEST_SUITE_P(Points, CloseInTheSignInsLastSteps,
                         ::testing::Values(LastStepCase{"the IMS answer, WEB silent", true, false,
                                                        CConnectionHost::CloseKind::AskFirst, 3, 0},
                                           LastStepCase{"the WEB answer", true, true,
                                                        CConnectionHost::CloseKind::Decided, 3, 3},
                                           LastStepCase{"an IMS refusal", false, false,
                                                        CConnectionHost::CloseKind::Decided, 0, 0}));

// The store's open (long on a large store) runs between the main window's showing and the services'
// start; a close that comes meanwhile signs out, and the session never goes on line.
TEST_F(ConnectionHostTest, ACloseWhileTheStoreOpensSignsOutAndNeverGoesOnLine) {
    // Set from the window thread when the main window is shown.
    CancelEvent shown;
    // Holds the sign-in inside the main window's showing until the close has started, or 10 s
    // pass, so the store's open begins only after the close.
    windows.onShowMainWindow = [&] {
        shown.Set();
        // The sign-on thread goes on to the store's open once the close has begun.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!host->IsClosed() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    ASSERT_TRUE(shown.WaitFor(10s));
    // Not on line yet at the main window's showing.
    EXPECT_EQ(Session().online.load(), 0);

    host->OnClose(CConnectionHost::CloseKind::Decided);
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, 3));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, 3));
    EXPECT_TRUE(windows.log.Has(QStringLiteral("RemoveTrayIcon")));
    // Nothing after the open: no lock, not on line, no completion.
    EXPECT_FALSE(support.log.Has(QStringLiteral("HoldLockFile ") + lockFile));
    EXPECT_TRUE(NoCallStartsWith(windows.log, "SetAgentToolTip"));
    EXPECT_FALSE(windows.log.Has(QStringLiteral("ActivateMainWindow")));
    EXPECT_EQ(Session().online.load(), 0);
    EXPECT_FALSE(host->IsSignedIn());
}

namespace {

// A close while the sign-in's completion waits for an organisation database that never answers.
struct SilentDatabaseCase {
    // Names the case in test output through PrintTo.
    const char* point;
    // Which way the database stays silent: it accepts the connection only, or signs in and then
    // answers no query.
    SilentDatabase::Kind server;
    CConnectionHost::CloseKind close;
};

class CloseWhileTheDatabaseNeverAnswers : public HostCaseTable<SilentDatabaseCase> {
protected:
    // Started before the host's threads, as the scripted servers are: forked from fewer threads.
    SilentDatabase database{GetParam().server};
};

} // namespace

// The completion waits on a database that never answers; the close must still finish within 2 s,
// sign out, and close the local store, leaving the driver's call running on its own thread.
TEST_P(CloseWhileTheDatabaseNeverAnswers, SignsOutAtOnceAndLeavesTheDriverItsThread) {
    const SilentDatabaseCase& c = GetParam();
    ASSERT_TRUE(database.Started());
    // FreeTDS so the completion talks to the silent server instead of the SQLite organisation
    // database.
    WriteAll(folder.File(QStringLiteral("ini/System.ini")), "[platform]\r\nodbcdriver=FreeTDS\r\n");
    QJsonObject answer = ImsAnswer(QStringLiteral("org"));
    // Points the IMS answer's database server at the silent one.
    answer[QStringLiteral("dbServer")] = database.Server();
    peer.Reply(QStringLiteral("ims"), MSG_AGENT_LOGIN, answer);
    host->OnLoginCommand(CConnectionHost::kStartSignIn);
    // The client is blocked in the driver, either connecting or in the left-message query.
    ASSERT_TRUE(database.WaitUntilAClientWaits(20s));
    EXPECT_EQ(Session().online.load(), 1);

    QElapsedTimer closing;
    closing.start();
    host->OnClose(c.close);
    // 2000 ms bounds the close; waiting on the driver would exceed it.
    EXPECT_LT(closing.elapsed(), 2000) << "the close waited for the database";
    EXPECT_TRUE(host->IsClosed());
    // The question comes only with an ask-first close; the recorder answers it.
    EXPECT_EQ(windows.log.Has(QStringLiteral("AskNow 您确定要退出Velmora吗？|提示|49")),
              c.close == CConnectionHost::CloseKind::AskFirst);
    EXPECT_TRUE(windows.log.Has(QStringLiteral("EndMainDialog")));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("ims"), MSG_IMS_LOGOUT, 3));
    EXPECT_TRUE(peer.WaitForReceived(QStringLiteral("web"), MSG_WEB_LOGOUT, 3));
    EXPECT_EQ(HaccessCtr::GetInstance(), nullptr) << "the local store was closed";
    EXPECT_FALSE(windows.log.Has(QStringLiteral("ActivateMainWindow")));
    EXPECT_GE(RunningDatabaseCalls(), 1) << "the driver's call is still waiting, on its own thread";

    // The server goes: the driver returns, and the thread ends on what it shares.
    database.Close();
    EXPECT_TRUE(WaitUntil([] { return RunningDatabaseCalls() == 0; }, 30s));
}

// Connect-only silence with a decided and with a confirmed close, and query silence after the
// database sign-in with a decided close.
INSTANTIATE_TEST_SUITE_P(
    Servers, CloseWhileTheDatabaseNeverAnswers,
    ::testing::Values(SilentDatabaseCase{"connect, decided close", SilentDatabase::Kind::AcceptsOnly,
                                         CConnectionHost::CloseKind::Decided},
                      SilentDatabaseCase{"connect, confirmed close", SilentDatabase::Kind::AcceptsOnly,
                                         CConnectionHost::CloseKind::AskFirst},
                      SilentDatabaseCase{"left-message query, decided close",
                                         SilentDatabase::Kind::SignsInThenSilent,
                                         CConnectionHost::CloseKind::Decided}));
