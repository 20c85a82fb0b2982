#include "app/PtrArrayEx.h"
#include "app/VisitorEvent.h"
#include "app/VisitorTable.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::WaitUntil;

namespace {

// An element that counts the live instances, to show who deletes what.
struct Counted {
    static inline int live = 0;
    int value = 0;
    Counted() { ++live; }
    ~Counted() { --live; }
};

std::vector<int> Values(const CPtrArrayEx<Counted>& array) {
    std::vector<int> out;
    for (int i = 0; i < array.GetCount(); ++i)
        out.push_back(array.GetAt(i) ? array.GetAt(i)->value : -1);
    return out;
}

void Fill(CPtrArrayEx<Counted>& array, std::initializer_list<int> values) {
    for (int v : values)
        array.Add()->value = v;
}

VisitorEvent Event(const QString& vid, int state, quint32 tick = 0) {
    VisitorEvent e;
    e.code = QString::fromLatin1(VISITOR_EVENT_STATE);
    e.vid = vid;
    e.state = state;
    e.receivedTick = tick;
    return e;
}

} // namespace

TEST(PtrArrayEx, RemoveAtKeepsOrderAndRejectsOutsideIndexes) {
    struct Case {
        int index;
        int result;
        std::vector<int> left;
    };
    const Case cases[] = {
        {0, 1, {2, 3}}, {1, 1, {1, 3}}, {2, 1, {1, 2}}, {3, 0, {1, 2, 3}}, {-1, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        {
            CPtrArrayEx<Counted> array;
            Fill(array, {1, 2, 3});
            EXPECT_EQ(array.RemoveAt(c.index), c.result);
            EXPECT_EQ(Values(array), c.left);
            EXPECT_EQ(Counted::live, static_cast<int>(c.left.size())); // the removed one is deleted
            EXPECT_EQ(array.GetAt(static_cast<int>(c.left.size())), nullptr);
        }
        EXPECT_EQ(Counted::live, 0); // the array deletes the rest
    }
    CPtrArrayEx<Counted> empty;
    EXPECT_EQ(empty.RemoveAt(0), 0);
    EXPECT_EQ(empty.GetAt(0), nullptr);
}

TEST(PtrArrayEx, GrowsAndShrinksOwningItsElements) {
    CPtrArrayEx<Counted> array;
    for (int i = 0; i < 25; ++i)
        array.Add()->value = i;
    EXPECT_EQ(array.GetCount(), 25);
    EXPECT_EQ(array.GetAt(24)->value, 24);

    EXPECT_EQ(array.SetSize(5), 1); // elements beyond the new size are deleted
    EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Counted::live, 5);
    EXPECT_EQ(array.SetSize(-1), 0);
    EXPECT_EQ(array.GetCount(), 5);

    // A slot freed by a removal gets a fresh element, not the old one's values.
    array.RemoveAt(4);
    EXPECT_EQ(array.Add()->value, 0);

    EXPECT_EQ(array.SetSize(0), 1);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_NE(array.Add(), nullptr);
    EXPECT_EQ(array.GetCount(), 1);
}

TEST(VisitorTable, AddOrUpdateRemoveAndReaders) {
    CVisitorTable table;
    const QString a = QStringLiteral("1234567890123"); // 13-digit ids are kept exactly
    const QString b = QStringLiteral("1234567890124");

    VisitorEvent e = Event(a, VISITOR_ON_SITE);
    e.visitorValue = 77;
    e.servingUid = 12;
    EXPECT_EQ(table.AddOrUpdate(e), 1);
    EXPECT_EQ(table.AddOrUpdate(Event(b, VISITOR_INVITED)), 1);
    e.state = VISITOR_CHATTING;
    EXPECT_EQ(table.AddOrUpdate(e), 0); // known visitor: overwritten, count unchanged
    EXPECT_EQ(table.Count(), 2);

    EXPECT_EQ(table.Exists(a), 1);
    EXPECT_EQ(table.GetState(a), VISITOR_CHATTING);
    EXPECT_EQ(table.GetState(b), VISITOR_INVITED);
    EXPECT_EQ(table.GetVisitorInfoValue(a), 77);
    EXPECT_EQ(table.GetServingAgent(a), 12);
    EXPECT_EQ(table.SetState(b, VISITOR_REFUSED), 1);
    EXPECT_EQ(table.GetState(b), VISITOR_REFUSED);

    EXPECT_EQ(table.Remove(a), 1);
    EXPECT_EQ(table.Remove(a), 0);
    EXPECT_EQ(table.GetState(a), -1);
    EXPECT_EQ(table.Count(), 1);
}

TEST(VisitorTable, UnknownVisitorGivesDefaultsAndChangesNothing) {
    CVisitorTable table;
    table.AddOrUpdate(Event(QStringLiteral("100"), VISITOR_CHATTING));
    const QString unknown = QStringLiteral("1000"); // a longer id with the same start
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"GetState", [&] { return table.GetState(unknown); }, -1},
        {"Exists", [&] { return table.Exists(unknown); }, 0},
        {"SetState", [&] { return table.SetState(unknown, 4); }, 0},
        {"GetVisitorInfoValue", [&] { return table.GetVisitorInfoValue(unknown); }, 0},
        {"GetServingAgent", [&] { return table.GetServingAgent(unknown); }, 0},
        {"Remove", [&] { return table.Remove(unknown); }, 0},
        {"GetVisitorCopy", [&] { return table.GetVisitorCopy(unknown) ? 1 : 0; }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetState(QStringLiteral("100")), VISITOR_CHATTING);
}

TEST(VisitorTable, CopyCarriesTheEventFieldsButNotValueFlagOrTick) {
    CVisitorTable table;
    VisitorEvent e;
    e.code = QStringLiteral("0x0002");
    e.date = QStringLiteral("2013-5-7");
    e.time = QStringLiteral("09:05:00");
    e.vid = QStringLiteral("42");
    e.name = QStringLiteral("访客");
    e.ip = QStringLiteral("10.0.0.1");
    e.address = QStringLiteral("北京");
    e.count = 3;
    e.chatFlag = 1;
    e.state = 3;
    e.visitorValue = 9;
    e.title = QStringLiteral("首页");
    e.url = QStringLiteral("http://example.com/");
    e.ownUid = 5;
    e.servingUid = 6;
    e.servingName = QStringLiteral("agent");
    e.text = QStringLiteral("你好");
    e.receivedTick = 12345;
    table.AddOrUpdate(e);

    const auto copy = table.GetVisitorCopy(e.vid);
    ASSERT_TRUE(copy.has_value());
    VisitorEvent expected = e;
    expected.visitorValue = 0;
    expected.chatFlag = 0;
    expected.receivedTick = 0;
    const auto fields = [](const VisitorEvent& v) {
        return std::make_tuple(v.code, v.date, v.time, v.vid, v.name, v.ip, v.address, v.count, v.chatFlag,
                               v.state, v.visitorValue, v.title, v.url, v.ownUid, v.servingUid, v.servingName,
                               v.text, v.receivedTick);
    };
    EXPECT_EQ(fields(*copy), fields(expected));
}

namespace {

// A table with the watchdog's default limits, driven pass by pass, whose notices are collected.
class WatchdogPass : public ::testing::Test {
protected:
    void SetUp() override {
        table.SetEnabled(true);
        table.SetCallback([this](const stVisitorNotice& n) {
            std::lock_guard lock(mutex);
            notices.push_back(n.code + u'|' + n.text + u'|' + QString::number(n.state));
            last = n;
        });
    }
    // Puts `vid` in the table (unless it is there already) and has a pass mark it, and every other
    // entry not written since the last pass; returns the watchdog's notice for `vid`, the newest entry.
    stVisitorNotice Marked(const QString& vid, bool add = true) {
        if (add)
            table.AddOrUpdate(Event(vid, VISITOR_ON_SITE, m_tick));
        m_tick += 600001;
        EXPECT_GE(table.RunWatchdogPass(m_tick), 1);
        Take();
        std::lock_guard lock(mutex);
        return last;
    }
    std::vector<QString> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(notices, {});
    }

    CVisitorTable table;
    std::mutex mutex;
    std::vector<QString> notices;
    stVisitorNotice last;

private:
    quint32 m_tick = 1000;
};

} // namespace

TEST_F(WatchdogPass, MarksOnlyAfterMoreThanTheIdleLimit) {
    struct Case {
        quint32 updated;
        quint32 idle;
        bool marked;
    };
    const Case cases[] = {
        {1000, 600000, false},
        {1000, 600001, true},
        {0xFFFFFFF0u, 600001, true}, // the tick counter wraps in between
        {0xFFFFFFF0u, 600000, false},
        {1000, 0xFFFFFFFDu, false}, // updated 3 ms after the tick the pass was given
        {2, 0xFFFFFFFDu, false},    // the same across the wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updated);
        table.AddOrUpdate(Event(QStringLiteral("7"), VISITOR_CHATTING, c.updated));
        EXPECT_EQ(table.RunWatchdogPass(c.updated + c.idle), c.marked ? 1 : 0);
        EXPECT_EQ(table.GetState(QStringLiteral("7")), c.marked ? VISITOR_LEFT : VISITOR_CHATTING);
        EXPECT_EQ(Take(),
                  c.marked ? std::vector<QString>{QStringLiteral("0x0002|7|5")} : std::vector<QString>{});
    }
}

TEST_F(WatchdogPass, MarksAgainOnlyAfterAnotherIdleLimitAndReportsInTableOrder) {
    const quint32 t = 5000;
    for (const char* vid : {"3", "1", "2"})
        table.AddOrUpdate(Event(QString::fromLatin1(vid), VISITOR_ON_SITE, t));
    table.AddOrUpdate(Event(QStringLiteral("3"), VISITOR_CHATTING, t)); // keeps its place at the front
    table.AddOrUpdate(Event(QStringLiteral("9"), VISITOR_ON_SITE, t + 600001)); // fresh at the first pass

    EXPECT_EQ(table.RunWatchdogPass(t + 600001), 3);
    EXPECT_EQ(Take(), (std::vector<QString>{QStringLiteral("0x0002|3|5"), QStringLiteral("0x0002|1|5"),
                                            QStringLiteral("0x0002|2|5")}));
    EXPECT_EQ(table.GetState(QStringLiteral("9")), VISITOR_ON_SITE);

    EXPECT_EQ(table.RunWatchdogPass(t + 600001 + 600000), 0);
    EXPECT_EQ(table.RunWatchdogPass(t + 600001 + 600001), 4); // the three again, and "9" as well
}

// A departure stands until anything is heard of the visitor after the watchdog's mark; ending one that
// stands removes the rest and the entry, one that no longer stands touches nothing.
TEST_F(WatchdogPass, ADepartureStandsUntilTheVisitorIsHeardOf) {
    struct Case {
        const char* name;
        std::function<void(CVisitorTable&, const QString& vid)> meanwhile;
        bool stands;
    };
    const Case cases[] = {
        {"nothing heard", [](CVisitorTable&, const QString&) {}, true},
        {"another visitor heard of", [](CVisitorTable& t, const QString&) { t.NoteHeardOf("other"); }, true},
        {"a line or a page view", [](CVisitorTable& t, const QString& vid) { t.NoteHeardOf(vid); }, false},
        {"an event written", [](CVisitorTable& t, const QString& vid) { t.AddOrUpdate(Event(vid, 0, 1)); },
         false},
        {"entry gone", [](CVisitorTable& t, const QString& vid) { t.Remove(vid); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString vid = QString::number(++n);
        const stVisitorNotice notice = Marked(vid);
        ASSERT_EQ(notice.text, vid);
        ASSERT_NE(notice.mark, 0u);
        c.meanwhile(table, vid);
        EXPECT_EQ(table.DepartureStands(notice), c.stands);
        bool removed = false;
        EXPECT_EQ(table.EndDeparture(notice, [&] { removed = true; }), c.stands);
        EXPECT_EQ(removed, c.stands);
        EXPECT_EQ(table.Exists(vid), c.stands || c.name == std::string("entry gone") ? 0 : 1);
    }

    // Heard of, then marked again: the first notice no longer stands, the second does.
    const stVisitorNotice first = Marked(QStringLiteral("9"));
    table.NoteHeardOf(QStringLiteral("9"));
    const stVisitorNotice second = Marked(QStringLiteral("9"), false);
    ASSERT_EQ(second.text, QStringLiteral("9"));
    EXPECT_FALSE(table.EndDeparture(first, nullptr));
    EXPECT_TRUE(table.EndDeparture(second, nullptr));
    EXPECT_EQ(table.Exists(QStringLiteral("9")), 0);

    // A notice of no watchdog pass stands as it comes.
    table.AddOrUpdate(Event(QStringLiteral("8"), VISITOR_ON_SITE, 0));
    EXPECT_TRUE(
        table.EndDeparture(stVisitorNotice{QStringLiteral("0x0002"), QStringLiteral("8"), 5}, nullptr));
    EXPECT_EQ(table.Exists(QStringLiteral("8")), 0);
}

// The receive thread notes a visitor with the table before it records the visitor's lines and pages, so
// it waits while a departure removes them: what it then records comes after the removal and stays.
TEST_F(WatchdogPass, AReturnWaitsForTheDepartureBeingEnded) {
    const QString vid = QStringLiteral("7");
    const stVisitorNotice notice = Marked(vid);
    std::atomic<bool> recorded{false};
    std::thread receiver;
    EXPECT_TRUE(table.EndDeparture(notice, [&] {
        receiver = std::thread([&] {
            table.NoteHeardOf(vid);
            table.AddOrUpdate(Event(vid, VISITOR_CHATTING, 1));
            recorded = true;
        });
        EXPECT_FALSE(WaitUntil([&] { return recorded.load(); }, 100ms)) << "recorded while being removed";
    }));
    receiver.join();
    EXPECT_EQ(table.GetState(vid), VISITOR_CHATTING);
}

// Look-ups by key against a walk over a model of the table, through adds, overwrites, removals and
// visitors gone and back: exact ids (no prefix, no case folding, leading zeros kept), 13 digits, and the
// entries' order as the watchdog reports it.
TEST_F(WatchdogPass, KeyedLookUpsMatchAWalkInTableOrder) {
    const QString ids[] = {QStringLiteral("100"),
                           QStringLiteral("1001"),
                           QStringLiteral("10"),
                           QStringLiteral("0100"),
                           QStringLiteral("1234567890123"),
                           QStringLiteral("1234567890124"),
                           QStringLiteral("a7"),
                           QStringLiteral("A7")};
    std::vector<std::pair<QString, int>> model; // id and state, in table order
    const auto walk = [&](const QString& vid) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == vid)
                return static_cast<int>(i);
        return -1;
    };
    quint32 seed = 7;
    for (int step = 0; step < 600; ++step) {
        seed = seed * 1103515245u + 12345u;
        const QString& vid = ids[(seed >> 8) % std::size(ids)];
        const int state = static_cast<int>((seed >> 16) % 7);
        const int at = walk(vid);
        switch ((seed >> 20) % 4) {
        case 0:
        case 1:
            ASSERT_EQ(table.AddOrUpdate(Event(vid, state)), at < 0 ? 1 : 0);
            if (at < 0)
                model.emplace_back(vid, state);
            else
                model[static_cast<size_t>(at)].second = state;
            break;
        case 2:
            ASSERT_EQ(table.Remove(vid), at < 0 ? 0 : 1);
            if (at >= 0)
                model.erase(model.begin() + at);
            break;
        default:
            ASSERT_EQ(table.SetState(vid, state), at < 0 ? 0 : 1);
            if (at >= 0)
                model[static_cast<size_t>(at)].second = state;
            break;
        }
        for (const QString& id : ids) {
            const int i = walk(id);
            ASSERT_EQ(table.GetState(id), i < 0 ? -1 : model[static_cast<size_t>(i)].second)
                << step << " " << id.toStdString();
            ASSERT_EQ(table.Exists(id), i < 0 ? 0 : 1);
        }
        ASSERT_EQ(table.Count(), static_cast<int>(model.size()));
    }
    std::vector<QString> order;
    for (const auto& [vid, state] : model)
        order.push_back(QStringLiteral("0x0002|") + vid + QStringLiteral("|5"));
    EXPECT_EQ(table.RunWatchdogPass(600001), static_cast<int>(model.size()));
    EXPECT_EQ(Take(), order);
}

TEST_F(WatchdogPass, DoesNothingWhileDisabled) {
    table.AddOrUpdate(Event(QStringLiteral("7"), VISITOR_CHATTING, 0));
    table.SetEnabled(false);
    EXPECT_EQ(table.RunWatchdogPass(0x7FFFFFFF), 0);
    EXPECT_EQ(table.GetState(QStringLiteral("7")), VISITOR_CHATTING);
    EXPECT_TRUE(Take().empty());
}

TEST(VisitorWatchdog, ThreadReportsWithoutHoldingTheLockAndStopsAtOnce) {
    CVisitorTable table(VisitorTableTimings{10ms, 30ms});
    std::mutex mutex;
    std::vector<int> statesSeen;
    // The callback asks the table from another thread and waits for the answer: that only works when
    // the watchdog released the table's lock before calling.
    table.SetCallback([&](const stVisitorNotice& n) {
        auto answer = std::async(std::launch::async, [&] { return table.GetState(n.text); });
        const bool answered = answer.wait_for(5s) == std::future_status::ready;
        std::lock_guard lock(mutex);
        statesSeen.push_back(answered ? answer.get() : -100);
    });
    table.AddOrUpdate(Event(QStringLiteral("55"), VISITOR_CHATTING, CurrentTickCount()));
    ASSERT_EQ(table.StartWatchdog(), 1);
    EXPECT_EQ(table.StartWatchdog(), 0); // runs already

    // Nothing happens while disabled, however long it waits.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(table.GetState(QStringLiteral("55")), VISITOR_CHATTING);

    table.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !statesSeen.empty();
    }));
    table.StopWatchdog();
    std::lock_guard lock(mutex);
    EXPECT_EQ(statesSeen.front(), VISITOR_LEFT);

    // With the real five-second period, a stop ends the pause at once.
    CVisitorTable idle;
    ASSERT_EQ(idle.StartWatchdog(), 1);
    QElapsedTimer timer;
    timer.start();
    idle.StopWatchdog();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(idle.IsRunning());
}

TEST(VisitorTable, ProcessWideInstance) {
    CVisitorTable* table = CVisitorTable::GetInstance();
    EXPECT_EQ(CVisitorTable::GetInstance(), table);
    table->AddOrUpdate(Event(QStringLiteral("1"), VISITOR_ON_SITE));
    CVisitorTable::Destroy();
    EXPECT_EQ(CVisitorTable::GetInstance()->GetState(QStringLiteral("1")), -1);
    CVisitorTable::Destroy();
}

TEST(Blacklist, AddLookUpAndLift) {
    CBlacklist list;
    EXPECT_EQ(list.IsBlackListed(QStringLiteral("200")), 0);
    EXPECT_EQ(list.Add(QStringLiteral("200"), QStringLiteral("2013-05-07 09:05")), 1);
    EXPECT_EQ(list.Add(QStringLiteral("300"), QStringLiteral("2013-05-07 09:06")), 1);
    EXPECT_EQ(list.Add(QStringLiteral("abc"), QStringLiteral("2013-05-07 09:07")), 1);
    EXPECT_EQ(list.Add(QStringLiteral("200"), QStringLiteral("2013-05-07 10:00")), 0); // once per id

    EXPECT_EQ(list.IsBlackListed(QStringLiteral("abc")), 1);
    EXPECT_EQ(list.IsBlackListed(QStringLiteral("ABC")), 0);
    EXPECT_EQ(list.IsBlackListed(QStringLiteral("20")), 0);
    EXPECT_EQ(list.BlockTime(QStringLiteral("200")), QStringLiteral("2013-05-07 09:05"));
    EXPECT_EQ(list.BlockTime(QStringLiteral("400")), QString());

    EXPECT_EQ(list.Remove(QStringLiteral("200")), 1);
    EXPECT_EQ(list.Remove(QStringLiteral("200")), 0);
    const auto entries = list.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].vid, QStringLiteral("300"));
    EXPECT_EQ(entries[1].vid, QStringLiteral("abc"));
    EXPECT_EQ(list.IsBlackListed(QStringLiteral("200")), 0);
    EXPECT_EQ(Blacklist().Count(), 0); // the process-wide list starts empty
}
