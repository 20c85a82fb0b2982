/*
 * Tests the chat history store and the track list. Both keep records per visitor id in the order
 * they were added and can remove all of a visitor's records. AddLine numbers lines from 1 with a
 * counter that never goes back. ReplayForVisitor feeds one visitor's lines to the callback and
 * returns how many it fed. The tests check its locking against other threads, what happens when
 * the callback itself adds or removes lines, exact id matching, and the process-wide instances.
 * The fixture collects replays as "vid:text" strings.
 */
#include "app/ChatHistoryStore.h"
#include "app/TrackList.h"

#include <future>
#include <gtest/gtest.h>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Date, time, name and agent are fixed so tests vary only the id, the text and the type. The
// line's number comes from AddLine.
stChatLine Line(const QString& vid, const QString& text, int type = CHAT_LINE_VISITOR) {
    return stChatLine{QStringLiteral("2013-5-7"),
                      QStringLiteral("09:05:00"),
                      vid,
                      QStringLiteral("访客"),
                      QStringLiteral("agent"),
                      text,
                      type};
}

// A store whose replays are collected as "vid:text".
class ChatHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that replace this callback must set a formatting one again before calling Replay,
        // as the forgetting test does.
        store.SetCallback([this](const stChatLine& l) { replayed.push_back(l.vid + u':' + l.theText); });
    }
    std::vector<QString> Replay(const QString& vid) {
        // Clearing first makes the result hold only this replay's lines.
        replayed.clear();
        store.ReplayForVisitor(vid);
        return replayed;
    }

    CChatHistoryStore store;
    std::vector<QString> replayed;
};

} // namespace

TEST_F(ChatHistory, ReplayGivesOneVisitorsLinesInOrderWithEveryField) {
    const QString a = QStringLiteral("1234567890123");
    const QString b = QStringLiteral("1234567890124");
    for (int i = 0; i < 12; ++i) // more than one growth step, visitors alternating; numbered from 1
        ASSERT_EQ(store.AddLine(Line(i % 2 ? b : a, QString::number(i))), i + 1);
    EXPECT_EQ(Replay(a), (std::vector<QString>{a + ":0", a + ":2", a + ":4", a + ":6", a + ":8", a + ":10"}));
    // A 12-digit prefix of both ids matches neither visitor.
    EXPECT_TRUE(Replay(QStringLiteral("123456789012")).empty());

    const stChatLine in{QStringLiteral("2013-5-7"),
                        QStringLiteral("10:00:01"),
                        QStringLiteral("x"),
                        QStringLiteral("name"),
                        QStringLiteral("agent"),
                        QStringLiteral("[face:3] hi"),
                        CHAT_LINE_AGENT};
    store.AddLine(in);
    stChatLine out;
    store.SetCallback([&](const stChatLine& l) { out = l; });
    EXPECT_EQ(store.ReplayForVisitor(QStringLiteral("x")), 1);
    EXPECT_EQ(std::tie(out.theDate, out.theTime, out.vid, out.name, out.userName, out.theText, out.theType),
              std::tie(in.theDate, in.theTime, in.vid, in.name, in.userName, in.theText, in.theType));
    // Twelve lines came before this one, so it is number 13.
    EXPECT_EQ(out.historyNo, 13); // the replayed line carries the number AddLine gave it
}

TEST_F(ChatHistory, NumbersKeepGrowingAfterRemovals) {
    EXPECT_EQ(store.AddLine(Line(QStringLiteral("1"), QStringLiteral("a"))), 1);
    EXPECT_EQ(store.AddLine(Line(QStringLiteral("2"), QStringLiteral("b"))), 2);
    store.RemoveForVisitor(QStringLiteral("2"));
    // At this point only one line is stored, yet the number is 3, so numbers come from a counter
    // rather than from the count.
    EXPECT_EQ(store.AddLine(Line(QStringLiteral("2"), QStringLiteral("c"))), 3); // never reused
    std::vector<int> numbers;
    store.SetCallback([&](const stChatLine& l) { numbers.push_back(l.historyNo); });
    store.ReplayForVisitor(QStringLiteral("2"));
    EXPECT_EQ(numbers, std::vector<int>{3});
}

TEST_F(ChatHistory, RemoveForVisitorTakesAllItsLinesAndKeepsTheRest) {
    const QString a = QStringLiteral("1");
    const QString b = QStringLiteral("2");
    for (const auto& [vid, text] : std::vector<std::pair<QString, const char*>>{
             {b, "b0"}, {a, "a0"}, {a, "a1"}, {a, "a2"}, {b, "b1"}, {a, "a3"}})
        store.AddLine(Line(vid, QString::fromLatin1(text)));
    // Visitor a holds four lines, three of them in a row. A second removal, and removal of an
    // unknown id, both return 0.
    EXPECT_EQ(store.RemoveForVisitor(a), 4); // consecutive lines included
    EXPECT_EQ(store.RemoveForVisitor(a), 0);
    EXPECT_EQ(store.RemoveForVisitor(QStringLiteral("3")), 0);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_TRUE(Replay(a).empty());
    EXPECT_EQ(Replay(b), (std::vector<QString>{QStringLiteral("2:b0"), QStringLiteral("2:b1")}));
}

TEST_F(ChatHistory, LinesAddedDuringAReplayWaitForTheNextOne) {
    const QString a = QStringLiteral("1");
    store.AddLine(Line(a, QStringLiteral("first")));
    store.AddLine(Line(a, QStringLiteral("second")));
    std::future<int> other;
    bool otherWaited = false;
    store.SetCallback([&](const stChatLine& l) {
        replayed.push_back(l.theText);
        if (l.theText == QStringLiteral("first")) {
            // Another thread adds a line: it must wait for the replay to end.
            other = std::async(std::launch::async,
                               [&] { return store.AddLine(Line(a, QStringLiteral("late"))); });
            // A timeout after 100ms shows the other thread's AddLine is blocked while the replay
            // runs.
            otherWaited = other.wait_for(100ms) == std::future_status::timeout;
            // The replaying thread itself may add a line; it belongs to the next replay too.
            store.AddLine(Line(a, QStringLiteral("own")));
        }
    });
    store.ReplayForVisitor(a);
    EXPECT_TRUE(otherWaited);
    // The replay gives only the lines present when it started, so "own" is left out although it is
    // already stored.
    EXPECT_EQ(replayed, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    // "own" took number 3 while the replay ran, so "late" gets 4.
    EXPECT_EQ(other.get(), 4); // numbered after "own", which got in while the lock was held

    store.SetCallback([&](const stChatLine& l) { replayed.push_back(l.theText); });
    replayed.clear();
    // The next replay gives all four lines in number order.
    store.ReplayForVisitor(a);
    // "own" was added while the replay still held the lock, "late" only after it.
    EXPECT_EQ(replayed, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second"),
                                              QStringLiteral("own"), QStringLiteral("late")}));
}

// Ids that share a prefix or differ only in case are different visitors, in both lists.
TEST_F(ChatHistory, IdsCompareExactly) {
    CTrackList tracks;
    const std::vector<QString> ids{QStringLiteral("100"), QStringLiteral("1001"), QStringLiteral("10"),
                                   QStringLiteral("a7"), QStringLiteral("A7")};
    for (const QString& vid : ids) {
        store.AddLine(Line(vid, vid));
        tracks.AddTrack(stTrackInfo{QString(), QString(), vid, vid, QString(), 0});
    }
    for (const QString& vid : ids)
        EXPECT_EQ(Replay(vid), std::vector<QString>{vid + u':' + vid}) << qPrintable(vid);
    EXPECT_EQ(store.RemoveForVisitor(QStringLiteral("100")), 1);
    EXPECT_EQ(store.RemoveForVisitor(QStringLiteral("a7")), 1);
    // Only the upper-case "A7" is removed from the track list. "1" removes nothing, although it is
    // a prefix of "100", "1001" and "10".
    EXPECT_EQ(tracks.RemoveForVisitor(QStringLiteral("A7")), 1);
    EXPECT_EQ(tracks.RemoveForVisitor(QStringLiteral("1")), 0);
    EXPECT_EQ(Replay(QStringLiteral("1001")), std::vector<QString>{QStringLiteral("1001:1001")});
    EXPECT_EQ(Replay(QStringLiteral("A7")), std::vector<QString>{QStringLiteral("A7:A7")});
    std::vector<QString> left;
    for (const stTrackInfo& t : tracks.Snapshot())
        left.push_back(t.vid);
    // The tracks left keep the order they were added in, with "A7" taken out.
    EXPECT_EQ(left, (std::vector<QString>{QStringLiteral("100"), QStringLiteral("1001"), QStringLiteral("10"),
                                          QStringLiteral("a7")}));
}

// The replay's callback may forget the visitor it replays and add to it again: the replay ends there,
// and the next one gives the new line only.
TEST_F(ChatHistory, ACallbackThatForgetsTheVisitorEndsTheReplay) {
    const QString a = QStringLiteral("1");
    for (const char* text : {"one", "two", "three"})
        store.AddLine(Line(a, QString::fromLatin1(text)));
    store.SetCallback([&](const stChatLine& l) {
        replayed.push_back(l.theText);
        // The callback removes the visitor being replayed and adds a new line for it, so the
        // replay stops after "one".
        store.RemoveForVisitor(a);
        store.AddLine(Line(a, QStringLiteral("again")));
    });
    EXPECT_EQ(store.ReplayForVisitor(a), 1);
    EXPECT_EQ(replayed, std::vector<QString>{QStringLiteral("one")});
    store.SetCallback([&](const stChatLine& l) { replayed.push_back(l.vid + u':' + l.theText); });
    EXPECT_EQ(Replay(a), std::vector<QString>{QStringLiteral("1:again")});
    // "again" is the only line left: the removal inside the callback took "two" and "three" as
    // well.
    EXPECT_EQ(store.Count(), 1);
}

TEST(TrackList, AddAndRemoveForVisitor) {
    CTrackList list;
    bool called = false;
    list.SetCallback([&](const stTrackInfo&) { called = true; });
    int page = 0;
    // page counts 1 to 7 across the seven adds. AddTrack returns 1 each time, whatever the
    // visitor.
    for (const char* vid : {"1", "3", "1", "2", "3", "1", "2"})
        EXPECT_EQ(list.AddTrack(stTrackInfo{QStringLiteral("2013-5-7"), QStringLiteral("09:05:00"),
                                            QString::fromLatin1(vid), QStringLiteral("首页%1").arg(++page),
                                            QStringLiteral("http://example.com/"), 0}),
                  1);
    // Visitor 1 had three tracks, with pages 1, 3 and 6.
    EXPECT_EQ(list.RemoveForVisitor(QStringLiteral("1")), 3);
    EXPECT_EQ(list.Count(), 4);
    // What is left keeps the order it was added in, across visitors.
    std::vector<QString> left;
    for (const stTrackInfo& t : list.Snapshot())
        left.push_back(t.vid + u':' + t.title);
    EXPECT_EQ(left, (std::vector<QString>{QStringLiteral("3:首页2"), QStringLiteral("2:首页4"),
                                          QStringLiteral("3:首页5"), QStringLiteral("2:首页7")}));
    // A visitor forgotten and seen again starts empty.
    list.AddTrack(
        stTrackInfo{QString(), QString(), QStringLiteral("1"), QStringLiteral("new"), QString(), 0});
    EXPECT_EQ(list.RemoveForVisitor(QStringLiteral("1")), 1);
    // Neither AddTrack nor RemoveForVisitor nor Snapshot calls the callback.
    EXPECT_FALSE(called);
}

TEST(HistoryStores, ProcessWideInstances) {
    CChatHistoryStore* store = CChatHistoryStore::GetInstance();
    EXPECT_EQ(CChatHistoryStore::GetInstance(), store);
    store->AddLine(Line(QStringLiteral("1"), QStringLiteral("x")));
    CChatHistoryStore::Destroy();
    // Destroy drops the instance and the line added to it. The next GetInstance makes a new, empty
    // store, and the second Destroy leaves no instance behind for later tests.
    EXPECT_EQ(CChatHistoryStore::GetInstance()->Count(), 0);
    CChatHistoryStore::Destroy();

    CTrackList* tracks = CTrackList::GetInstance();
    EXPECT_EQ(CTrackList::GetInstance(), tracks);
    CTrackList::Destroy();
}
