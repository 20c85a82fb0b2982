#include "app/ChatHistoryStore.h"
#include "app/ResendQueue.h"
#include "app/TrackList.h"
#include "app/VisitorEvent.h"
#include "app/VisitorTable.h"

#include <QHash>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

// The receive, user-interface, queue and watchdog threads all at once on the same objects, with
// callbacks that call back in the way the main window does. Run under the sanitizer build, this
// shows the locking is sound; the counts at the end show nothing was lost or doubled.
TEST(Concurrency, TableQueueAndStoresUnderLoad) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;

    CVisitorTable table(VisitorTableTimings{1ms, 2ms});
    CResendQueue queue(ResendTimings{1ms, 2ms});
    CChatHistoryStore history;
    CTrackList tracks;
    CBlacklist blacklist;

    std::atomic<int> idleNotices{0};
    table.SetCallback([&](const stVisitorNotice& n) {
        idleNotices += table.GetState(n.text) >= 0 ? 1 : 0; // the online list asks the table again
        history.AddLine(stChatLine{{}, {}, n.text, {}, {}, QStringLiteral("left"), CHAT_LINE_SYSTEM});
    });

    std::mutex logMutex;
    QHash<QString, QStringList> noticesBySid;
    queue.SetCallback([&](const stResendNotice& n) {
        table.GetVisitorInfoValue(n.vid); // the request's "vInfo_i"
        if (n.code != QLatin1String(RESEND_NOTICE_SEND))
            history.AddLine(stChatLine{{}, {}, n.vid, {}, {}, n.text, CHAT_LINE_SYSTEM});
        std::lock_guard lock(logMutex);
        noticesBySid[n.sid].push_back(n.code);
    });

    table.SetEnabled(true);
    queue.SetEnabled(true);
    ASSERT_EQ(table.StartWatchdog(), 1);
    ASSERT_EQ(queue.StartThread(), 1);

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            history.SetCallback([](const stChatLine&) {});
            for (int i = 0; i < kRounds; ++i) {
                const QString vid = QStringLiteral("%1%2").arg(t + 1).arg(i, 12, 10, QLatin1Char('0'));
                VisitorEvent e;
                e.vid = vid;
                e.state = VISITOR_CHATTING;
                e.visitorValue = i;
                e.receivedTick = CurrentTickCount();
                table.AddOrUpdate(e);
                table.SetState(vid, VISITOR_ACTIVE_CHAT);
                table.GetVisitorCopy(vid);
                if (i % 2)
                    table.Remove(vid);

                const QString sid = QStringLiteral("%1-%2").arg(t).arg(i);
                queue.AddRequest(sid, 2 + i % 5, vid, QStringLiteral("line"));
                if (i % 3 == 0)
                    queue.Acknowledge(sid);

                history.AddLine(stChatLine{{}, {}, vid, {}, {}, QStringLiteral("hi"), CHAT_LINE_VISITOR});
                history.ReplayForVisitor(vid);
                tracks.AddTrack(stTrackInfo{{}, {}, vid, {}, {}, 0});
                blacklist.Add(vid, {});
                blacklist.IsBlackListed(vid);
                if (i % 4 == 0) {
                    history.RemoveForVisitor(vid);
                    tracks.RemoveForVisitor(vid);
                    blacklist.Remove(vid);
                }
                if (i % 50 == 0) {
                    table.SetEnabled(i % 100 == 0);
                    queue.SetEnabled(true);
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    table.SetEnabled(true);
    // Let the queue finish every request and the watchdog mark the idle visitors, then stop both.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((queue.PendingCount() > 0 || idleNotices.load() == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    queue.StopThread();
    table.StopWatchdog();

    EXPECT_EQ(queue.PendingCount(), 0);
    EXPECT_EQ(table.Count(), kThreads * kRounds / 2);
    EXPECT_EQ(tracks.Count(), kThreads * kRounds * 3 / 4);
    EXPECT_EQ(blacklist.Count(), kThreads * kRounds * 3 / 4);
    EXPECT_GT(idleNotices.load(), 0);

    // Every request: at most two sends, and a give-up only after both and only as the last notice.
    std::lock_guard lock(logMutex);
    for (auto it = noticesBySid.cbegin(); it != noticesBySid.cend(); ++it) {
        const QStringList& codes = it.value();
        ASSERT_LE(codes.size(), 3) << it.key().toStdString();
        for (int i = 0; i < codes.size(); ++i) {
            const bool send = codes[i] == QLatin1String(RESEND_NOTICE_SEND);
            EXPECT_EQ(send, i < 2) << it.key().toStdString() << " " << codes.join(u',').toStdString();
        }
    }
}
