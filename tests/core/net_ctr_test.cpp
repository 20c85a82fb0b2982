#include "app/MessageSet.h"
#include "app/NetCtr.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::CodeRecorder;
using velmora::test::FailingThreadStarter;
using velmora::test::FakeServers;
using velmora::test::WaitUntil;

namespace {

const QStringList kHeartbeatNotices{"0x0001", "0x0002"};

// A watchdog sending on its own endpoint to the scripted servers; the endpoint's callback plays the
// main window's datagram dispatcher for the re-registration answers. The tick counter is the test's.
class NetCtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Started());
        endpoint.SetCallback([this](const char* text, const UdpSender&) { Dispatch(*target.load(), text); });
        endpoint.Start();
        Prepare(ctr);
    }
    void TearDown() override { endpoint.Stop(); }

    // `answerWait`: short where a silent server runs a stage out; long where a case counts on the answer
    // to the first send, which a busy machine may bring later than a short wait.
    static WatchdogTiming Timing(std::chrono::milliseconds answerWait = 100ms) {
        WatchdogTiming timing;
        timing.heartbeatPeriod = 20ms;
        timing.stage.answerWait = answerWait;
        timing.stage.retryPause = 50ms;
        return timing;
    }

    void Prepare(CNetCtr& c) {
        c.SetTiming(Timing());
        c.SetTickSourceForTesting([this] { return ticks.load(); });
        c.SetCallback([this](const stNotice& n) { notices.Add(n.code); });
    }

    static void Dispatch(CNetCtr& c, const char* text) {
        Json::Value root;
        if (!ParseJsonObject(QByteArray(text), root))
            return;
        const int type = JsonInt(root, "type");
        const int code = JsonInt(root, "code");
        if (type == MSG_IMS_RECONNECT_ANSWER && code == 1)
            c.SetImsReconnectAnswered();
        else if (type == MSG_RECONNECT && code == 0)
            c.SetWebReconnectAnswered();
    }

    static QByteArray Packet() {
        return BuildMessageBytes(MakeReconnectPacket(
            8, 1001, QStringLiteral("客服"), QStringLiteral("001A-2B3C-4D5E"), QStringLiteral("007")));
    }

    int Reconnect(CNetCtr& c, const QByteArray& packet = Packet()) {
        return c.StartReconnect(packet, "127.0.0.1", "127.0.0.2", peer.ImsPort(), peer.WebPort());
    }

    // Waits until the watchdog has run at least one whole cycle after this call.
    void WaitTwoHeartbeats() {
        const size_t seen = notices.Count("0x0001");
        ASSERT_TRUE(notices.WaitForCount("0x0001", seen + 2));
    }

    size_t Sends(const QString& server) { return peer.Received(server, MSG_RECONNECT).size(); }

    FakeServers peer{true};
    CodeRecorder notices;
    std::atomic<uint32_t> ticks{1000};
    CUdpEndpoint endpoint;
    CNetCtr ctr{&endpoint.Socket()};
    CNetCtr other{&endpoint.Socket()};  // for a second run after `ctr` stopped
    std::atomic<CNetCtr*> target{&ctr}; // where the answers go
};

} // namespace

TEST_F(NetCtrTest, HeartbeatNoticesComeEveryPeriodWhileOnLineOnly) {
    ASSERT_EQ(ctr.StartWatchdog(), 1);
    std::this_thread::sleep_for(150ms); // several periods off line
    EXPECT_TRUE(notices.Codes().empty());

    ctr.MarkWebAnswer();
    ctr.MarkImsAnswer();
    ctr.SetOnline(1);
    ASSERT_TRUE(notices.WaitForCount("0x0002", 4));
    ctr.SetOnline(0);
    const size_t atOffLine = notices.Codes().size();

    const auto web = notices.Times("0x0001");
    for (size_t i = 1; i < web.size(); ++i)
        EXPECT_GE(web[i] - web[i - 1], 18ms) << "one pair of notices per period";
    const auto codes = notices.Codes();
    for (size_t i = 0; i + 1 < codes.size(); ++i)
        EXPECT_EQ(codes[i], QString::fromLatin1(i % 2 == 0 ? "0x0001" : "0x0002")) << i;

    std::this_thread::sleep_for(150ms);
    EXPECT_LE(notices.Codes().size(), atOffLine + 1) << "at most the notice of a cycle already under way";
    EXPECT_EQ(notices.Count("0x0003"), 0u);
}

TEST_F(NetCtrTest, OverdueAnswerGivesOneNoticeAcrossTheTickWrap) {
    ticks = 0xFFFFFFFFu - 10000;
    ctr.MarkWebAnswer();
    ctr.MarkImsAnswer();
    ctr.SetOnline(1);
    ASSERT_EQ(ctr.StartWatchdog(), 1);

    ticks += 30000; // wraps past zero
    ctr.MarkWebAnswer();
    WaitTwoHeartbeats();
    EXPECT_EQ(notices.Count("0x0003"), 0u);

    ticks += 30000; // the IMS answer is exactly 60000 ms old: not yet overdue
    WaitTwoHeartbeats();
    EXPECT_EQ(notices.Count("0x0003"), 0u);

    ticks += 1; // only the IMS server stopped answering
    ASSERT_TRUE(notices.WaitForCount("0x0003", 1));
    WaitTwoHeartbeats();
    EXPECT_EQ(notices.Count("0x0003"), 1u) << "both answer times restart with the notice";

    ticks += 60001; // and the WEB answer alone
    ctr.MarkImsAnswer();
    ASSERT_TRUE(notices.WaitForCount("0x0003", 2));
}

// The last answers are older than the limit when the agent goes on line again (after a long time off
// line, or the first time): the watchdog, already running, must count from going on line.
TEST_F(NetCtrTest, GoingOnLineStartsAFullGracePeriod) {
    ctr.MarkWebAnswer();
    ctr.MarkImsAnswer();
    ASSERT_EQ(ctr.StartWatchdog(), 1);
    ticks += 120000;
    ctr.SetOnline(1);
    WaitTwoHeartbeats();
    EXPECT_EQ(notices.Count("0x0003"), 0u) << "answers of the earlier state counted";
    ticks += 60001;
    EXPECT_TRUE(notices.WaitForCount("0x0003", 1));
}

TEST_F(NetCtrTest, AnswerRecordedWhileTheWatchdogReadsTheClockIsNotOverdue) {
    // The receive thread records a heartbeat answer at the moment the watchdog reads the clock, so
    // the answer is one tick newer than the watchdog's "now". That is a fresh answer, not one that
    // is 2^32 - 1 ms old.
    const auto testThread = std::this_thread::get_id();
    ctr.SetTickSourceForTesting([&]() -> uint32_t {
        static thread_local bool recording = false;
        if (std::this_thread::get_id() == testThread || recording)
            return ticks.load();
        recording = true;
        const uint32_t now = ticks.fetch_add(1);
        ctr.MarkWebAnswer();
        ctr.MarkImsAnswer();
        recording = false;
        return now;
    });
    ctr.MarkWebAnswer();
    ctr.MarkImsAnswer();
    ctr.SetOnline(1);
    ASSERT_EQ(ctr.StartWatchdog(), 1);
    for (int i = 0; i < 3; ++i)
        WaitTwoHeartbeats();
    EXPECT_EQ(notices.Count("0x0003"), 0u);
}

TEST_F(NetCtrTest, ReRegistrationEndsWithOneNotice) {
    struct Case {
        const char* silentServer; // nullptr: both answer
        const char* notice;
        size_t imsSends;
        size_t webSends;
    };
    const Case cases[] = {
        {nullptr, "0x0004", 1, 1},
        {"web", "0x0005", 1, 5},
        {"ims", "0x0005", 5, 0},
    };
    const QByteArray packet = Packet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice + std::string(" ") + (c.silentServer ? c.silentServer : ""));
        notices.Clear();
        ctr.SetTiming(Timing(c.imsSends == 1 ? 1000ms : 100ms));
        if (c.silentServer)
            peer.Silent(QString::fromLatin1(c.silentServer), MSG_RECONNECT);
        const size_t ims = Sends("ims"), web = Sends("web");
        ASSERT_EQ(Reconnect(ctr, packet), 1);
        ASSERT_TRUE(WaitUntil([&] { return !ctr.IsReconnecting(); }, 30s));
        EXPECT_EQ(notices.Codes(), std::vector<QString>{QString::fromLatin1(c.notice)});
        // The last send of a stage goes an answer wait and a pause before its notice.
        EXPECT_EQ(peer.CountOnceArrived("ims", MSG_RECONNECT, ims + c.imsSends) - ims, c.imsSends);
        EXPECT_EQ(peer.CountOnceArrived("web", MSG_RECONNECT, web + c.webSends) - web, c.webSends);
    }
    const auto ims = peer.Received("ims", MSG_RECONNECT);
    const auto web = peer.Received("web", MSG_RECONNECT);
    EXPECT_EQ(ims.front().bytes, packet);
    EXPECT_EQ(web.front().bytes, packet);
    EXPECT_LT(ims.front().t, web.front().t);
}

TEST_F(NetCtrTest, StartWhileAStageRunsIsRefusedAndCancelledStagesNotifyAsDocumented) {
    WatchdogTiming slow;
    slow.stage.answerWait = 20s;
    ctr.SetTiming(slow);
    peer.Silent("ims", MSG_RECONNECT);
    EXPECT_EQ(Reconnect(ctr, QByteArray(CNetCtr::kMaxPacket + 1, 'x')), 0);
    const QByteArray first = Packet();
    ASSERT_EQ(Reconnect(ctr, first), 1);
    ASSERT_TRUE(peer.WaitForReceived("ims", MSG_RECONNECT, 1));
    EXPECT_EQ(Reconnect(ctr), 0);
    EXPECT_EQ(peer.Received("ims", MSG_RECONNECT).back().bytes, first);

    // A cancelled IMS stage ends silently, and promptly.
    const auto start = std::chrono::steady_clock::now();
    ctr.StopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(notices.Codes().empty());
    EXPECT_EQ(Reconnect(ctr), 0) << "a stopped controller starts nothing";

    // A cancelled WEB stage reports the failure (stopped in its first wait, long before it could
    // run out of attempts).
    peer.Silent("ims", MSG_RECONNECT, 0);
    peer.Silent("web", MSG_RECONNECT);
    Prepare(other);
    WatchdogTiming web;
    web.stage.answerWait = 1000ms;
    other.SetTiming(web);
    target = &other;
    ASSERT_EQ(Reconnect(other), 1);
    ASSERT_TRUE(peer.WaitForReceived("web", MSG_RECONNECT, 1));
    other.StopThreads();
    EXPECT_EQ(notices.Codes(), std::vector<QString>{"0x0005"});
    EXPECT_EQ(Sends("web"), 1u);
}

TEST_F(NetCtrTest, StageThatCannotStartKeepsTheWatchdogAndIsReported) {
    ctr.MarkWebAnswer();
    ctr.MarkImsAnswer();
    ctr.SetOnline(1);
    ASSERT_EQ(ctr.StartWatchdog(), 1);

    // No IMS stage: refused, nothing under way, the heartbeats go on.
    ctr.SetThreadStarterForTesting(FailingThreadStarter(0));
    EXPECT_EQ(Reconnect(ctr), 0);
    EXPECT_FALSE(ctr.IsReconnecting());
    EXPECT_EQ(ctr.IsRunning(), 1);
    WaitTwoHeartbeats();

    // No WEB stage after the IMS server answered: the run ends with a failure notice.
    ctr.SetThreadStarterForTesting(FailingThreadStarter(1));
    ASSERT_EQ(Reconnect(ctr), 1);
    ASSERT_TRUE(WaitUntil([&] { return !ctr.IsReconnecting(); }, 10s));
    EXPECT_EQ(notices.CodesExcept(kHeartbeatNotices), std::vector<QString>{"0x0005"});
    EXPECT_EQ(Sends("web"), 0u);
    EXPECT_EQ(ctr.IsRunning(), 1);
    WaitTwoHeartbeats();

    ctr.SetThreadStarterForTesting({});
    ASSERT_EQ(Reconnect(ctr), 1);
    ASSERT_TRUE(WaitUntil([&] { return !ctr.IsReconnecting(); }, 10s));
    EXPECT_EQ(notices.CodesExcept(kHeartbeatNotices), (std::vector<QString>{"0x0005", "0x0004"}));
}

TEST(NetCtr, WatchdogThatCannotStartClearsTheRunningFlag) {
    CNetCtr ctr;
    ctr.SetThreadStarterForTesting(FailingThreadStarter(0));
    EXPECT_EQ(ctr.StartWatchdog(), 0);
    EXPECT_EQ(ctr.IsRunning(), 0);
}

TEST(NetCtr, ProcessWideInstanceStopsPromptly) {
    CNetCtr* ctr = CNetCtr::GetInstance();
    EXPECT_EQ(ctr, CNetCtr::GetInstance());
    EXPECT_EQ(ctr->IsRunning(), 1);
    ASSERT_EQ(ctr->StartWatchdog(), 1); // the documented 5000 ms period
    const auto start = std::chrono::steady_clock::now();
    CNetCtr::Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}
