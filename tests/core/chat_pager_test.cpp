#include "data/AccessStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

enum class Move { Open, First, Prev, Next, Goto, Last };

struct Step {
    Move move;
    int arg;       // page for Goto
    int firstLine; // lines expected, by their number; 0 for none
    int lastLine;
    int page;
};

struct Scenario {
    const char* name;
    int lines;
    std::vector<Step> steps;
};

class ChatPagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString path = CopyTemplate(dir);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(store.Open(path), 1);
        rows.Attach(store);
    }

    // Lines "1".."n" of the visitor, all stored within the same second.
    void AddLines(const QString& vid, int from, int to) {
        for (int i = from; i <= to; ++i)
            store.InsertChatLine(MakeLine(vid, QString::number(i)));
    }

    void Do(Move move, int arg, const QString& vid) {
        switch (move) {
        case Move::Open:
            return store.OpenChatPager(vid);
        case Move::First:
            return store.FirstPage();
        case Move::Prev:
            return store.PrevPage();
        case Move::Next:
            return store.NextPage();
        case Move::Goto:
            return store.GotoPage(arg);
        case Move::Last:
            return store.LastPage();
        }
    }

    // The numbers of the delivered lines, checking every row's code and visitor.
    std::vector<int> Delivered(const char* code, const QString& vid) {
        std::vector<int> numbers;
        for (const VisitorRecord& r : rows.Take()) {
            EXPECT_EQ(r.code, QString::fromLatin1(code));
            EXPECT_EQ(r.vid, vid);
            numbers.push_back(r.theText.toInt());
        }
        return numbers;
    }

    static std::vector<int> Range(int first, int last) {
        std::vector<int> v;
        for (int i = first; first > 0 && i <= last; ++i)
            v.push_back(i);
        return v;
    }

    QTemporaryDir dir;
    HaccessCtr store;
    RowCollector rows;
};

} // namespace

TEST_F(ChatPagerTest, MovesFollowThePageArithmetic) {
    const std::vector<Scenario> scenarios = {
        {"worked example",
         40,
         {{Move::Open, 0, 1, 15, 1},
          {Move::Next, 0, 16, 30, 2},
          {Move::Next, 0, 31, 40, 3},
          {Move::Prev, 0, 16, 30, 2},
          {Move::Goto, 1, 1, 15, 1}}},
        {"16 lines", 16, {{Move::Open, 0, 1, 15, 1}, {Move::Next, 0, 16, 16, 2}}},
        {"15 lines", 15, {{Move::Open, 0, 1, 15, 1}, {Move::Next, 0, 1, 15, 1}}},
        {"30 lines", 30, {{Move::Open, 0, 1, 15, 1}, {Move::Next, 0, 16, 30, 2}}},
        {"previous on page 1, go to beyond and below",
         20,
         {{Move::Open, 0, 1, 15, 1},
          {Move::Prev, 0, 1, 15, 1},
          {Move::Goto, 9, 16, 20, 2},
          {Move::Goto, 0, 1, 15, 1}}},
        {"go to in both directions",
         75,
         {{Move::Open, 0, 1, 15, 1},
          {Move::Goto, 2, 16, 30, 2},
          {Move::Goto, 3, 31, 45, 3},
          {Move::Goto, 1, 1, 15, 1},
          {Move::Last, 0, 61, 75, 5},
          {Move::First, 0, 1, 15, 1}}},
        {"no lines",
         0,
         {{Move::Open, 0, 0, 0, 1},
          {Move::Next, 0, 0, 0, 0},
          {Move::Prev, 0, 0, 0, 1},
          {Move::Last, 0, 0, 0, 0}}},
    };
    int visitor = 0;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const QString vid = QString::number(++visitor);
        AddLines(vid, 1, s.lines);
        AddLines(QStringLiteral("other"), 1, 2); // lines of another visitor never show
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            SCOPED_TRACE(i);
            Do(step.move, step.arg, vid);
            EXPECT_EQ(Delivered("0x0002", vid), Range(step.firstLine, step.lastLine));
            EXPECT_EQ(store.Pager(1).page, step.page);
        }
    }
}

TEST_F(ChatPagerTest, StaleCountsDeliverOnlyRowsThatExist) {
    const QString vid = QStringLiteral("7");
    store.OpenChatPager(vid);
    EXPECT_TRUE(rows.Take().empty());

    // Lines arrive while the pager still counts none: the last page cannot be computed from the stale
    // count (its first row would be -14) and shows nothing rather than reading outside the result.
    AddLines(vid, 1, 20);
    store.LastPage();
    EXPECT_TRUE(rows.Take().empty());
    EXPECT_EQ(store.Pager(1).firstRow, -14);

    // The first-page move counts afresh; the page count waits for the next opening.
    store.FirstPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 15));
    EXPECT_EQ(store.Pager(1).pageCount, 0);
    store.OpenChatPager(vid);
    rows.Take();
    EXPECT_EQ(store.Pager(1).pageCount, 2);

    // Lines deleted while the pager counts 20: no row past the end of the result.
    store.NextPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(16, 20));
    store.DeleteChatLines(vid);
    AddLines(vid, 1, 3);
    store.LastPage();
    EXPECT_TRUE(rows.Take().empty());
    store.LoadChatPage(vid); // rows 16..20 of the pager, three rows in the file
    EXPECT_TRUE(rows.Take().empty());
    store.FirstPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 3));

    // Lines of another visitor change nothing; rows changed by any statement are counted afresh.
    AddLines(QStringLiteral("other"), 1, 40);
    store.LastPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 3));
    ASSERT_EQ(store.Execute("DELETE FROM chat WHERE vid = ? AND theText <> '1'", {vid}), 1);
    store.FirstPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 1));
    EXPECT_EQ(store.Pager(1).rowCount, 1);

    // A rollback run through Execute takes back lines counted since the BEGIN.
    ASSERT_EQ(store.GetChatPageCount(vid), 1);
    ASSERT_EQ(store.Execute("BEGIN"), 1);
    AddLines(vid, 2, 20);
    ASSERT_EQ(store.Execute("INSERT INTO chat (vid, theText, theType) VALUES (?, 'N', 1)", {vid}), 1);
    EXPECT_EQ(store.GetChatPageCount(vid), 2);
    ASSERT_EQ(store.Execute("ROLLBACK"), 1);
    EXPECT_EQ(store.GetChatPageCount(vid), 1);
    store.LastPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 1));
}

TEST_F(ChatPagerTest, AnotherFileIsCountedAfresh) {
    const QString vid = QStringLiteral("7");
    AddLines(vid, 1, 20);
    store.OpenChatPager(vid);
    rows.Take();

    // Another agent's file, with three lines of a visitor of the same id.
    const QString other = CopyTemplate(dir, QStringLiteral("Other.mdb"));
    {
        HaccessCtr filler;
        ASSERT_EQ(filler.Open(other), 1);
        for (int i = 1; i <= 3; ++i)
            filler.InsertChatLine(MakeLine(vid, QString::number(i)));
    }
    ASSERT_EQ(store.Open(other), 1);
    store.FirstPage();
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 3));
    EXPECT_EQ(store.Pager(1).rowCount, 3);
    store.LastPage(); // from the fresh count: rows 1..3 again, page count as opening computed it
    EXPECT_EQ(Delivered("0x0002", vid), Range(1, 3));
}

TEST_F(ChatPagerTest, TwoPagersKeepTheirOwnVisitorAndPage) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    AddLines(a, 1, 40);
    AddLines(b, 1, 20);

    // Moves on pagers that were never opened deliver nothing.
    store.NextPage();
    store.LastPage2();
    store.FirstPage();
    EXPECT_TRUE(rows.Take().empty());

    store.OpenChatPager(a);
    store.NextPage();
    rows.Take();
    store.OpenChatPager2(b);
    EXPECT_EQ(Delivered("0x0005", b), Range(1, 15));
    store.NextPage2();
    EXPECT_EQ(Delivered("0x0005", b), Range(16, 20));
    store.PrevPage2();
    EXPECT_EQ(Delivered("0x0005", b), Range(1, 15));

    EXPECT_EQ(store.Pager(1).vid, a);
    EXPECT_EQ(store.Pager(1).page, 2);
    store.NextPage();
    EXPECT_EQ(Delivered("0x0002", a), Range(31, 40));

    // The profile page names its visitor with every go-to request.
    store.GotoPage2(2, b);
    EXPECT_EQ(Delivered("0x0005", b), Range(16, 20));
    store.LoadChatPage2(QStringLiteral("NULL"));
    EXPECT_EQ(Delivered("0x0005", b), Range(16, 20));
    EXPECT_EQ(store.Pager(1).page, 3);
}

// Every move against the pager arithmetic applied to the full statement read afresh at each move,
// whatever a move starts from (a page read before, either end, a page far away), while lines are
// stored that sort last, first or in between (the clock set back, several in one second), lines
// without date_time arrive, and lines are deleted: the keyed reads give exactly the rows and numbers
// that counting from the first row gives.
TEST_F(ChatPagerTest, MovesMatchTheFullStatementReadAfresh) {
    ManualClock clock;
    ClockScope scope(clock);
    const QString vid = QStringLiteral("1371234567890");
    RawDb raw(dir.filePath(QStringLiteral("UserData.mdb")));
    const auto ordered = [&] {
        return raw.Column("SELECT theText FROM chat WHERE vid = '1371234567890' ORDER BY date_time, rowid");
    };
    int stored = 0;
    const auto store_line = [&] { store.InsertChatLine(MakeLine(vid, QStringLiteral("L%1").arg(++stored))); };
    for (int i = 0; i < 200; ++i) {
        store_line();
        clock.Advance(std::chrono::milliseconds(i % 3 == 0 ? 1000 : 0));
    }
    AddLines(QStringLiteral("other"), 1, 30);

    struct Numbers {
        int firstRow = 0, lastRow = 0, rowCount = 0, pageCount = 0, page = 0;
    } ref;
    QStringList expected;
    const auto load = [&](const QStringList& all) {
        const int first = std::max(ref.firstRow, 1);
        const int last = std::min({ref.lastRow, ref.firstRow + 14, static_cast<int>(all.size())});
        expected = first <= last ? all.mid(first - 1, last - first + 1) : QStringList{};
    };
    const auto first = [&] {
        const QStringList all = ordered();
        ref.firstRow = 1;
        ref.rowCount = static_cast<int>(all.size());
        ref.lastRow = std::min(ref.rowCount, 15);
        ref.page = 1;
        load(all);
    };
    const auto last = [&] {
        const int r = ref.rowCount % 15;
        ref.firstRow = r != 0 ? ref.rowCount - r + 1 : ref.rowCount - 14;
        ref.lastRow = ref.rowCount;
        ref.page = ref.pageCount;
        load(ordered());
    };
    const auto moveTo = [&](int firstRow, int page) {
        ref.firstRow = firstRow;
        ref.lastRow = firstRow + 15;
        ref.page = page;
        load(ordered());
    };

    store.OpenChatPager(vid);
    rows.Take();
    first();
    ref.pageCount = (ref.rowCount + 14) / 15;
    quint32 seed = 3;
    for (int step = 0; step < 500; ++step) {
        seed = seed * 1103515245u + 12345u;
        const int pick = static_cast<int>((seed >> 8) % 20);
        const int page = static_cast<int>((seed >> 16) % (ref.pageCount + 3));
        switch (pick) {
        case 0: // a line stored within the same second, or later
            clock.Advance(std::chrono::milliseconds((seed & 1) * 1000));
            store_line();
            continue;
        case 1: { // the clock set back: the line sorts among the older ones
            const QDateTime now = clock.LocalNow();
            clock.SetLocalNow(now.addSecs(-static_cast<int>((seed >> 4) % 60)));
            store_line();
            clock.SetLocalNow(now);
            continue;
        }
        case 2: // a line without date_time (it sorts first), or some lines deleted
            ASSERT_EQ(store.Execute((seed & 1) ? "INSERT INTO chat (vid, theText, theType) VALUES (?, 'N', 1)"
                                               : "DELETE FROM chat WHERE vid = ? AND rowid % 7 = 0",
                                    {vid}),
                      1);
            continue;
        case 3:
            store.OpenChatPager(vid);
            first();
            ref.pageCount = (ref.rowCount + 14) / 15;
            break;
        case 4:
            store.FirstPage();
            first();
            break;
        case 5:
        case 6:
        case 7:
            store.PrevPage();
            if (ref.firstRow - 15 < 1 || ref.page - 1 < 1)
                first();
            else
                moveTo(ref.firstRow - 15, ref.page - 1);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            store.NextPage();
            if (ref.firstRow + 30 > ref.rowCount || ref.page + 1 > ref.pageCount)
                last();
            else
                moveTo(ref.firstRow + 15, ref.page + 1);
            break;
        case 12:
        case 13:
        case 14:
        case 15:
            store.GotoPage(page);
            if (page < 1)
                first();
            else if (ref.firstRow + (page - ref.page) * 15 + 15 > ref.rowCount || page > ref.pageCount)
                last();
            else
                moveTo(ref.firstRow + (page - ref.page) * 15, page);
            break;
        default:
            store.LastPage();
            last();
            break;
        }
        QStringList delivered;
        for (const VisitorRecord& r : rows.Take())
            delivered << r.theText;
        ASSERT_EQ(delivered.join(u' ').toStdString(), expected.join(u' ').toStdString()) << "step " << step;
        const ChatPagerState pager = store.Pager(1);
        ASSERT_EQ(pager.firstRow, ref.firstRow) << "step " << step;
        ASSERT_EQ(pager.lastRow, ref.lastRow);
        ASSERT_EQ(pager.rowCount, ref.rowCount);
        ASSERT_EQ(pager.pageCount, ref.pageCount);
        ASSERT_EQ(pager.page, ref.page);
    }
}
