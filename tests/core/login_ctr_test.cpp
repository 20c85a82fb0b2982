#include "app/LoginCtr.h"
#include "app/MacAddress.h"
#include "app/MessageSet.h"
#include "platform/AnsiCodec.h"

#include "TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::CodeRecorder;
using velmora::test::FakeServers;
using velmora::test::PeerDatagram;
using velmora::test::WaitUntil;

namespace {

RegistrationTiming Timing(std::chrono::milliseconds answerWait, std::chrono::milliseconds retryPause) {
    RegistrationTiming t;
    t.answerWait = answerWait;
    t.retryPause = retryPause;
    return t;
}

// The answer wait where a case counts on the answer to the first send: a busy machine may bring it
// later than the short wait the other cases run out quickly.
constexpr std::chrono::milliseconds kAnswerAwaited{1000};

QJsonObject ImsAnswer(int uid, const QString& info, int webPort) {
    return {{"type", 100}, {"uid", uid}, {"info", info}, {"webIp", "127.0.0.2"}, {"webPort", webPort}};
}

// A sign-on controller sending on its own endpoint to the scripted servers; the endpoint's callback
// plays the main window's datagram dispatcher for the sign-in answers.
class LoginCtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Started());
        endpoint.SetCallback([this](const char* text, const UdpSender&) { Dispatch(text); });
        endpoint.Start();
        ctr.SetTiming(Timing(100ms, 50ms));
        ctr.SetCallback([this](const LoginResult& r) { results.Add(r.code); });
    }
    // No dispatch into a controller that is going away.
    void TearDown() override { endpoint.Stop(); }

    void Dispatch(const char* text) {
        Json::Value root;
        if (!ParseJsonObject(QByteArray(text), root))
            return;
        const int type = JsonInt(root, "type");
        if (type == MSG_IMS_LOGIN_ANSWER)
            ctr.SetWebServer(WideToAnsi(JsonText(root, "webIp")), JsonInt(root, "uid"),
                             JsonText(root, "info"), JsonInt(root, "webPort"));
        else if (type == MSG_WEB_LOGOUT && JsonInt(root, "code") == 0)
            ctr.SetWebAnswered();
    }

    // Starts a run and waits until it has ended; the report comes before the run counts as ended.
    void RunToEnd(const QByteArray& request = LoginRequest(QStringLiteral("007")),
                  const QByteArray& host = "127.0.0.1") {
        ctr.StartLogin(request, host, peer.ImsPort());
        ASSERT_TRUE(WaitUntil([&] { return !ctr.IsRunning(); }, 30s));
    }

    static QByteArray LoginRequest(const QString& agent) {
        return BuildMessageBytes(MakeAgentLoginPacket(QStringLiteral("8"), agent, QStringLiteral("pw"),
                                                      QStringLiteral("001A-2B3C-4D5E"), QString(), 3));
    }

    size_t Sends(const QString& server) { return peer.Received(server, MSG_AGENT_LOGIN).size(); }
    // The sends of a run that has ended: its last went an answer wait and a pause before the end, and
    // nothing has made the peer read it yet.
    size_t SendsOnceArrived(const QString& server, size_t expected) {
        return peer.CountOnceArrived(server, MSG_AGENT_LOGIN, expected);
    }

    FakeServers peer{true};
    CodeRecorder results;
    CUdpEndpoint endpoint;
    CLoginCtr ctr{&endpoint.Socket()};
};

} // namespace

TEST_F(LoginCtrTest, AcceptedSignInGoesToImsThenToTheNamedWebServer) {
    const QByteArray request = LoginRequest(QStringLiteral("007"));
    RunToEnd(request, "localhost");
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0000"});

    const auto ims = peer.Received("ims", MSG_AGENT_LOGIN);
    const auto web = peer.Received("web", MSG_AGENT_LOGIN);
    ASSERT_FALSE(ims.empty());
    ASSERT_FALSE(web.empty());
    EXPECT_EQ(ims.front().bytes, request);
    EXPECT_EQ(web.front().bytes, request);
    EXPECT_LT(ims.back().t, web.front().t) << "the WEB server only hears from us after the IMS answer";
    EXPECT_EQ(ctr.ImsAddress(), QByteArray("127.0.0.1"));
    EXPECT_EQ(ctr.WebAddress(), QByteArray("127.0.0.2"));
    EXPECT_EQ(ctr.WebPort(), peer.WebPort());
    EXPECT_EQ(ctr.Uid(), 1001);
    EXPECT_EQ(ctr.ImsAnswered(), 1);
    EXPECT_EQ(ctr.WebAnswered(), 1);
}

TEST_F(LoginCtrTest, ImsRefusalsEndTheRunWithTheirCode) {
    struct Case {
        const char* info;
        const char* result;
        size_t imsSends;
    };
    const Case cases[] = {
        {"0x0002", "0x0001", 1},
        {"0x0004", "0x0004", 1},
        {"0x0005", "0x0005", 1},
        {"0x0009", "0x00021", 5}, // an unknown refusal counts as no answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        results.Clear();
        // A refusal ends the run at its first send only when it comes within the answer wait.
        ctr.SetTiming(Timing(c.imsSends == 1 ? kAnswerAwaited : 100ms, 50ms));
        const size_t before = Sends("ims");
        peer.Reply("ims", MSG_AGENT_LOGIN, ImsAnswer(0, QString::fromLatin1(c.info), peer.WebPort()));
        RunToEnd();
        EXPECT_EQ(results.Codes(), std::vector<QString>{QString::fromLatin1(c.result)});
        EXPECT_EQ(SendsOnceArrived("ims", before + c.imsSends) - before, c.imsSends);
        EXPECT_EQ(ctr.Uid(), 0);
    }
    EXPECT_EQ(Sends("web"), 0u);
}

TEST_F(LoginCtrTest, SilentServersGiveUpAfterFiveSends) {
    peer.Silent("web", MSG_AGENT_LOGIN);
    ctr.SetTiming(Timing(kAnswerAwaited, 50ms)); // the IMS answer to the one send counts
    RunToEnd();
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x00022"});
    EXPECT_EQ(Sends("ims"), 1u);
    EXPECT_EQ(SendsOnceArrived("web", 5), 5u);

    // A new run may start once the last one ended; a second start while it goes changes nothing.
    ctr.SetTiming(Timing(100ms, 50ms));
    results.Clear();
    peer.Silent("ims", MSG_AGENT_LOGIN);
    const QByteArray first = LoginRequest(QStringLiteral("first"));
    ctr.StartLogin(first, "127.0.0.1", peer.ImsPort());
    ASSERT_TRUE(peer.WaitForReceived("ims", MSG_AGENT_LOGIN, 2));
    ctr.StartLogin(LoginRequest(QStringLiteral("second")), "127.0.0.1", peer.ImsPort());
    ASSERT_TRUE(WaitUntil([&] { return !ctr.IsRunning(); }, 10s));
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x00021"});
    ASSERT_EQ(SendsOnceArrived("ims", 6), 6u);
    const auto ims = peer.Received("ims", MSG_AGENT_LOGIN);
    for (size_t i = 1; i < ims.size(); ++i)
        EXPECT_EQ(ims[i].bytes, first);
    EXPECT_EQ(Sends("web"), 5u);
}

TEST_F(LoginCtrTest, UnresolvableHostRunsOutOfAttempts) {
    RunToEnd(LoginRequest(QStringLiteral("007")), "no-such-host.invalid");
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x00021"});
    EXPECT_TRUE(ctr.ImsAddress().isEmpty());
    EXPECT_EQ(Sends("ims"), 0u);
}

TEST_F(LoginCtrTest, AnswerDuringThePauseIsSeenAfterTheNextSend) {
    ctr.SetTiming(Timing(50ms, 1500ms));
    peer.Silent("ims", MSG_AGENT_LOGIN);
    ctr.StartLogin(LoginRequest(QStringLiteral("007")), "127.0.0.1", peer.ImsPort());
    ASSERT_TRUE(peer.WaitForReceived("ims", MSG_AGENT_LOGIN, 1));
    std::this_thread::sleep_for(300ms); // well inside the pause that follows the 50 ms wait
    peer.SendJson("ims", ImsAnswer(1001, "0x0000", peer.WebPort()));
    ASSERT_TRUE(WaitUntil([&] { return ctr.ImsAnswered() == 1; }));
    EXPECT_EQ(Sends("web"), 0u) << "the answer is not looked at during the pause";

    ASSERT_TRUE(WaitUntil([&] { return !ctr.IsRunning(); }, 10s));
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0000"});
    const auto ims = peer.Received("ims", MSG_AGENT_LOGIN);
    ASSERT_EQ(ims.size(), 2u);
    EXPECT_LT(ims[1].t, peer.Received("web", MSG_AGENT_LOGIN).front().t);
}

TEST_F(LoginCtrTest, CancelReportsOnceWithinOneWaitInEitherStage) {
    // The cancel comes right after a send: only an interruptible wait ends well before its time.
    // The IMS stage must get through its 1000 ms wait when the WEB stage is the one cancelled.
    struct Case {
        const char* silent;
        std::chrono::milliseconds answerWait;
    };
    for (const Case& c : {Case{"web", 1000ms}, Case{"ims", 20s}}) {
        const QString server = QString::fromLatin1(c.silent);
        SCOPED_TRACE(c.silent);
        results.Clear();
        ctr.SetTiming(Timing(c.answerWait, 50ms));
        peer.Silent(server, MSG_AGENT_LOGIN);
        const size_t before = Sends(server);
        ctr.StartLogin(LoginRequest(QStringLiteral("007")), "127.0.0.1", peer.ImsPort());
        ASSERT_TRUE(peer.WaitForReceived(server, MSG_AGENT_LOGIN, before + 1));
        const auto start = std::chrono::steady_clock::now();
        ctr.Cancel();
        ASSERT_TRUE(WaitUntil([&] { return !ctr.IsRunning(); }, 2s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0003"});
        EXPECT_EQ(Sends(server), before + 1);
    }
}

TEST_F(LoginCtrTest, ARequestLongerThanADatagramFailsAtOnceAndSendsNothing) {
    ctr.StartLogin(QByteArray(CLoginCtr::kMaxRequest + 1, 'x'), "127.0.0.1", peer.ImsPort());
    EXPECT_FALSE(ctr.IsRunning());
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0006"}); // reported before the call returned
    // The next run is not held up by it.
    RunToEnd();
    EXPECT_EQ(results.Codes(), (std::vector<QString>{"0x0006", "0x0000"}));
    EXPECT_EQ(Sends("ims"), 1u);
}

TEST_F(LoginCtrTest, RunsThatCannotStartReportNothing) {
    ctr.SetThreadStarterForTesting(velmora::test::FailingThreadStarter(0));
    ctr.StartLogin(LoginRequest(QStringLiteral("007")), "127.0.0.1", peer.ImsPort());
    EXPECT_FALSE(ctr.IsRunning());

    // The IMS stage runs and is answered, but the WEB stage cannot start.
    ctr.SetThreadStarterForTesting(velmora::test::FailingThreadStarter(1));
    RunToEnd();
    EXPECT_EQ(ctr.Uid(), 1001);
    EXPECT_EQ(Sends("ims"), 1u);
    EXPECT_EQ(Sends("web"), 0u);
    EXPECT_TRUE(results.Codes().empty());

    ctr.SetThreadStarterForTesting({});
    RunToEnd();
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0000"});
}

TEST(LoginCtr, ProcessWideInstanceReleasesPromptly) {
    CLoginCtr* ctr = CLoginCtr::GetInstance();
    EXPECT_EQ(ctr, CLoginCtr::GetInstance());
    ctr->StartLogin("{}\n", "127.0.0.1", 9); // the default timing: a 1000 ms wait is under way
    EXPECT_TRUE(ctr->IsRunning());
    const auto start = std::chrono::steady_clock::now();
    CLoginCtr::ReleaseInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(GetHostIp, Forms) {
    EXPECT_EQ(GetHostIp("127.0.0.2"), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(GetHostIp("localhost"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(GetHostIp(QByteArray()), QString());
    EXPECT_EQ(GetHostIp("no-such-host.invalid"), QString());
}

TEST(MacAddress, LastUsableAdapterWins) {
    const NetAdapter loopback{"lo", QByteArray(6, '\0'), true};
    const NetAdapter eth{"eth0", QByteArray("\x00\x1a\x2b\x3c\x4d\x5e", 6)};
    const NetAdapter zero{"dummy0", QByteArray(6, '\0')};
    const NetAdapter shortAddress{"tun0", QByteArray("\x01\x02", 2)};
    const NetAdapter wlan{"wlan0", QByteArray("\xa0\xb1\xc2\xd3\xe4\xf5", 6)};
    struct Case {
        std::vector<NetAdapter> adapters;
        QString expected;
    };
    const Case cases[] = {
        {{}, QString()},
        {{loopback, zero, shortAddress}, QString()},
        {{eth, loopback, zero}, QStringLiteral("001A-2B3C-4D5E")},
        {{eth, wlan, zero, shortAddress}, QStringLiteral("A0B1-C2D3-E4F5")},
    };
    for (const Case& c : cases) {
        CMacAddress mac([&](std::vector<NetAdapter>& out) {
            out = c.adapters;
            return true;
        });
        EXPECT_EQ(mac.GetMacAddress(), c.expected);
        EXPECT_EQ(mac.Text(), c.expected);
    }

    // A failed enumeration leaves the text as it was.
    bool fail = false;
    CMacAddress mac([&](std::vector<NetAdapter>& out) {
        out = {eth};
        return !fail;
    });
    EXPECT_EQ(mac.GetMacAddress(), QStringLiteral("001A-2B3C-4D5E"));
    fail = true;
    EXPECT_EQ(mac.GetMacAddress(), QStringLiteral("001A-2B3C-4D5E"));
}

TEST(MacAddress, SystemAdaptersGiveTheWireFormOrNothing) {
    std::vector<NetAdapter> adapters;
    ASSERT_TRUE(ListSystemAdapters(adapters));
    const QString text = CMacAddress().GetMacAddress();
    EXPECT_TRUE(
        text.isEmpty() ||
        QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$")).match(text).hasMatch())
        << text.toStdString();
}
