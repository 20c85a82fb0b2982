// The real services under the connection host with every thread busy at once: sign-on, watchdog,
// re-registration, receive, resend and the visitor watchdog, while strangers flood the port, late
// callers ask for the services, and the close comes at a different moment each round. Meant for the
// ThreadSanitizer build; in the others it shows that no round hangs, crashes or leaves a thread.
#include "app/ConnectionHost.h"
#include "app/LoginCtr.h"
#include "app/MessageSet.h"
#include "app/NetCtr.h"
#include "app/ResendQueue.h"
#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/DbOperator.h"

#include "HostRecorders.h"
#include "StoreFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

HostTiming StressTiming() {
    HostTiming t;
    t.reconnectPause = 1ms;
    t.encryptWait = 1ms;
    t.logoutGap = 1ms;
    t.signIn.answerWait = 10ms;
    t.signIn.retryPause = 2ms;
    // Quick attempts, but enough of them for a couple of seconds: the rounds wait for the sign-in, and
    // the peer (a Python process) may be stalled for longer than five on a busy machine.
    t.signIn.attempts = 200;
    t.watchdog.heartbeatPeriod = 3ms;
    t.watchdog.maxAnswerAgeMs = 25;
    t.watchdog.stage.answerWait = 10ms;
    t.watchdog.stage.retryPause = 2ms;
    t.resend.passInterval = 2ms;
    t.resend.resendAfter = 6ms;
    t.visitorTable.watchdogPeriod = 2ms;
    t.visitorTable.idleLimit = 5ms;
    return t;
}

// Floods the client's port from 127.0.0.3 and asks for the services, as late callers would, until
// told to stop.
class Strangers {
public:
    explicit Strangers(quint16 clientPort) : m_port(clientPort) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Strangers() {
        m_stop = true;
        m_thread.join();
    }
    Strangers(const Strangers&) = delete;
    Strangers& operator=(const Strangers&) = delete;

private:
    void Run() {
        const Stranger stranger;
        const QByteArray forged[] = {R"({"type":100,"uid":9,"webIp":"127.0.0.3","webPort":1})",
                                     R"({"type":106})", R"({"type":108,"code":0})", R"({"type":7,"code":0})"};
        for (int i = 0; !m_stop.load(); ++i) {
            stranger.Send(forged[i % 4], m_port);
            // Only the slots are asked: a caller that kept a pointer across the close would be wrong.
            CUdpEndpoint::GetInstance();
            CNetCtr::GetInstance();
            CLoginCtr::GetInstance();
            std::this_thread::sleep_for(1ms);
        }
    }

    const quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(HostStress, SignOnWatchdogReceiveAndCloseRunningTogether) {
    FakeServers peer{true};
    ASSERT_TRUE(peer.Started());
    ProgramFolder folder;
    ASSERT_TRUE(QFile::copy(TemplatePath(), folder.File(QStringLiteral("Bin/UserData.mdb"))));
    // No driver of that name: the organisation database fails at once and loads nothing.
    WriteAll(folder.File(QStringLiteral("ini/System.ini")), "[platform]\r\nodbcdriver=NoSuchDriver\r\n");
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Session().ResetForTesting();
        ServiceLife::ReopenForTesting();
        // Two first calls at once make one service.
        CLoginCtr* fromA = nullptr;
        std::thread a([&] { fromA = CLoginCtr::GetInstance(); });
        CLoginCtr* fromB = CLoginCtr::GetInstance();
        a.join();
        EXPECT_EQ(fromA, fromB);

        // Every other round the WEB server stops answering heartbeats: lost connections and
        // re-registrations (and their failure box, left up) join in.
        if (round % 2)
            peer.Silent(QStringLiteral("web"), MSG_WEB_HEARTBEAT);
        else
            peer.Reply(QStringLiteral("web"), MSG_WEB_HEARTBEAT, {{"type", 3}, {"code", 0}});

        RecordingWindows windows;
        RecordingSupport support;
        windows.fields = SignInFields{QStringLiteral("8"),
                                      QStringLiteral("007"),
                                      QStringLiteral("pw"),
                                      QStringLiteral("127.0.0.1"),
                                      QString::number(peer.ImsPort()),
                                      false,
                                      false};
        CConnectionHost host(windows, support, QStringLiteral("001A-2B3C-4D5E"), StressTiming());
        host.Start();
        {
            Strangers strangers(CUdpEndpoint::GetInstance()->Socket().LocalPort());
            host.OnLoginCommand(CConnectionHost::kStartSignIn);
            if (round % 3 == 0) {
                // Close during the sign-in itself.
                std::this_thread::sleep_for(std::chrono::milliseconds(round));
            } else {
                ASSERT_TRUE(windows.log.WaitFor(QStringLiteral("ActivateMainWindow")));
                CResendQueue::GetInstance()->AddRequest(QStringLiteral("s%1").arg(round), 4,
                                                        QStringLiteral("1371234567890"), QStringLiteral("x"));
                peer.SendJson(QStringLiteral("web"), {{"type", 0},
                                                      {"code", 0},
                                                      {"sid", QStringLiteral("v%1").arg(round)},
                                                      {"vid", 1371234567890.0},
                                                      {"state", 0}});
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
            }
            host.OnClose(); // on line: the queued answer is OK; off line: no question
            EXPECT_TRUE(host.IsClosed());
            EXPECT_EQ(CUdpEndpoint::GetInstance(), nullptr);
            EXPECT_EQ(CNetCtr::GetInstance(), nullptr);
        }
        windows.AnswerPending(HostMessageBox::kAnswerOk);
    }
    CDbOperator::DeleteInstance();
    ServiceLife::ReopenForTesting();
    Session().ResetForTesting();
}
