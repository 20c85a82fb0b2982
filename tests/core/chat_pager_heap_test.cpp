// What a pager move holds in memory must not grow with the visitor's number of lines: a move reads
// the page's rows only.

#include "data/AccessStore.h"

#include "HeapPeak.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Lines of two visitors written straight into the file, one transaction: "small" gets 30 lines,
// "large" 20,000, interleaved.
bool FillStore(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO chat (theDate, theTime, vid, name, userName, theText, theType, date_time) "
        "VALUES ('2013-5-7', '09:05:00', ?, 'visitor', 'agent', ?, 1, ?)",
        -1, &stmt, nullptr);
    for (int i = 0; i < 20030; ++i) {
        const bool small = i % 667 == 5 && i < 20010;
        const QByteArray text = "line " + QByteArray::number(i) + " of a conversation of moderate length";
        const QByteArray stamp = "2013-05-07 09:" + QByteArray::number(10 + i / 1000) + ":00";
        sqlite3_bind_text(stmt, 1, small ? "small" : "large", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, stamp.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

TEST(ChatPagerHeap, AMoveHoldsNoMoreForTwentyThousandLinesThanForThirty) {
    if (!HeapPeakAvailable())
        GTEST_SKIP() << "the sanitizer's allocator cannot be wrapped";
    QTemporaryDir dir;
    const QString path = CopyTemplate(dir);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(FillStore(path));
    HaccessCtr store;
    ASSERT_EQ(store.Open(path), 1);
    RowCollector rows;
    rows.Attach(store);

    struct Peaks {
        long long open, next, last, goTo;
    };
    const auto measure = [&](const QString& vid) {
        Peaks p{};
        p.open = HeapPeakOf([&] { store.OpenChatPager(vid); });
        p.next = HeapPeakOf([&] { store.NextPage(); });
        p.last = HeapPeakOf([&] { store.LastPage(); });
        p.goTo = HeapPeakOf([&] { store.GotoPage(1); });
        return p;
    };
    // A first pass fills SQLite's page cache, which is bounded and kept: the second pass shows what
    // the moves themselves hold.
    measure(QStringLiteral("small"));
    measure(QStringLiteral("large"));
    rows.Take();
    const Peaks small = measure(QStringLiteral("small"));
    EXPECT_EQ(rows.Take().size(), 15u * 4); // 30 lines: the next page is the last
    const Peaks large = measure(QStringLiteral("large"));
    EXPECT_EQ(rows.Take().size(), 15u + 15 + 5 + 15);

    // Reading every line would hold megabytes; a page, a few kilobytes whatever the line count.
    const long long slack = 32 * 1024;
    EXPECT_LT(large.open, small.open + slack) << large.open;
    EXPECT_LT(large.next, small.next + slack) << large.next;
    EXPECT_LT(large.last, small.last + slack) << large.last;
    EXPECT_LT(large.goTo, small.goTo + slack) << large.goTo;
}

} // namespace
