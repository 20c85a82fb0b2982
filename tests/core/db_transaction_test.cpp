/*
 * Checks ExecuteTransaction on a SQLite file. A list of DbStatement values, each an SQL text with
 * its bound values, runs as one unit that commits all or none of them. SetUp seeds leave message 5
 * with statu 1 and connects. The helpers read statu and the note count straight from the file, so
 * a rollback shows as statu still 1 and no note.
 */
#include "data/DbOperator.h"

#include "OrgDatabase.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::OrgDatabase;
using velmora::test::ProgramFolder;

namespace {

class DbTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ready());
        ASSERT_TRUE(
            db.Exec(QStringLiteral("insert into leave_message (id, organ_id, statu) values (5, 7, 1)")));
        ASSERT_EQ(op.Connect(QStringLiteral("sa"), QStringLiteral("pw"), db.Name(), QStringLiteral("srv")),
                  1);
    }

    // Marks message 5 as handled and adds a note for it. A noteTable that does not exist makes the
    // second statement fail after the first has already run.
    std::vector<DbStatement> MarkAndNote(const QString& noteTable = QStringLiteral("remark")) const {
        return {{QStringLiteral("update leave_message set statu=0 where id='5'"), {}},
                {QStringLiteral("insert into %1 (re_content, re_name, lm_id, statu) values (?, ?, ?, '1')")
                     .arg(noteTable),
                 {QStringLiteral("回电"), QStringLiteral("小王"), 5}}};
    }
    QString Statu() { return db.Query(QStringLiteral("select statu from leave_message where id = 5"))[0][0]; }
    size_t Notes() { return db.Query(QStringLiteral("select id from remark")).size(); }

    ProgramFolder folder; // holds the database file
    OrgDatabase db;
    CDbOperator op{DbSettings{QStringLiteral("SQLite3"), QString(), 5}};
};

TEST_F(DbTransactionTest, BothStatementsCommitTogether) {
    EXPECT_EQ(op.ExecuteTransaction(MarkAndNote()), 1);
    EXPECT_EQ(Statu(), "0");
    EXPECT_EQ(Notes(), 1u);
}

TEST_F(DbTransactionTest, AFailingStatementRollsBackTheOnesBeforeIt) {
    // The update ran first, yet statu is back to 1 and no note exists.
    EXPECT_EQ(op.ExecuteTransaction(MarkAndNote(QStringLiteral("no_such_table"))), 0);
    EXPECT_EQ(Statu(), "1");
    EXPECT_EQ(Notes(), 0u);
    // The connection is back in autocommit: a plain statement is kept without a commit of its own.
    EXPECT_EQ(op.Execute(QStringLiteral("update leave_message set statu=3 where id='5'")), 1);
    EXPECT_EQ(Statu(), "3");
    // A later transaction still commits after the rollback.
    EXPECT_EQ(op.ExecuteTransaction(MarkAndNote()), 1);
    EXPECT_EQ(Statu(), "0");
}

TEST_F(DbTransactionTest, WithoutAConnectionNothingRuns) {
    // With the operator closed, the transaction returns 0 and runs neither statement.
    op.Close();
    EXPECT_EQ(op.ExecuteTransaction(MarkAndNote()), 0);
    EXPECT_EQ(Statu(), "1");
}

} // namespace
