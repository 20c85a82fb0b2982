// The services' life across threads: the peer's wire form, the delivery barrier, look-ups that a
// cancel outruns, services that a late call cannot bring back, and workers that stop their own owner.
#include "app/ChatHistoryStore.h"
#include "app/LogFile.h"
#include "app/LoginCtr.h"
#include "app/MessageSet.h"
#include "app/NetCtr.h"
#include "app/ResendQueue.h"
#include "app/ServiceShutdown.h"
#include "app/ServiceSlot.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"

#include "EndpointCollector.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::CodeRecorder;
using velmora::test::Collector;
using velmora::test::FakeServers;
using velmora::test::WaitUntil;

namespace {

// A name resolver that hangs until the test lets it go, as one whose server never answers.
class HangingLookup {
public:
    // Installs a process-wide look-up hook. The hook counts each call in, blocks on m_release for
    // up to 60s, counts it out, and returns the loopback address in network order.
    HangingLookup() {
        SetHostLookupForTesting([this](const QByteArray&) {
            ++m_entered;
            m_release.WaitFor(60s);
            ++m_left;
            return htonl(INADDR_LOOPBACK);
        });
    }
    ~HangingLookup() {
        m_release.Set(); // the helpers that were given up on end now
        // The hook is cleared before waiting, so no new call can enter this object once it begins
        // to go.
        SetHostLookupForTesting({});
        // The hook captures this. Waiting until every call that came in has also left keeps any
        // hook still running from touching the counters after they are freed.
        WaitUntil([this] { return m_entered.load() == m_left.load(); }, 2s);
    }
    int Entered() const { return m_entered.load(); }

private:
    // m_entered minus m_left is the number of look-ups still blocked.
    std::atomic<int> m_entered{0};
    std::atomic<int> m_left{0};
    CancelEvent m_release;
};

} // namespace

TEST(PeerWireForm, BackslashTrailBytesCrossThePeerBothWays) {
    FakeServers peer;
    ASSERT_TRUE(peer.Started());
    CUdpEndpoint endpoint;
    Collector receiver(endpoint);
    endpoint.Start();

    // 嘰 is 87 5C in GBK: the trail byte goes out escaped, like the quotation mark after it.
    const QString text = QStringLiteral("嘰\"");
    stMsgPacket packet;
    packet.type = MSG_CHAT_LINE;
    packet.text = text;
    const QByteArray bytes = BuildMessageBytes(packet);
    // The expected bytes are the character's lead byte, its trail byte 5C escaped as 5C 5C, and
    // the quotation mark escaped as 5C 22.
    ASSERT_TRUE(bytes.contains(QByteArray::fromHex("875c5c5c22")));
    ASSERT_GT(endpoint.Socket().SendTo("127.0.0.1", bytes, peer.ImsPort()), 0);
    ASSERT_TRUE(peer.WaitForReceived("ims", MSG_CHAT_LINE, 1));
    // The peer parses the escaped JSON back to the very same text.
    EXPECT_EQ(peer.Received("ims", MSG_CHAT_LINE).front().json.value("text").toString(), text);

    peer.SendJson("ims", {{"type", 4}, {"text", text}});
    ASSERT_TRUE(WaitUntil([&] { return !receiver.Texts().empty(); }));
    const QByteArray received = receiver.Texts().front();
    // The reply reaches the collector with the same escaped bytes, and it parses back to the
    // original text.
    EXPECT_TRUE(received.contains(QByteArray::fromHex("875c5c5c22"))) << received.toHex().toStdString();
    Json::Value root;
    ASSERT_TRUE(ParseJsonObject(received, root));
    EXPECT_EQ(JsonText(root, "text"), text);
    endpoint.Stop();
}

TEST(DeliveryBarrier, StopWaitsForTheDeliveryInProgressAndNoneStartsAfter) {
    FakeServers peer;
    ASSERT_TRUE(peer.Started());
    CUdpEndpoint endpoint;
    std::atomic<int> deliveries{0};
    CancelEvent release;
    // The callback blocks on release, so the first delivery stays in progress until the test lets
    // it go.
    endpoint.SetCallback([&](const char*, const UdpSender&) {
        ++deliveries;
        release.WaitFor(10s);
    });
    endpoint.Start();
    ASSERT_GT(endpoint.Socket().SendTo("127.0.0.1", QByteArray("{\"type\":999}\n"), peer.ImsPort()), 0);
    ASSERT_TRUE(peer.WaitForReceived("ims", 999, 1));
    peer.SendJson("ims", {{"type", 3}});
    ASSERT_TRUE(WaitUntil([&] { return deliveries.load() == 1; }));

    // StopDelivery runs on its own thread because it must block. Still waiting after 200ms shows
    // it does not return while a delivery runs.
    auto stopped = std::async(std::launch::async, [&] { endpoint.StopDelivery(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "returned under a running delivery";
    release.Set();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);

    // After the stop, datagrams are still read, since the counter rises, but the delivery count
    // stays at 1: reading goes on and no new delivery starts.
    const uint64_t read = endpoint.DatagramsRead();
    peer.SendJson("ims", {{"type", 3}});
    ASSERT_TRUE(WaitUntil([&] { return endpoint.DatagramsRead() > read; }));
    EXPECT_EQ(deliveries.load(), 1);
    endpoint.Stop();
}

TEST(CancellableLookup, DottedFormsNeedNoHelperAndACancelEndsTheWait) {
    CancelEvent cancel;
    // A dotted form is answered without any look-up, and an empty name yields 0 rather than no
    // value. Both run before the hanging hook is installed.
    EXPECT_EQ(ResolveHostUnless("127.0.0.2", cancel), std::optional<uint32_t>(inet_addr("127.0.0.2")));
    EXPECT_EQ(ResolveHostUnless("", cancel), std::optional<uint32_t>(0u));
    HangingLookup lookup;
    auto resolved = std::async(std::launch::async, [&] { return ResolveHostUnless("ims.example", cancel); });
    ASSERT_TRUE(WaitUntil([&] { return lookup.Entered() == 1; }));
    cancel.Set();
    // The cancel ends the wait within 1.5s while the hook is still blocked. The result has no
    // value; the abandoned hook call ends only when lookup is destroyed.
    ASSERT_EQ(resolved.wait_for(1500ms), std::future_status::ready);
    EXPECT_FALSE(resolved.get().has_value());
}

TEST(CancellableLookup, SignInCancelledDuringAHangingLookupReportsWithinAnAttempt) {
    // lookup is declared first, so it is destroyed last. The blocked hook call is released only
    // after the controller and the endpoint are gone.
    HangingLookup lookup;
    CUdpEndpoint endpoint;
    endpoint.Start();
    CodeRecorder results;
    {
        CLoginCtr ctr(&endpoint.Socket());
        ctr.SetCallback([&](const LoginResult& r) { results.Add(r.code); });
        QElapsedTimer clock;
        clock.start();
        ctr.StartLogin("{}\n", "ims.example", 9);
        // StartLogin returns at once even though the look-up hangs, so resolving happens off the
        // caller's thread.
        EXPECT_LT(clock.elapsed(), 500) << "the caller waited for the look-up";
        ASSERT_TRUE(WaitUntil([&] { return lookup.Entered() == 1; }));
        clock.restart();
        ctr.Cancel();
        // Cancel must report 0x0003 within one attempt. The final check at the end also shows it
        // is reported only once.
        ASSERT_TRUE(results.WaitForCount(QStringLiteral("0x0003"), 1, 1500ms));
        EXPECT_LT(clock.elapsed(), 1500);
        ASSERT_TRUE(WaitUntil([&] { return !ctr.IsRunning(); }, 1500ms));
    }
    EXPECT_EQ(results.Codes(), std::vector<QString>{"0x0003"});
    endpoint.Stop();
}

TEST(CancellableLookup, WatchdogStopsPromptlyWhileAStageLooksAHostUp) {
    HangingLookup lookup;
    CUdpEndpoint endpoint;
    endpoint.Start();
    CNetCtr ctr(&endpoint.Socket());
    // Both StartWatchdog and StartReconnect return 1 when they start.
    ASSERT_EQ(ctr.StartWatchdog(), 1);
    ASSERT_EQ(ctr.StartReconnect("{}\n", "ims.example", "web.example", 9, 9), 1);
    ASSERT_TRUE(WaitUntil([&] { return lookup.Entered() == 1; }));
    QElapsedTimer clock;
    clock.start();
    ctr.StopThreads();
    // StopThreads returns within 1.5s even though the reconnect stage is blocked in the look-up.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(ctr.IsReconnecting());
    endpoint.Stop();
}

// Tests share the process with later ones: the services come back after each.
class ServiceLifeTest : public ::testing::Test {
protected:
    // ShutdownServices and ServiceLife::Close leave GetInstance returning nullptr, so each test
    // here reopens the services for the tests that run after it.
    void TearDown() override { ServiceLife::ReopenForTesting(); }
};

TEST_F(ServiceLifeTest, ReleasedServicesAreNotMadeAgainByALateCall) {
    CDbOperator::DeleteInstance(); // one left unopened by an earlier test is kept by the release
    // After the shutdown, each GetInstance returns nullptr instead of making a new service.
    ShutdownServices();

    EXPECT_EQ(CLoginCtr::GetInstance(), nullptr);
    EXPECT_EQ(CResendQueue::GetInstance(), nullptr);
    EXPECT_EQ(HaccessCtr::GetInstance(), nullptr);
    EXPECT_EQ(CChatHistoryStore::GetInstance(), nullptr);
    EXPECT_EQ(CTrackList::GetInstance(), nullptr);
    EXPECT_EQ(CNetCtr::GetInstance(), nullptr);
    EXPECT_EQ(CVisitorMsgCtr::GetInstance(), nullptr);
    EXPECT_EQ(CVisitorTable::GetInstance(), nullptr);
    EXPECT_EQ(CLogFile::GetInstance(), nullptr);
    EXPECT_EQ(CUdpEndpoint::GetInstance(), nullptr);
    EXPECT_EQ(CDbOperator::GetInstance(), nullptr);
}

TEST_F(ServiceLifeTest, DecoderAfterTheCloseTouchesNoReleasedService) {
    CVisitorMsgCtr decoder;
    decoder.SetEnabled(1);
    ServiceLife::Close();
    HaccessCtr::DeleteInstance();
    CVisitorTable::Destroy();
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    CUdpEndpoint::Shutdown();
    // Messages of types 0, 1, 5 and 8 are parsed after every service is released. None of them may
    // make the visitor table or the store again.
    for (int type : {0, 1, 5, 8})
        decoder.ParseVisitorMessage(QByteArray(R"({"type":)") + QByteArray::number(type) +
                                    R"(,"code":0,"sid":"s)" + QByteArray::number(type) +
                                    R"(","vid":1371234567890,"state":3,"text":"x"})");
    EXPECT_EQ(CVisitorTable::GetInstance(), nullptr);
    EXPECT_EQ(HaccessCtr::GetInstance(), nullptr);
    // Clears the class-wide checksum list the parsed messages used, so later tests start with it
    // empty.
    CVisitorMsgCtr::ClearChecksumList();
}

TEST_F(ServiceLifeTest, EndpointStaysFindableUntilItsReceiveThreadHasEnded) {
    FakeServers peer;
    ASSERT_TRUE(peer.Started());
    CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance();
    std::atomic<int> sameEndpoint{0}, otherEndpoint{0};
    CancelEvent inDelivery, leave;
    endpoint->SetCallback([&](const char*, const UdpSender&) {
        inDelivery.Set();
        leave.WaitFor(5s);
        // An acknowledgement sent while the endpoint shuts down.
        (CUdpEndpoint::GetInstance() == endpoint ? sameEndpoint : otherEndpoint)++;
    });
    endpoint->Start();
    ASSERT_GT(endpoint->Socket().SendTo("127.0.0.1", QByteArray("{\"type\":999}\n"), peer.ImsPort()), 0);
    ASSERT_TRUE(peer.WaitForReceived("ims", 999, 1));
    peer.SendJson("ims", {{"type", 3}});
    ASSERT_TRUE(inDelivery.WaitFor(5s));
    // Shutdown runs on its own thread. Its timing out at 100ms shows it waits while a delivery is
    // still in progress.
    auto shutdown = std::async(std::launch::async, [] { CUdpEndpoint::Shutdown(); });
    ASSERT_EQ(shutdown.wait_for(100ms), std::future_status::timeout);
    leave.Set();
    ASSERT_EQ(shutdown.wait_for(5s), std::future_status::ready);
    // Inside the delivery, GetInstance still returned the endpoint being shut down, never a new
    // one.
    EXPECT_EQ(sameEndpoint.load(), 1);
    EXPECT_EQ(otherEndpoint.load(), 0);
    // A plain Shutdown, without ServiceLife::Close, does not stop GetInstance from giving an
    // endpoint. The second Shutdown releases whatever is there.
    EXPECT_EQ(CUdpEndpoint::GetInstance() != nullptr, true) << "not closed: a new one may be made";
    CUdpEndpoint::Shutdown();
}

TEST_F(ServiceLifeTest, ControllersStoppedFromTheirOwnThreadsAreFreedByTheOwnerAfterwards) {
    CUdpEndpoint endpoint;
    endpoint.Start();
    CNetCtr* net = CNetCtr::GetInstance();
    WatchdogTiming timing;
    // A 5ms heartbeat makes the watchdog report 0x0001 quickly. The callback then calls Stop on
    // the watchdog's own thread.
    timing.heartbeatPeriod = 5ms;
    net->SetTiming(timing);
    std::atomic<int> stopsFromOwnThread{0};
    net->SetCallback([&](const stNotice& n) {
        if (n.code == QLatin1String("0x0001")) {
            CNetCtr::Stop(); // must neither free the controller under this thread nor wait for it
            ++stopsFromOwnThread;
        }
    });
    net->SetOnline(1);
    ASSERT_EQ(net->StartWatchdog(), 1);
    ASSERT_TRUE(WaitUntil([&] { return stopsFromOwnThread.load() >= 1; }));
    // A stop from the controller's own thread leaves the instance in place. The Stop on the test
    // thread after it frees it.
    EXPECT_EQ(CNetCtr::GetInstance(), net);
    CNetCtr::Stop();

    CLoginCtr* login = CLoginCtr::GetInstance();
    RegistrationTiming quick;
    quick.answerWait = 5ms;
    quick.retryPause = 5ms;
    // One attempt with 5ms waits makes the login report quickly. The callback then calls
    // ReleaseInstance on the login thread.
    quick.attempts = 1;
    login->SetTiming(quick);
    std::atomic<int> reports{0};
    login->SetCallback([&](const LoginResult&) {
        CLoginCtr::ReleaseInstance();
        ++reports;
    });
    login->StartLogin("{}\n", "127.0.0.1", 9);
    ASSERT_TRUE(WaitUntil([&] { return reports.load() == 1; }));
    // Released from its own thread, the login controller stays the instance. The ReleaseInstance
    // that follows, on the test thread, is the one that frees it.
    EXPECT_EQ(CLoginCtr::GetInstance(), login);
    CLoginCtr::ReleaseInstance();
    endpoint.Stop();
}
