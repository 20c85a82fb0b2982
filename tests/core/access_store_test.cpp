/*
 * Checks the chat-history store HaccessCtr against copies of the generated template database. When
 * opening fails, the file must stay unchanged: missing, junk, empty, foreign, read-only,
 * unwritable or damaged files are all refused. Writes must report whether they reached the file,
 * visitor and chat texts must round-trip exactly, and result rows go to a callback that may itself
 * run statements. A "NULL" export reads whatever chat selection the store made last. Fixture tests
 * get a fresh copy in a temporary folder with a RowCollector attached, while RawDb writes fixtures
 * and reads results through a second SQLite connection to the same file.
 */
#include "data/AccessStore.h"

#include "FaultInjection.h"
#include "StoreFixture.h"
#include "TestSupport.h"
#include "app/Clock.h"
#include "app/VisitorEvent.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every TEST_F gets its own temporary folder, template copy and opened store; SetUp stops the test
// when any of these fails.
class AccessStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = CopyTemplate(dir);
        // The message shows the path looked up, which depends on VELMORA_PROGRAM_DIR.
        ASSERT_FALSE(path.isEmpty()) << "template missing: " << TemplatePath().toStdString();
        ASSERT_EQ(store.Open(path), 1);
        rows.Attach(store);
    }

    // Inserts a visitor with a fixed date_time. A refused insert fails the test, but because
    // ASSERT is used inside a helper, only this helper returns and the test itself goes on.
    void AddVisitor(const QString& vid, const QString& name, int oldMan = 0) {
        stVisitorInfo v;
        v.vid = vid;
        v.name = name;
        v.oldMan = oldMan;
        v.date_time = QStringLiteral("2013-5-7 09:05:00");
        ASSERT_EQ(store.InsertVisitor(v), 1);
    }
    void AddLines(const QString& vid, int n, int type = CHAT_LINE_VISITOR) {
        for (int i = 1; i <= n; ++i)
            store.InsertChatLine(MakeLine(vid, QStringLiteral("line %1").arg(i), type));
    }

    QTemporaryDir dir;
    QString path;
    HaccessCtr store;
    RowCollector rows;
};

} // namespace

// A missing path, 4096 bytes of junk and an empty path must each leave the store unopened. Every
// later call then returns its empty value, and no row reaches the callback.
TEST(AccessStoreOpen, MissingOrDamagedFileFailsQuietlyAndCreatesNothing) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("Users/7/UserData.mdb"));
    const QString junk = dir.filePath(QStringLiteral("junk.mdb"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();

    for (const QString& p : {missing, junk, QString()}) {
        HaccessCtr store;
        RowCollector rows;
        rows.Attach(store);
        EXPECT_EQ(store.Open(p), 0) << p.toStdString();
        EXPECT_EQ(store.Execute("SELECT 1"), 0);
        store.InsertChatLine(MakeLine(QStringLiteral("1"), QStringLiteral("x")));
        EXPECT_EQ(store.InsertVisitor(stVisitorInfo{}), 0);
        EXPECT_EQ(store.GetVisitor(QStringLiteral("1")), nullptr);
        EXPECT_FALSE(store.VisitorExists(QStringLiteral("1")));
        EXPECT_EQ(store.GetVisitorName(QStringLiteral("1")), QString());
        EXPECT_EQ(store.CountChatLines(QStringLiteral("1")), 0);
        EXPECT_EQ(store.GetChatPageCount(QStringLiteral("1")), 0);
        EXPECT_EQ(store.ExportChatText(QStringLiteral("1")), QString());
        EXPECT_EQ(store.ExportChatText(QStringLiteral("NULL")), QString());
        store.LoadVisitorList();
        store.OpenChatPager(QStringLiteral("1"));
        store.LastPage();
        EXPECT_TRUE(rows.rows.empty());
    }
    // Opening a missing path must create neither the file nor its missing parent folders.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Users"))));
}

// Besides an empty file and a database with an unrelated table, a database with visitor and chat
// tables that have only a vid column must be refused too.
TEST(AccessStoreOpen, EmptyFileOrDatabaseWithoutTheHistoryTablesIsRefusedUntouched) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* sql; // nullptr: a 0-byte file
    };
    const Case cases[] = {
        {"empty.mdb", nullptr},
        {"other.mdb", "CREATE TABLE notes(id INTEGER)"},
        {"two.mdb", "CREATE TABLE visitor(vid TEXT); CREATE TABLE chat(vid TEXT)"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Writing no bytes creates the 0-byte file; the SQL cases then fill it through RawDb.
        WriteAll(path, QByteArray());
        if (c.sql) {
            RawDb raw(path);
            raw.Run(c.sql);
        }
        // The mode is set to 0640 so the test can see that a refused file keeps its mode, unlike
        // an accepted one.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QByteArray before = ReadAll(path);

        HaccessCtr store;
        EXPECT_EQ(store.Open(path), 0) << c.name;
        store.InsertChatLine(MakeLine(QStringLiteral("1"), QStringLiteral("x")));
        EXPECT_EQ(ReadAll(path), before) << c.name;
        EXPECT_EQ(ModeOf(path), 0640u) << c.name;
        // No -wal file next to it means the refused file was not switched to write-ahead logging.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))) << c.name;
    }
}

// The copied file starts at 0644; after opening and a first write, the file must be 0600 and the
// agent's folder 0700.
TEST(AccessStoreOpen, AgentFileAndFolderAreForTheOwnerOnly) {
    ProgramFolder folder;
    const QString agentDir = folder.File(QStringLiteral("Users/42"));
    ASSERT_TRUE(QDir().mkpath(agentDir));
    const QString target = agentDir + QStringLiteral("/UserData.mdb");
    ASSERT_TRUE(QFile::copy(TemplatePath(), target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    HaccessCtr store;
    ASSERT_EQ(store.Open(target), 1);
    store.InsertChatLine(MakeLine(QStringLiteral("1"), QStringLiteral("x")));
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(ModeOf(agentDir), 0700u);
    // The journal lets a second connection (the record viewer) read while this one writes.
    RawDb viewer(target);
    EXPECT_EQ(viewer.Column("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
}

// The history in a folder of its own that another user (see RunAsOtherUser) owns and may use.
class StoreFolder {
public:
    // 0711 on the temporary folder lets the other user reach Users through it without listing it.
    StoreFolder() {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
        QDir().mkpath(Folder());
        m_file = CopyTemplate(m_dir, QStringLiteral("Users/UserData.mdb"));
    }
    // Without root, a folder left read-only could not be emptied.
    ~StoreFolder() { ::chmod(QFile::encodeName(Folder()).constData(), 0700); }
    QString Folder() const { return m_dir.filePath(QStringLiteral("Users")); }
    const QString& File() const { return m_file; }
    // Hands the folder and file to the other user with these modes.
    bool HandOver(mode_t folderMode, mode_t fileMode) {
        for (const auto& [path, mode] : {std::pair(Folder(), folderMode), std::pair(m_file, fileMode)}) {
            const QByteArray native = QFile::encodeName(path);
            // A gid of -1 leaves the group unchanged, so only the owner changes. The loop stops at
            // the first failure and reports false.
            if (::chown(native.constData(), OtherUid(), static_cast<gid_t>(-1)) != 0 ||
                ::chmod(native.constData(), mode) != 0)
                return false;
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

// Overwrites the type byte of the first page of a table or index: the file still opens and lists its
// tables, but reading that tree finds it damaged.
void DamageRootPage(const QString& file, const char* name) {
    RawDb raw(file);
    const QString sql =
        QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(QLatin1String(name));
    // rootpage counts from 1, so its first byte is at (page - 1) * pageSize; with 4096-byte pages,
    // page 3 starts at byte 8192.
    const int page = raw.Column(sql.toUtf8().constData()).value(0).toInt();
    const int pageSize = raw.Column("PRAGMA page_size").value(0).toInt();
    // A name with no row reads as 0, which would seek to -pageSize; the assertion stops that
    // before the file is touched.
    ASSERT_GT(page, 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(static_cast<qint64>(page - 1) * pageSize);
    f.write(QByteArray(1, '\x07'));
}

// Each case stores 300 chat lines for ids 0 to 6 (i % 7), then damages a tree or restricts the
// modes. It hands the folder to the other user and opens the store as that user. A refused case
// must leave the file's bytes, the file and folder modes, and the folder listing as they were.
TEST(AccessStoreOpen, AStoreThatCannotTakeEveryLineIsRefusedUntouched) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        const char* damaged; // the tree whose first page is overwritten, or nullptr
        int opened;
    };
    const Case cases[] = {
        {"usable", 0700, 0600, nullptr, 1},
        {"read-only file", 0700, 0444, nullptr, 0},
        {"read-only folder", 0555, 0600, nullptr, 0},
        {"damaged chat table", 0700, 0600, "chat", 0},
        {"damaged chat index", 0700, 0600, "chat_vid_time", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        ASSERT_FALSE(folder.File().isEmpty());
        {
            RawDb raw(folder.File());
            raw.Run(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO chat (vid, theText, date_time) SELECT i % 7, printf('line %04d', i), i FROM n");
        }
        if (c.damaged)
            DamageRootPage(folder.File(), c.damaged);
        // The handover comes after the inserts and the damage, which both need the test's own
        // write access.
        ASSERT_TRUE(folder.HandOver(c.folderMode, c.fileMode));
        const QByteArray before = ReadAll(folder.File());
        const QStringList filesBefore = QDir(folder.Folder()).entryList(QDir::Files | QDir::Hidden);

        const QString file = folder.File();
        EXPECT_EQ(RunAsOtherUser([&] { return HaccessCtr().Open(file); }), c.opened);
        // The usable case opened, so changes to the file are allowed and the checks below are
        // skipped.
        if (c.opened)
            continue;
        EXPECT_EQ(ReadAll(file), before);
        EXPECT_EQ(ModeOf(file), c.fileMode);
        EXPECT_EQ(ModeOf(folder.Folder()), c.folderMode);
        // Listing hidden files too catches any journal, -wal or -shm file left beside the refused
        // store.
        EXPECT_EQ(QDir(folder.Folder()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }
}

TEST_F(AccessStoreTest, WritesThatDoNotReachTheFileSaySo) {
    stTrackInfo track;
    track.vid = QStringLiteral("1");
    // These three small writes fit in the pages the file already has.
    EXPECT_TRUE(store.InsertChatLine(MakeLine(QStringLiteral("1"), QStringLiteral("fits"))));
    EXPECT_TRUE(store.InsertTrack(track));
    EXPECT_TRUE(store.UpdateVisitorTime(QStringLiteral("1"), QStringLiteral("2013-5-7 09:05:00")));
    // The file may not grow any more: lines that need a page of their own fail.
    ASSERT_EQ(store.Execute("PRAGMA max_page_count = 1"), 1);
    const QString longText(10000, u'x');
    EXPECT_FALSE(store.InsertChatLine(MakeLine(QStringLiteral("1"), longText)));
    track.title = longText;
    EXPECT_FALSE(store.InsertTrack(track));
    // Only the first short line is stored: the failed insert left nothing behind.
    EXPECT_EQ(store.CountChatLines(QStringLiteral("1")), 1);
    // Room again: stored.
    ASSERT_EQ(store.Execute("PRAGMA max_page_count = 100000"), 1);
    EXPECT_TRUE(store.InsertChatLine(MakeLine(QStringLiteral("1"), longText)));
    EXPECT_EQ(store.CountChatLines(QStringLiteral("1")), 2);
}

// The texts mix single and double quotes, percent signs, %s and %1, and a leading-zero id, so both
// SQL quoting and string formatting are exercised.
TEST_F(AccessStoreTest, VisitorRoundTripKeepsTextsExactly) {
    stVisitorInfo v;
    v.info = QStringLiteral("note with 'quote' \"double\" and 100% %s %1");
    v.theDate = QStringLiteral("2013-5-7");
    v.theTime = QStringLiteral("09:05:00");
    v.vid = QStringLiteral("0123");
    v.name = QStringLiteral("O'Brien 50%");
    v.ip = QStringLiteral("10.0.0.1");
    v.address = QStringLiteral("上海");
    v.theCount = 7;
    v.sex = 2;
    v.phone = QStringLiteral("021-1");
    v.tel = QStringLiteral("021-2");
    v.email = QStringLiteral("a@b.c");
    v.oldMan = 1;
    v.date_time = QStringLiteral("2013-5-7 09:05:00");
    ASSERT_EQ(store.InsertVisitor(v), 1);

    const auto got = store.GetVisitor(QStringLiteral("0123"));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->info, v.info);
    EXPECT_EQ(got->theDate, v.theDate);
    EXPECT_EQ(got->theTime, v.theTime);
    EXPECT_EQ(got->vid, QStringLiteral("0123"));
    EXPECT_EQ(got->name, v.name);
    EXPECT_EQ(got->ip, v.ip);
    EXPECT_EQ(got->address, v.address);
    EXPECT_EQ(got->theCount, 7);
    EXPECT_EQ(got->sex, 2);
    EXPECT_EQ(got->phone, v.phone);
    EXPECT_EQ(got->tel, v.tel);
    EXPECT_EQ(got->email, v.email);
    EXPECT_EQ(got->oldMan, 0) << "oldMan and date_time are not read";
    EXPECT_EQ(got->date_time, QString());
    EXPECT_EQ(store.GetVisitorName(QStringLiteral("0123")), v.name);
    EXPECT_TRUE(store.VisitorExists(QStringLiteral("0123")));

    // Ids are compared as texts: 123 is another visitor, and no such row gives null, false and "".
    EXPECT_EQ(store.GetVisitor(QStringLiteral("123")), nullptr);
    EXPECT_FALSE(store.VisitorExists(QStringLiteral("123")));
    EXPECT_EQ(store.GetVisitorName(QStringLiteral("123")), QString());

    // A 13-digit id keeps every digit, and a visitor inserted twice stays one row.
    AddVisitor(QStringLiteral("1371234567890"), QStringLiteral("x"));
    // Inserting vid 0123 again returns 0, and the table still holds just the two rows, in
    // insertion order.
    EXPECT_EQ(store.InsertVisitor(v), 0);
    RawDb raw(path);
    EXPECT_EQ(raw.Column("SELECT vid FROM visitor ORDER BY rowid"),
              (QStringList{QStringLiteral("0123"), QStringLiteral("1371234567890")}));
}

TEST_F(AccessStoreTest, UpdatesTouchOnlyTheNamedVisitor) {
    AddVisitor(QStringLiteral("1"), QStringLiteral("one"));
    AddVisitor(QStringLiteral("2"), QStringLiteral("two"));

    store.UpdateVisitorName(QStringLiteral("1"), QStringLiteral("新名字 'x'"), 1);
    store.UpdateVisitorTime(QStringLiteral("1"), QStringLiteral("2014-1-2 03:04:05"));
    stVisitorInfo changed;
    changed.vid = QStringLiteral("2");
    changed.name = QStringLiteral("deux");
    changed.theCount = 3;
    changed.oldMan = 1;
    store.UpdateVisitor(changed);
    changed.vid = QStringLiteral("3"); // no row: nothing changes, nothing is inserted
    store.UpdateVisitor(changed);

    RawDb raw(path);
    // Visitor 1 has the new name, flag and time. Visitor 2's oldMan became 1 through
    // UpdateVisitor, while its date_time kept AddVisitor's value.
    EXPECT_EQ(raw.Column("SELECT name || '|' || oldMan || '|' || date_time FROM visitor ORDER BY vid"),
              (QStringList{QStringLiteral("新名字 'x'|1|2014-1-2 03:04:05"),
                           QStringLiteral("deux|1|2013-5-7 09:05:00")}));
    EXPECT_EQ(raw.Column("SELECT theCount FROM visitor WHERE vid = '2'"), QStringList{QStringLiteral("3")});
}

TEST_F(AccessStoreTest, NullColumnsReadAsEmptyInEveryRow) {
    RawDb raw(path);
    // Rows with NULLs are inserted directly: every delivered field must read as empty or 0, never
    // as the value from the row before.
    raw.Run(
        "INSERT INTO visitor (vid, name, oldMan, date_time) VALUES ('1', 'first', 1, 't1'),"
        " ('2', NULL, 1, NULL), ('3', 'third', NULL, 't3');"
        "INSERT INTO chat (vid, theType, theText) VALUES ('1', 1, 'a'), ('2', NULL, NULL), ('3', 1, 'c');");
    store.LoadVisitorList();
    auto list = rows.Take();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].code, QStringLiteral("0x0001"));
    EXPECT_EQ(list[1].vid, QStringLiteral("2"));
    EXPECT_EQ(list[1].name, QString()) << "not the previous row's name";
    EXPECT_EQ(list[1].date_time, QString());
    // Visitor 2 has one chat line, so its count is 1.
    EXPECT_EQ(list[1].count, 1);

    // oldMan NULL reads as 0: the third visitor has no saved note.
    store.LoadVisitorNames();
    list = rows.Take();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, QStringLiteral("0x0004"));
    EXPECT_EQ(list[1].vid, QStringLiteral("2"));
    EXPECT_EQ(list[1].name, QString());

    // Visitor 2's single line has NULL type and text, which must be delivered as 0 and as an empty
    // text.
    store.OpenChatPager(QStringLiteral("2"));
    list = rows.Take();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].theType, 0);
    EXPECT_EQ(list[0].theText, QString());
}

TEST_F(AccessStoreTest, VisitorListSkipsVisitorsWithoutLinesAndSurvivesReentry) {
    AddVisitor(QStringLiteral("1"), QStringLiteral("one"));
    AddVisitor(QStringLiteral("2"), QStringLiteral("two"));
    AddVisitor(QStringLiteral("3"), QStringLiteral("three"));
    AddLines(QStringLiteral("1"), 2);
    AddLines(QStringLiteral("3"), 1);
    stTrackInfo track;
    track.theDate = QStringLiteral("2013-5-7");
    track.theTime = QStringLiteral("09:05:00");
    track.vid = QStringLiteral("1");
    track.title = QStringLiteral("home '%'");
    track.url = QStringLiteral("http://example.com/?a=1&b='2'");
    store.InsertTrack(track);

    // The receiver may run statements of its own while the list is delivered.
    struct Reentrant {
        HaccessCtr* store;
        QStringList vids;
        // Each row is recorded as vid:count, and then a statement runs from inside the callback,
        // which the delivery of the remaining rows must survive.
        static void Proc(VisitorRecord* row, void* owner) {
            auto* self = static_cast<Reentrant*>(owner);
            self->vids << row->vid + u':' + QString::number(row->count);
            self->store->GetChatPageCount(QStringLiteral("nobody"));
        }
    } receiver{&store, {}};
    store.SetCallback(&Reentrant::Proc, &receiver);
    // Visitor 2 has no chat lines and is left out; the counts are the numbers of lines stored.
    store.LoadVisitorList();
    EXPECT_EQ(receiver.vids, (QStringList{QStringLiteral("1:2"), QStringLiteral("3:1")}));

    // After its lines are deleted, visitor 1 drops out of the list, but its visitor row stays.
    store.DeleteChatLines(QStringLiteral("1"));
    receiver.vids.clear();
    store.LoadVisitorList();
    EXPECT_EQ(receiver.vids, QStringList{QStringLiteral("3:1")});
    EXPECT_TRUE(store.VisitorExists(QStringLiteral("1")));
    // The collector replaces Reentrant as receiver before the track is loaded.
    rows.Attach(store);
    store.LoadTrack(QStringLiteral("1"));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].code, QStringLiteral("0x0003"));
    EXPECT_EQ(rows.rows[0].theDate, track.theDate);
    EXPECT_EQ(rows.rows[0].theTime, track.theTime);
    EXPECT_EQ(rows.rows[0].vid, track.vid);
    EXPECT_EQ(rows.rows[0].title, track.title);
    EXPECT_EQ(rows.rows[0].url, track.url);
    EXPECT_EQ(rows.rows[0].theType, 0);
}

TEST_F(AccessStoreTest, ChatPageCountRoundsUp) {
    struct Case {
        const char* vid;
        int lines;
        int pages;
    };
    // Pages hold 15 lines, rounded up: 0 lines give 0 pages, 15 give 1, 16 give 2, and 31 give 3
    // (31 / 15 = 2.07).
    for (const Case& c : {Case{"a", 0, 0}, Case{"b", 15, 1}, Case{"c", 16, 2}, Case{"d", 31, 3}}) {
        AddLines(QString::fromLatin1(c.vid), c.lines);
        EXPECT_EQ(store.GetChatPageCount(QString::fromLatin1(c.vid)), c.pages) << c.vid;
        EXPECT_EQ(store.CountChatLines(QString::fromLatin1(c.vid)), c.lines) << c.vid;
    }
}

TEST_F(AccessStoreTest, ChatLineIsStampedWithTheTimeOfStoring) {
    ManualClock clock(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6)));
    ClockScope scope(clock);
    store.InsertChatLine(MakeLine(QStringLiteral("9"), QStringLiteral("hi")));
    RawDb raw(path);
    // theDate and theTime keep the line's own values, while date_time is stamped from the clock
    // with two-digit month and day.
    EXPECT_EQ(raw.Column("SELECT theDate || ' ' || theTime || '|' || date_time FROM chat"),
              QStringList{QStringLiteral("2013-5-7 09:05:00|2024-02-03 04:05:06")});
}

TEST_F(AccessStoreTest, ExportChatTextExactForm) {
    ManualClock clock;
    ClockScope scope(clock);
    const QString vid = QStringLiteral("1371234567890");
    // Stored in one second, read back in the order stored; the later-stored line comes after both.
    store.InsertChatLine(MakeLine(vid, QStringLiteral("你好 \"quoted\" 100% %s %1")));
    store.InsertChatLine(MakeLine(vid, QStringLiteral("system"), CHAT_LINE_SYSTEM));
    store.InsertChatLine(MakeLine(vid, QStringLiteral("agent's answer"), CHAT_LINE_AGENT));
    // The first three lines share one stored second; Advance puts "again" one second later.
    clock.Advance(std::chrono::seconds(1));
    store.InsertChatLine(MakeLine(vid, QStringLiteral("again"), CHAT_LINE_VISITOR));

    // Each line becomes a header made of the speaker, the line's own date and time in brackets, a
    // space and CRLF, followed by the text indented by three spaces and CRLF. Agent lines get a
    // fixed label instead of the visitor's, and the system line is left out.
    const QString expected =
        QStringLiteral("访客[1371234567890] (2013-5-7 09:05:00) \r\n   你好 \"quoted\" 100% %s %1\r\n"
                       "客服人员 (2013-5-7 09:05:00) \r\n   agent's answer\r\n"
                       "访客[1371234567890] (2013-5-7 09:05:00) \r\n   again\r\n");
    EXPECT_EQ(store.ExportChatText(vid), expected);

    // "NULL" reads the current result set: the last chat selection of any operation.
    EXPECT_EQ(store.GetChatPageCount(vid), 1);
    EXPECT_EQ(store.ExportChatText(QStringLiteral("NULL")), expected);

    // A visitor with only system lines and an unknown visitor both export as empty.
    AddLines(QStringLiteral("sys"), 3, CHAT_LINE_SYSTEM);
    EXPECT_EQ(store.ExportChatText(QStringLiteral("sys")), QString());
    EXPECT_EQ(store.ExportChatText(QStringLiteral("nobody")), QString());
}

// The page count leaves the visitor's lines as the current result set without reading them: a "NULL"
// reader still reads them afterwards, as the pages open a visitor (whether a pager counted first or
// not), and gets what a later statement gave once one ran.
TEST_F(AccessStoreTest, PageCountLeavesTheLinesForNullReaders) {
    const QString vid = QStringLiteral("1371234567890");
    const QString other = QStringLiteral("1371234567891");
    AddLines(vid, 16);
    AddLines(other, 3);
    const QString lines = store.ExportChatText(vid);
    const QString otherLines = store.ExportChatText(other);
    ASSERT_FALSE(lines.isEmpty());
    struct Case {
        const char* name;
        std::function<void()> before; // before the count
        std::function<void()> after;  // between the count and the read
        QString read;
    };
    const Case cases[] = {
        {"count alone", [] {}, [] {}, lines},
        {"as the records page opens a visitor", [&] { store.OpenChatPager(vid); }, [&] { store.LastPage(); },
         lines},
        {"as the profile page opens it", [&] { store.OpenChatPager2(vid); }, [&] { store.GotoPage2(2, vid); },
         lines},
        {"another visitor's count", [] {}, [&] { store.GetChatPageCount(other); }, otherLines},
        {"a later statement", [] {}, [&] { store.GetVisitor(vid); }, QString()},
        {"a line stored since", [] {}, [&] { AddLines(other, 1); }, QString()},
    };
    // The cases run one after another on the same store; Take drops the delivered rows so each
    // case starts with an empty collector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // 16 lines on 15-line pages give 2 pages.
        EXPECT_EQ(store.GetChatPageCount(vid), 2);
        c.after();
        EXPECT_EQ(store.ExportChatText(QStringLiteral("NULL")), c.read);
        rows.Take();
    }
}

// A statement that fails to prepare, or that runs with an unbound marker, returns 0 and must not
// replace the result set that a "NULL" export reads.
TEST_F(AccessStoreTest, RejectedStatementKeepsTheCurrentResult) {
    AddLines(QStringLiteral("1"), 1);
    ASSERT_EQ(store.GetChatPageCount(QStringLiteral("1")), 1);
    EXPECT_EQ(store.Execute("SELECT * FROM no_such_table"), 0);
    EXPECT_EQ(store.Execute("SELECT * FROM chat WHERE vid = ?"), 0) << "a marker without a value";
    EXPECT_EQ(store.ExportChatText(QStringLiteral("NULL")),
              QStringLiteral("访客[1] (2013-5-7 09:05:00) \r\n   line 1\r\n"));
}

// GetInstance returns the same object on every call; DeleteInstance releases it at the end of the
// test.
TEST_F(AccessStoreTest, ProcessWideInstance) {
    HaccessCtr* a = HaccessCtr::GetInstance();
    EXPECT_EQ(a, HaccessCtr::GetInstance());
    EXPECT_EQ(a->Open(path), 1);
    EXPECT_EQ(a->CountChatLines(QStringLiteral("x")), 0);
    HaccessCtr::DeleteInstance();
}
