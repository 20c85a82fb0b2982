// What a pager move holds in memory must not grow with the visitor's number of lines: a move reads
// the page's rows only, and the page count the pages ask for reads no line.

#include "data/AccessStore.h"

#include "ChatLineWriter.h"
#include "HeapPeak.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// 30 lines of "small" among 20,000 of "large".
QByteArray VisitorOfLine(int i) {
    return i % 667 == 5 && i < 20010 ? "small" : "large";
}

TEST(ChatPagerHeap, AMoveHoldsNoMoreForTwentyThousandLinesThanForThirty) {
    if (!HeapPeakAvailable())
        GTEST_SKIP() << "the sanitizer's allocator cannot be wrapped";
    QTemporaryDir dir;
    const QString path = CopyTemplate(dir);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(WriteChatLines(path, 20030, VisitorOfLine, QDateTime(QDate(2013, 5, 7), QTime(9, 10)), 1000));
    HaccessCtr store;
    ASSERT_EQ(store.Open(path), 1);
    RowCollector rows;
    rows.Attach(store);

    struct Peaks {
        long long open, next, last, goTo, pages;
    };
    const auto measure = [&](const QString& vid) {
        Peaks p{};
        p.open = HeapPeakOf([&] { store.OpenChatPager(vid); });
        p.next = HeapPeakOf([&] { store.NextPage(); });
        p.last = HeapPeakOf([&] { store.LastPage(); });
        p.goTo = HeapPeakOf([&] { store.GotoPage(1); });
        // As the records and profile pages open a visitor: the pager, its page count, the last page.
        p.pages = HeapPeakOf([&] {
            store.OpenChatPager2(vid);
            if (store.GetChatPageCount(vid) > 1)
                store.LastPage2();
        });
        return p;
    };
    // A first pass fills SQLite's page cache, which is bounded and kept: the second pass shows what
    // the moves themselves hold.
    measure(QStringLiteral("small"));
    measure(QStringLiteral("large"));
    rows.Take();
    const Peaks small = measure(QStringLiteral("small"));
    EXPECT_EQ(rows.Take().size(), 15u * 4 + 30); // 30 lines: the next page is the last
    const Peaks large = measure(QStringLiteral("large"));
    EXPECT_EQ(rows.Take().size(), 15u + 15 + 5 + 15 + 15 + 5);

    // Reading every line would hold megabytes; a page, a few kilobytes whatever the line count.
    const long long slack = 32 * 1024;
    EXPECT_LT(large.open, small.open + slack) << large.open;
    EXPECT_LT(large.next, small.next + slack) << large.next;
    EXPECT_LT(large.last, small.last + slack) << large.last;
    EXPECT_LT(large.goTo, small.goTo + slack) << large.goTo;
    EXPECT_LT(large.pages, small.pages + slack) << large.pages;
}

} // namespace
