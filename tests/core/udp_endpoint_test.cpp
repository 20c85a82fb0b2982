/*
 * Tests the UDP endpoint against fake servers on the loopback. The fixture starts the peer and the
 * endpoint, then sends one datagram so the peer has an address to answer to. A Collector attached
 * to the endpoint gathers each delivered text and its sender. The endpoint cases cover the
 * 1024-byte delivery limit, cutting a text at a zero byte, the delivery flag, exact sending, a
 * prompt Stop and the process-wide instance's Shutdown. The plain-socket cases cover the receive
 * buffer request, host resolution and never sending to a host that does not resolve.
 */
#include "app/UdpEndpoint.h"

#include "EndpointCollector.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>

using namespace velmora;
using velmora::test::Collector;
using velmora::test::FakeServers;
using velmora::test::WaitUntil;

namespace {

// Members are built in declaration order: peer, then endpoint, then the collector that takes the
// endpoint by reference. They are destroyed in reverse, so the collector goes before the endpoint
// it watches.
class UdpEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Started());
        endpoint.Start();
        ASSERT_GT(endpoint.Socket().LocalPort(), 0);
        // The peer learns our address from a first datagram.
        ASSERT_GT(endpoint.Socket().SendTo("127.0.0.1", QByteArray("{\"type\":999}\n"), peer.ImsPort()), 0);
        // Type 999 arriving once at the peer's "ims" side means the peer now knows the endpoint's
        // port, so every later SendBytes in a case has a destination.
        ASSERT_TRUE(peer.WaitForReceived("ims", 999, 1));
    }

    FakeServers peer;
    CUdpEndpoint endpoint;
    Collector collector{endpoint};
};

} // namespace

// Exactly 1024 bytes is delivered and 1025 is dropped. The third datagram shows the receiver goes
// on after a drop: WaitFor(2) ends with "next" as the second text, so the long one never shows up
// in between.
TEST_F(UdpEndpointTest, DeliversUpTo1024BytesAndDropsLonger) {
    const QByteArray exact(1024, 'a');
    const QByteArray tooLong(1025, 'b');
    peer.SendBytes("ims", exact);
    peer.SendBytes("ims", tooLong);
    peer.SendBytes("ims", QByteArray("next"));
    ASSERT_TRUE(collector.WaitFor(2));
    const auto texts = collector.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], exact);
    EXPECT_EQ(texts[1], QByteArray("next"));
    EXPECT_EQ(collector.Senders()[0].ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(collector.Senders()[0].port, peer.ImsPort());
}

TEST_F(UdpEndpointTest, ZeroByteCutsTheTextAndSenderIsReported) {
    ASSERT_GT(endpoint.Socket().SendTo("127.0.0.2", QByteArray("{\"type\":999}\n"), peer.WebPort()), 0);
    ASSERT_TRUE(peer.WaitForReceived("web", 999, 1));
    // The length 7 is given so the QByteArray keeps the zero byte and "def" after it. Delivery
    // cuts at the zero, leaving "abc".
    peer.SendBytes("web", QByteArray("abc\0def", 7));
    ASSERT_TRUE(collector.WaitFor(1));
    EXPECT_EQ(collector.Texts()[0], QByteArray("abc"));
    EXPECT_EQ(collector.Senders()[0].ip, QStringLiteral("127.0.0.2"));
}

// With the flag at 0 the datagram is still read, since the read counter rises by exactly one, but
// it reaches no collector. After the flag is back at 1, only "kept" is delivered, so the dropped
// datagram was not held back for later.
TEST_F(UdpEndpointTest, DeliveryFlagZeroReadsAndDrops) {
    endpoint.deliveryFlag = 0;
    const uint64_t before = endpoint.DatagramsRead();
    peer.SendBytes("ims", QByteArray("dropped"));
    ASSERT_TRUE(WaitUntil([&] { return endpoint.DatagramsRead() == before + 1; }));
    endpoint.deliveryFlag = 1;
    peer.SendBytes("ims", QByteArray("kept"));
    ASSERT_TRUE(collector.WaitFor(1));
    EXPECT_EQ(collector.Texts(), std::vector<QByteArray>{QByteArray("kept")});
}

TEST_F(UdpEndpointTest, SendCarriesTheExactBytes) {
    const QByteArray datagram("{\"type\":1}\n");
    // SendTo returns the byte count, here 11, and the peer receives those bytes unchanged under
    // type 1.
    EXPECT_EQ(endpoint.Socket().SendTo("127.0.0.1", datagram, peer.ImsPort()), datagram.size());
    ASSERT_TRUE(peer.WaitForReceived("ims", 1, 1));
    EXPECT_EQ(peer.Received("ims", 1).front().bytes, datagram);
}

// The receiver waits in a recvfrom without a timeout: a stop that did not wake it would wait for the
// next datagram, that is for ever here. The bounds leave a busy machine its lag.
constexpr qint64 kPromptStopMs = 2000;

// Stop must wake the blocked receiver and join it within the bound. Afterwards the handle is
// negative and a send fails with -1, so the socket is closed.
TEST_F(UdpEndpointTest, StopReturnsQuicklyWithTheReceiverJoined) {
    QElapsedTimer timer;
    timer.start();
    endpoint.Stop();
    EXPECT_LT(timer.elapsed(), kPromptStopMs);
    EXPECT_LT(endpoint.Socket().Handle(), 0);
    EXPECT_EQ(endpoint.Socket().SendTo("127.0.0.1", QByteArray("x"), peer.ImsPort()), -1);
}

TEST(UdpEndpoint, ProcessWideInstanceShutsDown) {
    CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance();
    // GetInstance hands out one pointer for the whole process, and Shutdown is held to the same
    // prompt bound as Stop.
    EXPECT_EQ(endpoint, CUdpEndpoint::GetInstance());
    endpoint->Start();
    EXPECT_GE(endpoint->Socket().Handle(), 0);
    QElapsedTimer timer;
    timer.start();
    CUdpEndpoint::Shutdown();
    EXPECT_LT(timer.elapsed(), kPromptStopMs);
}

TEST(UdpSocket, AsksTheKernelForALargeReceiveBuffer) {
    CUDPSocket socket;
    ASSERT_EQ(socket.Create(), 1);
    int granted = 0;
    socklen_t length = sizeof granted;
    ASSERT_EQ(::getsockopt(socket.Handle(), SOL_SOCKET, SO_RCVBUF, &granted, &length), 0);
    // The kernel grants up to its limit and reports twice the bytes it granted.
    bool ok = false;
    // The kernel's ceiling is read from /proc. If it is missing or not a number, the case cannot
    // compare and stops at the assertion below.
    const int limit =
        QString::fromLatin1(velmora::test::ReadAll(QStringLiteral("/proc/sys/net/core/rmem_max")))
            .trimmed()
            .toInt(&ok);
    ASSERT_TRUE(ok) << "no rmem_max to compare with";
    EXPECT_GE(CUDPSocket::kReceiveBufferBytes, 4 * 1024 * 1024);
    // Worked example: a ceiling of 1,000,000 below the requested size gives a reported value of
    // 2,000,000. A ceiling above the request gives twice the request.
    EXPECT_EQ(granted, 2 * std::min(CUDPSocket::kReceiveBufferBytes, limit));
}

TEST(ResolveHost, Forms) {
    // An empty host and a failed look-up both give INADDR_ANY, so the result alone does not tell a
    // failure apart from "any address"; the SendTo case below relies on the socket refusing both.
    EXPECT_EQ(ResolveHost(QByteArray()), htonl(INADDR_ANY));
    EXPECT_EQ(ResolveHost("127.0.0.2"), inet_addr("127.0.0.2"));
    // In the classic three-part form the last part fills the low 16 bits, so 1.2.3 equals 1.2.0.3.
    EXPECT_EQ(ResolveHost("1.2.3"), inet_addr("1.2.0.3")) << "digits and dots convert without a look-up";
    EXPECT_EQ(ResolveHost("localhost"), inet_addr("127.0.0.1"));
    EXPECT_EQ(ResolveHost("no-such-host.invalid"), htonl(INADDR_ANY));
    EXPECT_EQ(FormatIpv4(inet_addr("10.1.2.3")), QStringLiteral("10.1.2.3"));
}

TEST(UdpSocket, UnresolvableHostIsNeverSentTo) {
    CUDPSocket socket;
    ASSERT_EQ(socket.Create(), 1);
    // Create gives 1 on success and 0 when the socket is already open, so a second call leaves the
    // first socket in place.
    EXPECT_EQ(socket.Create(), 0) << "a second Create on an open socket";
    // An empty host and an unresolvable host both give -1, so the datagram is never sent to
    // INADDR_ANY.
    EXPECT_EQ(socket.SendTo(QByteArray(), QByteArray("secret"), 9), -1);
    EXPECT_EQ(socket.SendTo("no-such-host.invalid", QByteArray("secret"), 9), -1);
}
