/*
 * Exercises CDbOperator against a SQLite file database opened through the ODBC driver manager,
 * along with the connection-string builder, the settings loader and the timeouts against silent
 * test servers. Each fixture test gets a fresh program folder holding the database file, an
 * OrgDatabase that seeds and reads that file directly, and an operator already connected to it.
 * Every check therefore compares what the operator reports with what the file really holds. Query
 * rows reach the test row by row through the SetCallback hook. IsOpen serves throughout as the
 * visible sign of whether the last statement left a result set.
 */
#include "data/DbOperator.h"

#include "platform/Paths.h"

#include "OrgDatabase.h"
#include "QtPrinters.h"
#include "SilentDatabase.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::OrgDatabase;
using velmora::test::ProgramFolder;

namespace {

// Through the real driver manager to the SQLite3 ODBC driver: the "database" value is the file.
DbSettings SqliteSettings() {
    // Used by each fixture operator and by the operators a test builds only to be refused or left
    // unconnected.
    return DbSettings{QStringLiteral("SQLite3"), QString(), 5};
}

// Receives the rows that QueryLeaveMessages hands to CollectRow. op must point at the operator
// doing the delivery, so that the callback can probe it from another thread.
struct Delivery {
    CDbOperator* op = nullptr;
    std::vector<stLeaveMsg> rows;
    // Stays true unless some probe fails to finish within two seconds, which would mean the
    // operator held its lock while calling back.
    bool lockFreeDuringCallback = true;
};

// Has the row-plus-owner signature that SetCallback takes. It copies the row rather than keeping
// the pointer.
void CollectRow(stLeaveMsg* row, void* owner) {
    auto* delivery = static_cast<Delivery*>(owner);
    delivery->rows.push_back(*row);
    // Another thread must get the operator while the rows are being delivered.
    auto probe = std::async(std::launch::async, [op = delivery->op] { return op->IsOpen(); });
    // Only the timing is checked, not the returned value: a probe that finishes in time shows that
    // IsOpen did not wait on the delivering thread.
    if (probe.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        delivery->lockFreeDuringCallback = false;
}

class DbOperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ready must hold before connecting. With the SQLite3 settings, the name from db.Name() is
        // resolved in the program folder and must already exist there.
        ASSERT_TRUE(db.Ready());
        // Connect returns 1 on success. The user, password and server still go into the connection
        // string, but the driver opens the named file.
        ASSERT_EQ(op.Connect(QStringLiteral("sa"), QStringLiteral("secret"), db.Name(),
                             QStringLiteral("127.0.0.1")),
                  1);
    }

    // Fills every text field so that tests can see which fields Insert and Update store. Sex 5
    // lets the insert test show that the given value is not kept. Organisation 7 and agent 11
    // match the rows the tests seed.
    stVisitorInfo Visitor(const QString& vid) const {
        stVisitorInfo info;
        info.vid = vid;
        info.orgUser_id = 11;
        info.organ_id = 7;
        info.name = QStringLiteral("张三");
        info.sex = 5;
        info.mobile = QStringLiteral("13800000000");
        info.phone = QStringLiteral("010-1234");
        info.email = QStringLiteral("z@example.com");
        info.qq = QStringLiteral("12345");
        info.address = QStringLiteral("北京");
        info.info = QStringLiteral("first note");
        return info;
    }

    // Declared before db and op, so the folder exists while they are built and is destroyed after
    // them, because members are destroyed in reverse order.
    ProgramFolder folder; // holds the database file
    OrgDatabase db;
    CDbOperator op{SqliteSettings()};
};

// Seeds 31 messages for organisation 7 and 3 for organisation 8, so the query must both filter by
// organisation and stop at 30 rows.
TEST_F(DbOperatorTest, LeaveMessagesCappedAtThirtyOfTheOrganisation) {
    // statu alternates with i % 2: for example id 7 gets 1 and id 8 gets 0, which the loop below
    // checks row by row.
    for (int i = 1; i <= 31; ++i)
        db.Exec(
            QStringLiteral("insert into leave_message values (%1, 7, 'name%1', '555-%1', 'e%1@x', 'theme', "
                           "'content', '2013-05-07 09:05:00', %2)")
                .arg(i)
                .arg(i % 2));
    // Organisation 8's ids run from 101 to 103, outside the 1–31 range asserted below, so any row
    // leaking into the result fails the range checks.
    for (int i = 101; i <= 103; ++i)
        db.Exec(QStringLiteral("insert into leave_message values (%1, 8, 'other', '', '', '', '', '', 1)")
                    .arg(i));

    Delivery delivery{&op};
    op.SetCallback(CollectRow, &delivery);
    // The rows arrive through CollectRow during this call, and the checks below rely on delivery
    // being finished when it returns.
    op.QueryLeaveMessages(7);

    ASSERT_EQ(delivery.rows.size(), 30u);
    EXPECT_TRUE(delivery.lockFreeDuringCallback);
    for (const stLeaveMsg& row : delivery.rows) {
        // Every delivered row carries the same code string, whatever its content.
        EXPECT_EQ(row.code, QStringLiteral("0x0001"));
        // Which 30 of the 31 rows come back is not fixed, so only the range is checked, and each
        // field is compared against the row's own id.
        ASSERT_GE(row.id, 1);
        ASSERT_LE(row.id, 31);
        EXPECT_EQ(row.name, QStringLiteral("name%1").arg(row.id));
        EXPECT_EQ(row.phone, QStringLiteral("555-%1").arg(row.id));
        EXPECT_EQ(row.time, QStringLiteral("2013-05-07 09:05:00"));
        EXPECT_EQ(row.statu, row.id % 2);
    }
    // After all rows were delivered, the query's result set is still reported as open.
    EXPECT_TRUE(op.IsOpen());
}

// A NULL column and a column left out of the insert must both read as an empty QString. A
// 3003-character text must come back without being cut.
TEST_F(DbOperatorTest, NullColumnsReadEmptyAndLongTextWhole) {
    // 3000 copies of one CJK character plus an end marker, so a truncated read shows up as a
    // missing tail.
    const QString longContent = QString(3000, u'长') + QStringLiteral("end");
    db.Exec(QStringLiteral("insert into leave_message (id, organ_id, name, phone, content) "
                           "values (5, 9, 'n', NULL, '%1')")
                .arg(longContent));
    db.Exec(QStringLiteral("insert into leave_message (id, organ_id) values (6, 9)"));
    Delivery delivery{&op};
    op.SetCallback(CollectRow, &delivery);
    op.QueryLeaveMessages(9);
    ASSERT_EQ(delivery.rows.size(), 2u);
    // Delivery order is not assumed, so the two rows are told apart by id.
    const stLeaveMsg& first = delivery.rows[0].id == 5 ? delivery.rows[0] : delivery.rows[1];
    const stLeaveMsg& bare = delivery.rows[0].id == 5 ? delivery.rows[1] : delivery.rows[0];
    EXPECT_EQ(first.phone, QString());
    EXPECT_EQ(first.content, longContent);
    EXPECT_EQ(bare.name, QString());
    // A statu left out of the insert reads as 0.
    EXPECT_EQ(bare.statu, 0);
}

TEST_F(DbOperatorTest, EmptyVisitorIdRunsNoStatement) {
    // Organisation 1 has no messages, so this leaves an open but empty result set. Any new
    // statement would replace it, which makes IsOpen a witness of whether one ran.
    op.QueryLeaveMessages(1); // leaves an open (empty) result set
    ASSERT_TRUE(op.IsOpen());
    const stVisitorInfo empty = Visitor(QString());
    // The count signals refusal with -1, while insert and update report 0, as for any failure.
    EXPECT_EQ(op.CountRemarks(empty), -1);
    EXPECT_EQ(op.InsertRemark(empty), 0);
    EXPECT_EQ(op.UpdateRemark(empty), 0);
    // A statement would have replaced the result set.
    EXPECT_TRUE(op.IsOpen());
    // Nothing was written either.
    EXPECT_TRUE(db.Query(QStringLiteral("select * from vis_remark")).empty());
}

// The count matches visitor, agent and organisation together. The update reaches every note on the
// visitor within the organisation, whichever agent wrote it.
TEST_F(DbOperatorTest, FirstNoteInsertsWithSexOneThenUpdatesTheOrganisationsNotesOfTheVisitor) {
    // Another agent's note on the same visitor, a note on another visitor, and another organisation's
    // note on the same visitor.
    db.Exec(QStringLiteral("insert into vis_remark (visitor_id, orgUser_id, organ_id, sex, mobile, qq, "
                           "annotation) values (1234567890123, 99, 7, 0, 'm99', 'q99', 'theirs'), "
                           "(555, 11, 7, 0, '', '', 'other visitor'), "
                           "(1234567890123, 11, 8, 0, 'm8', 'q8', 'other organisation')"));
    // Thirteen digits are more than 32 bits can hold, so the id must survive as a 64-bit number.
    stVisitorInfo info = Visitor(QStringLiteral("1234567890123"));

    // The count is 0 even though agent 99 already noted this visitor in organisation 7, because
    // the count includes the agent.
    ASSERT_EQ(op.CountRemarks(info), 0);
    // Visitor() set sex 5, yet the stored row holds 1: the first insert stores sex 1 rather than
    // the given value.
    ASSERT_EQ(op.InsertRemark(info), 1);
    // The visitor_id <> 555 filter leaves out the seeded other-visitor row, which shares agent 11
    // and organisation 7.
    EXPECT_EQ(
        db.Query(QStringLiteral("select visitor_id, orgUser_id, organ_id, vis_name, sex, mobile, phone, "
                                "email, qq, address, annotation from vis_remark where orgUser_id = 11 "
                                "and organ_id = 7 and visitor_id <> 555")),
        (std::vector<QStringList>{{"1234567890123", "11", "7", "张三", "1", "13800000000", "010-1234",
                                   "z@example.com", "12345", "北京", "first note"}}));

    // The count is now 1, so the next step takes the update path.
    ASSERT_EQ(op.CountRemarks(info), 1);
    info.sex = 2;
    info.info = QStringLiteral("second note");
    info.mobile = QString(); // no window holds these two: an update leaves them as stored
    info.qq = QString();
    info.phone = QStringLiteral("010-9999");
    // Two rows change but the call returns 1, so the result reports success, not a row count.
    ASSERT_EQ(op.UpdateRemark(info), 1);
    // An update leaves no result set open.
    EXPECT_FALSE(op.IsOpen());
    // Expected rows in insert order: agent 99's note and the new note both get sex 2, the new
    // phone and the new note, and keep their stored mobile and qq. The other visitor's row and the
    // other organisation's row are untouched, and their phone was never set.
    EXPECT_EQ(
        db.Query(QStringLiteral("select orgUser_id, organ_id, sex, mobile, phone, qq, annotation "
                                "from vis_remark order by id")),
        (std::vector<QStringList>{{"99", "7", "2", "m99", "010-9999", "q99", "second note"},
                                  {"11", "7", "0", "", "<null>", "", "other visitor"},
                                  {"11", "8", "0", "m8", "<null>", "q8", "other organisation"},
                                  {"11", "7", "2", "13800000000", "010-9999", "12345", "second note"}}));
}

// The visitor id is stored as a number parsed from its leading digits. The note text goes in
// unaltered, even with quotes and SQL punctuation.
TEST_F(DbOperatorTest, VisitorIdBecomesANumberAndTextsStayUnchanged) {
    const struct {
        const char* vid;
        const char* stored;
    } cases[] = {{"00123", "123"}, {"abc", "0"}, {" 42x", "42"}, {"1234567890123", "1234567890123"}};
    // Holds double and single quotes, a semicolon and a comment marker. It must come back exactly
    // as written, and vis_remark must still exist for the later queries.
    const QString quoted = QStringLiteral("He said \"it's\" ok'; drop table vis_remark; --");
    for (const auto& c : cases) {
        stVisitorInfo info = Visitor(QString::fromLatin1(c.vid));
        info.info = quoted;
        EXPECT_EQ(op.InsertRemark(info), 1) << c.vid;
        // The newest row by id is the one just inserted.
        EXPECT_EQ(db.Query(QStringLiteral(
                      "select visitor_id, annotation from vis_remark order by id desc limit 1")),
                  (std::vector<QStringList>{{c.stored, quoted}}))
            << c.vid;
    }
    // Beyond 64 bits no number is stored rather than a wrong one.
    EXPECT_EQ(op.InsertRemark(Visitor(QStringLiteral("99999999999999999999"))), 0);
    // Four rows, one per case, confirm that the overflowing insert wrote nothing.
    EXPECT_EQ(db.Query(QStringLiteral("select count(*) from vis_remark")), (std::vector<QStringList>{{"4"}}));
}

// IsOpen is true only while the last statement left a result set: after a select that ran, but not
// after an update, a failed statement or Close.
TEST_F(DbOperatorTest, IsOpenFollowsTheLastStatement) {
    // An operator that never connected refuses every statement and reports not open.
    CDbOperator never(SqliteSettings());
    EXPECT_FALSE(never.IsOpen());
    EXPECT_EQ(never.Execute(QStringLiteral("select 1")), 0);
    EXPECT_EQ(never.CountRemarks(Visitor(QStringLiteral("1"))), -1);

    // orgUser is empty here, yet the select still opens a result set.
    EXPECT_EQ(op.Execute(QStringLiteral("select * from orgUser")), 1);
    EXPECT_TRUE(op.IsOpen());
    // An update that matches no row is still a statement that ran.
    EXPECT_EQ(op.Execute(QStringLiteral("update orgUser set orgUser_name = ? where id = ?"),
                         {QStringLiteral("x"), 404}),
              1);
    EXPECT_FALSE(op.IsOpen());
    // A failing select returns 0 and leaves nothing open.
    EXPECT_EQ(op.Execute(QStringLiteral("select nonsense from nowhere")), 0);
    EXPECT_FALSE(op.IsOpen());
    // count(*) always yields one row, so the result set is open again.
    EXPECT_EQ(op.Execute(QStringLiteral("select count(*) from remark")), 1);
    EXPECT_TRUE(op.IsOpen());
    op.Close();
    EXPECT_FALSE(op.IsOpen());
}

// ExecuteUpdate returns the changed-row count and separates failure from an unknown count with two
// named constants.
TEST_F(DbOperatorTest, UpdateCountsTheRowsItChanged) {
    // Two agents with ids 11 and 12, so 'id >= ?' picks 2, 1 or 0 of them.
    ASSERT_TRUE(db.Exec(QStringLiteral("insert into orgUser values (11, 'a', '', 'p'), (12, 'b', '', 'p')")));
    const QString update = QStringLiteral("update orgUser set orguser_pwd = ? where id >= ?");
    const struct {
        int fromId;
        int changed;
    } cases[] = {{11, 2}, {12, 1}, {404, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(op.ExecuteUpdate(update, {QStringLiteral("n"), c.fromId}), c.changed) << c.fromId;
    // A missing table makes the statement fail, which gives kUpdateFailed instead of a count.
    EXPECT_EQ(op.ExecuteUpdate(QStringLiteral("update nowhere set x = 1"), {}), CDbOperator::kUpdateFailed);
    CDbOperator never(SqliteSettings());
    // An unconnected operator fails the same way.
    EXPECT_EQ(never.ExecuteUpdate(update, {QStringLiteral("n"), 11}), CDbOperator::kUpdateFailed);

    // A driver that cannot tell the count (-1, as SQL Server gives with NOCOUNT on): the statement ran.
    op.SetRowCountForTesting(-1);
    // A forced -1 count after a statement that ran maps to kRowsUnknown, and the next line shows
    // that the change was applied.
    EXPECT_EQ(op.ExecuteUpdate(update, {QStringLiteral("m"), 11}), CDbOperator::kRowsUnknown);
    EXPECT_EQ(db.Query(QStringLiteral("select orguser_pwd from orgUser where id = 11"))[0][0], "m");
    // The forced count does not hide a real failure.
    EXPECT_EQ(op.ExecuteUpdate(QStringLiteral("update nowhere set x = 1"), {}), CDbOperator::kUpdateFailed);
}

// GetInstance keeps returning one operator until DeleteInstance; after that it makes a fresh,
// unconnected one.
TEST(DbOperatorInstance, OneUnconnectedOperatorUntilDeleted) {
    CDbOperator* first = CDbOperator::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CDbOperator::GetInstance(), first);
    EXPECT_FALSE(first->IsOpen());
    CDbOperator::DeleteInstance();
    EXPECT_FALSE(CDbOperator::GetInstance()->IsOpen());
    // Leaves no instance behind for other tests.
    CDbOperator::DeleteInstance();
}

// BuildConnectionString returns nullopt for a value it cannot carry. It wraps values that contain
// separator characters in braces, so that the driver manager reads each of them as one value.
TEST(DbConnectionString, ValuesFromTheServerCannotChangeIt) {
    const DbSettings tds; // FreeTDS with TDS_Version 7.4 by default
    EXPECT_EQ(
        BuildConnectionString(tds, "sa", "pw", "org", "10.0.0.5,1433"),
        QStringLiteral("Driver={FreeTDS};uid=sa;pwd=pw;database=org;SERVER=10.0.0.5,1433;TDS_Version=7.4"));
    // With the SQLite3 driver no TDS_Version is appended, even though one is set here. The
    // database name becomes a path in the program folder.
    const DbSettings other{QStringLiteral("SQLite3"), QStringLiteral("7.4"), 5};
    // Plain values pass unchanged, including an empty one. A value containing ';', '{', '=' or
    // leading or trailing blanks is wrapped in braces. A value containing '}' or a control
    // character is refused.
    const struct {
        QString value;
        std::optional<QString> carried;
    } cases[] = {
        {QStringLiteral("p@ss word"), QStringLiteral("p@ss word")},
        {QString(), QString()},
        {QStringLiteral("x;DRIVER=/nonexistent.so"), QStringLiteral("{x;DRIVER=/nonexistent.so}")},
        {QStringLiteral("a{b"), QStringLiteral("{a{b}")},
        {QStringLiteral("a=b"), QStringLiteral("{a=b}")},
        {QStringLiteral(" pw "), QStringLiteral("{ pw }")},
        {QStringLiteral("x};DRIVER={/evil.so"), std::nullopt},
        {QStringLiteral("a\nb"), std::nullopt},
        {QStringLiteral("a\u0001b"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto built = BuildConnectionString(other, "sa", c.value, "db", "srv");
        // A refused value yields no string at all, not a shortened one.
        if (!c.carried) {
            EXPECT_FALSE(built.has_value()) << c.value.toStdString();
            continue;
        }
        // The expected database is the program folder joined with the given name, for example
        // GetModuleDir() followed by '/db'.
        EXPECT_EQ(built, QStringLiteral("Driver={SQLite3};uid=sa;pwd=%1;database=%2;SERVER=srv")
                             .arg(*c.carried, JoinPath(GetModuleDir(), QStringLiteral("db"))))
            << c.value.toStdString();
    }
}

// For a file database, only a bare file name that already exists in the program folder is
// accepted.
TEST_F(DbOperatorTest, AFileDatabaseIsAPlainFileNameInTheProgramFolderOnly) {
    // x.db in the program folder's parent, a path outside the program folder.
    const QString outside = QFileInfo(folder.Path()).dir().filePath(QStringLiteral("x.db"));
    // Empty, parent-relative, absolute, nested, backslash-nested, URI-style, '.' and '..' names
    // are all refused.
    for (const QString& name : {QString(), QStringLiteral("../x.db"), outside, QStringLiteral("Users/x.db"),
                                QStringLiteral("a\\x.db"), QStringLiteral("file:x.db"), QStringLiteral("."),
                                QStringLiteral("..")}) {
        SCOPED_TRACE(name.toStdString());
        // Each name is refused both by the builder and, on the next line, by Connect, which
        // returns 0.
        EXPECT_FALSE(BuildConnectionString(SqliteSettings(), "sa", "pw", name, "srv"));
        CDbOperator refused(SqliteSettings());
        EXPECT_EQ(refused.Connect(QStringLiteral("sa"), QStringLiteral("pw"), name, QStringLiteral("srv")),
                  0);
    }
    // A plain name that names no file in the folder connects nothing: the driver would make it.
    CDbOperator missing(SqliteSettings());
    EXPECT_EQ(missing.Connect(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("org.db"),
                              QStringLiteral("srv")),
              0);
    // After a refused connect, statements fail rather than run on some other database.
    EXPECT_EQ(missing.Execute(QStringLiteral("select 1")), 0);
    // Neither the refused paths nor the missing name created a file.
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{db.Name()}); // nothing was made
    // A server's database keeps whatever name the server gives it.
    EXPECT_EQ(BuildConnectionString(DbSettings{}, "sa", "pw", QStringLiteral("../x"), "srv"),
              QStringLiteral("Driver={FreeTDS};uid=sa;pwd=pw;database=../x;SERVER=srv;TDS_Version=7.4"));
}

// Connect builds its string with the same escaping: a braced value connects, and a refused value
// leaves the operator unconnected.
TEST_F(DbOperatorTest, BracedValueLoadsNoLibraryAndRefusedValueConnectsNothing) {
    CDbOperator braced(SqliteSettings());
    // Unbraced, the driver manager would try to load /nonexistent.so and fail.
    ASSERT_EQ(braced.Connect(QStringLiteral("sa"), QStringLiteral("x;DRIVER=/nonexistent.so"), db.Name(),
                             QStringLiteral("srv")),
              1);
    // The braced connection really reaches the database file.
    EXPECT_EQ(braced.Execute(QStringLiteral("select count(*) from leave_message")), 1);
    EXPECT_TRUE(braced.IsOpen());

    CDbOperator refused(SqliteSettings());
    EXPECT_EQ(refused.Connect(QStringLiteral("sa"), QStringLiteral("x}"), db.Name(), QStringLiteral("srv")),
              0);
    EXPECT_EQ(refused.Execute(QStringLiteral("select 1")), 0);
    // A refused reconnect closes the earlier connection rather than keep using it.
    EXPECT_EQ(braced.Connect(QStringLiteral("sa\x01"), QString(), db.Name(), QString()), 0);
    EXPECT_EQ(braced.Execute(QStringLiteral("select 1")), 0);
}

// LoadDbSettings reads the driver and the TDS version from the ini and falls back to defaults for
// what it lacks.
TEST(DbSettingsFile, DriverAndVersionFromSystemIni) {
    ProgramFolder folder;
    // These are the values read from a fresh program folder's ini.
    const DbSettings defaults = LoadDbSettings(folder.File(QStringLiteral("ini/System.ini")));
    EXPECT_EQ(defaults.driver, QStringLiteral("FreeTDS"));
    EXPECT_EQ(defaults.tdsVersion, QStringLiteral("7.4"));
    EXPECT_EQ(defaults.loginTimeoutSeconds, kDbLoginTimeoutSeconds);

    QFile ini(folder.File(QStringLiteral("ini/System.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Replaces the ini with one that names SQLite3 and TDS version 8.0.
    ini.write("[ims]\r\nip=127.0.0.1\r\n[platform]\r\nodbcdriver=SQLite3\r\ntdsversion=8.0\r\n");
    ini.close();
    OrgDatabase db;
    CDbOperator op; // reads the executable folder's ini/System.ini at the connect
    // Opening the SQLite file proves that the driver came from the rewritten ini rather than the
    // FreeTDS default.
    EXPECT_EQ(op.Connect(QStringLiteral("sa"), QStringLiteral("pw"), db.Name(), QStringLiteral("srv")), 1);
    EXPECT_EQ(op.Execute(QStringLiteral("select * from vis_remark")), 1);
    EXPECT_EQ(LoadDbSettings(ini.fileName()).tdsVersion, QStringLiteral("8.0"));
}

TEST(DbOperatorTimeout, SilentServerFailsWithinTheLoginTimeout) {
    // This server accepts the connection but never completes sign-in, so only the login timeout
    // ends Connect.
    test::SilentDatabase server(test::SilentDatabase::Kind::AcceptsOnly);
    ASSERT_TRUE(server.Started());
    DbSettings settings; // FreeTDS
    // With one second, the bounds below (0.5 s to 10 s) tell a timeout apart from an immediate
    // refusal and from a hang.
    settings.loginTimeoutSeconds = 1;
    CDbOperator op(settings);
    QElapsedTimer timer;
    timer.start();
    const int connected =
        op.Connect(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("org"), server.Server());
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(connected, 0);
    EXPECT_GE(elapsed, 500);   // it did reach the server and wait...
    EXPECT_LT(elapsed, 10000); // ...but not much past the one-second timeout
    EXPECT_FALSE(op.IsOpen());
}

// A database server that completes the sign-in and then never answers a statement (FreeTDS honours
// the statement timeout; the SQLite3 driver ignores it, its own busy timeout deciding).
TEST(DbOperatorTimeout, StatementToASilentServerFailsAfterTheStatementTimeout) {
    // This server completes sign-in, so Connect succeeds and only the statement hangs.
    test::SilentDatabase server(test::SilentDatabase::Kind::SignsInThenSilent);
    ASSERT_TRUE(server.Started());
    DbSettings settings; // FreeTDS
    settings.loginTimeoutSeconds = 5;
    settings.statementTimeoutSeconds = 1;
    CDbOperator op(settings);
    ASSERT_EQ(op.Connect(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("org"), server.Server()),
              1);
    QElapsedTimer timer;
    timer.start();
    // Runs on another thread so the test can give up after 20 s instead of hanging.
    auto statement = std::async(std::launch::async, [&op] {
        return op.Execute(QStringLiteral("select * from leave_message where organ_id=?"), {7});
    });
    const bool ended = statement.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const qint64 elapsed = timer.elapsed();
    // Closed before the asserts so that, if the statement is still blocked, leaving the test does
    // not wait forever on the future's destructor.
    server.Close(); // frees a statement still waiting
    ASSERT_TRUE(ended) << "the statement was still waiting after 20 s";
    EXPECT_EQ(statement.get(), 0);
    // At least 0.9 s shows that the statement waited out its one-second timeout rather than
    // failing at once.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 10000);
    EXPECT_FALSE(op.IsOpen()); // the lock is free again
}

} // namespace
