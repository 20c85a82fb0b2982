/*
 * Tests of CResendQueue. The fixture drives the queue on a ManualClock: it moves the clock in 1000
 * ms steps and calls RunPass with the clock's tick at each step. Every notice is logged with its
 * elapsed time, code, type, vid, text and sid. The shown schedule is a first send (0x0001) at 1000
 * ms, a second at 5000 ms, and a give-up notice at 6000 ms whose code depends on the type. The
 * last test runs the queue's own thread instead.
 */
#include "app/Clock.h"
#include "app/ResendQueue.h"
#include "app/VisitorEvent.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::WaitUntil;

namespace {

// A queue on a manual clock, with passes run by the test at the queue's 1000 ms deadlines. Each
// notice is written down with the pass time (ms since the request was queued).
class ResendSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        queue.SetEnabled(true);
        queue.SetCallback([this](const stResendNotice& n) {
            log.push_back(QStringLiteral("%1 %2 %3 %4 %5 %6")
                              .arg(elapsed)
                              .arg(n.code)
                              .arg(n.type)
                              .arg(n.vid, n.text, n.sid));
        });
    }
    // Runs the passes up to `until` ms after the start.
    void RunUntil(int until) {
        // Only whole steps run: from elapsed 0, RunUntil(1500) makes one pass, at 1000. `elapsed`
        // is never reset, so each case in a loop starts where the previous one ended.
        while (elapsed + 1000 <= until) {
            clock.Advance(1000ms);
            elapsed += 1000;
            queue.RunPass(TickCountOf(clock.SteadyNow()));
        }
    }

    ManualClock clock;
    CResendQueue queue{ResendTimings{}, &clock};
    int elapsed = 0;
    std::vector<QString> log;
};

} // namespace

TEST_F(ResendSchedule, UnacknowledgedRequestIsSentTwiceThenGivenUpByType) {
    struct Case {
        int type;
        const char* giveUp; // nullptr: given up silently
    };
    // Types 2 to 5 give up with code "0x000" followed by the type. Types 6 and 11 end with no
    // notice, after the same two sends.
    const Case cases[] = {{2, "0x0002"}, {3, "0x0003"}, {4, "0x0004"},
                          {5, "0x0005"}, {6, nullptr},  {11, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.clear();
        const int start = elapsed;
        const QString sid = QStringLiteral("SID-%1").arg(c.type);
        queue.AddRequest(sid, c.type, QStringLiteral("1234567890123"), QStringLiteral("行 %1").arg(c.type));
        RunUntil(start + 12000);
        // Matches the log format after the code: type, vid, text, sid.
        const QString tail = QStringLiteral(" %1 1234567890123 行 %1 %2").arg(c.type).arg(sid);
        std::vector<QString> expected{QString::number(start + 1000) + QStringLiteral(" 0x0001") + tail,
                                      QString::number(start + 5000) + QStringLiteral(" 0x0001") + tail};
        if (c.giveUp)
            expected.push_back(QString::number(start + 6000) + u' ' + QString::fromLatin1(c.giveUp) + tail);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(queue.PendingCount(), 0);
    }
}

TEST_F(ResendSchedule, AcknowledgementStopsTheScheduleWhereItArrives) {
    struct Case {
        int ackAt; // ms after queueing
        int sends;
    };
    // An acknowledgement at 1500 or 4999 ms lands between the two sends, so only one goes out. At
    // 5500 ms it comes after the second send, so there are two sends and no give-up at 6000.
    for (const Case& c : {Case{1500, 1}, Case{4999, 1}, Case{5500, 2}}) {
        SCOPED_TRACE(c.ackAt);
        log.clear();
        const int start = elapsed;
        queue.AddRequest(QStringLiteral("A"), RESEND_CHAT_LINE, QStringLiteral("7"), QStringLiteral("hi"));
        RunUntil(start + c.ackAt);
        // A sid differing only in letter case matches nothing, so the queue runs on as if this
        // call were not made.
        queue.Acknowledge(QStringLiteral("a")); // sids compare exactly
        queue.Acknowledge(QStringLiteral("A"));
        RunUntil(start + 12000);
        EXPECT_EQ(static_cast<int>(log.size()), c.sends);
        for (const QString& line : log)
            EXPECT_TRUE(line.contains(QStringLiteral(" 0x0001 "))) << line.toStdString();
    }
}

TEST_F(ResendSchedule, AcknowledgementMarksOnlyTheFirstPendingOfASid) {
    queue.AddRequest(QStringLiteral("S"), RESEND_INVITE, QStringLiteral("1"), {});
    queue.AddRequest(QStringLiteral("S"), RESEND_END_CHAT, QStringLiteral("2"), {});
    queue.Acknowledge(QStringLiteral("unknown"));
    queue.Acknowledge(QStringLiteral("S"));
    RunUntil(6000);
    // Every entry carries vid 2, so the acknowledgement took the first request queued under "S".
    // The second still runs its whole schedule; its empty text leaves two spaces before the sid.
    EXPECT_EQ(
        log, (std::vector<QString>{QStringLiteral("1000 0x0001 5 2  S"), QStringLiteral("5000 0x0001 5 2  S"),
                                   QStringLiteral("6000 0x0005 5 2  S")}));
}

TEST_F(ResendSchedule, NothingGoesOutWhileDisabled) {
    queue.SetEnabled(false);
    queue.AddRequest(QStringLiteral("S"), RESEND_INVITE, QStringLiteral("1"), {});
    RunUntil(20000);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue.PendingCount(), 1);

    // Back on line: the request goes out on the next pass, then on the usual schedule.
    queue.SetEnabled(true);
    // The schedule counts from the first real send at 21000: the second send comes 4000 ms later,
    // and the give-up 1000 ms after that.
    RunUntil(26000);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("21000 0x0001 2 1  S"),
                                         QStringLiteral("25000 0x0001 2 1  S"),
                                         QStringLiteral("26000 0x0002 2 1  S")}));
}

TEST(ResendThread, RunsPassesAndCallsBackWithoutTheLock) {
    // Short timings instead of the defaults, so the thread's passes come quickly.
    CResendQueue queue(ResendTimings{10ms, 30ms});
    std::mutex mutex;
    std::vector<QString> codes;
    // The callback queues and acknowledges from another thread and waits for it: that only works
    // when the queue released its lock before calling.
    queue.SetCallback([&](const stResendNotice& n) {
        // The callback waits up to 5 s for this other thread, so any lock the queue held while
        // calling back would stall it and log "blocked".
        auto other = std::async(std::launch::async, [&] {
            queue.AddRequest(QStringLiteral("other"), RESEND_REFRESH, n.vid, {});
            queue.Acknowledge(QStringLiteral("other"));
        });
        const bool done = other.wait_for(5s) == std::future_status::ready;
        std::lock_guard lock(mutex);
        codes.push_back(done ? n.code : QStringLiteral("blocked"));
    });
    queue.SetEnabled(true);
    ASSERT_EQ(queue.StartThread(), 1);
    // A second start while the thread runs is refused with 0.
    EXPECT_EQ(queue.StartThread(), 0);
    queue.AddRequest(QStringLiteral("S"), RESEND_CHAT_LINE, QStringLiteral("9"), QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return codes.size() >= 3;
    }));
    queue.StopThread();
    std::lock_guard lock(mutex);
    EXPECT_EQ(codes, (std::vector<QString>{QStringLiteral("0x0001"), QStringLiteral("0x0001"),
                                           QStringLiteral("0x0004")}));

    // With the real one-second period, a stop ends the pause at once.
    CResendQueue idle;
    ASSERT_EQ(idle.StartThread(), 1);
    QElapsedTimer timer;
    timer.start();
    idle.StopThread();
    EXPECT_LT(timer.elapsed(), 500);
}
