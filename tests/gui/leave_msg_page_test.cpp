/*
 * Tests the leave-message page and the pop-up form it opens. Rows reach the page either directly
 * through AddRow, even from another thread, or through the organisation's QueryLeaveMessages,
 * which hands each row to Deliver once SetUp has registered the page as its owner. OnDblClkList
 * opens a form for a row. The form's submit writes the handled mark and a remark into the
 * database, updates the row's result column and lowers the page's badge count. Tests read the
 * database back through Statu and Remarks and see message boxes through the recorder, and a last
 * test checks LimitTyping on a plain line edit.
 */
#include "PageFixture.h"

#include "controls/EditLimit.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "windows/DlgLeaveMsg.h"
#include "windows/DlgLeaveMsgPopDlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The name carries the id so rows can be told apart; statu 1 shows as "没处理" and 0 as "已处理" in the
// result column, as the first test checks for ids 3 and 4.
stLeaveMsg Message(int id, int statu, const QString& email = QStringLiteral("a@b.cn")) {
    stLeaveMsg m;
    m.code = QString::fromLatin1(LEAVE_MSG_ROW);
    m.id = id;
    m.statu = statu;
    m.name = QStringLiteral("访客%1").arg(id);
    m.theme = QStringLiteral("咨询");
    m.content = QStringLiteral("请回电");
    m.email = email;
    m.phone = QStringLiteral("13800000000");
    m.time = QStringLiteral("2013-05-07 09:05:00");
    return m;
}

// Callback used by the organisation's query: owner is the opaque pointer registered in SetUp, cast
// back to the page, and each row is passed by pointer and handed to AddRow.
void Deliver(stLeaveMsg* row, void* owner) {
    static_cast<CDlgLeaveMsg*>(owner)->AddRow(*row);
}

class LeaveMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before any Load, so every queried row reaches this page.
        org.op.SetCallback(&Deliver, &page);
        page.resize(900, 400);
    }

    // Stores the messages in the organisation database and loads them as the sign-in does.
    void Load(const std::vector<stLeaveMsg>& messages) {
        // The insert's column order is id, organisation 7 (the id later queried), name, phone,
        // email, theme, content, time, statu; arg(m.id) fills %1, the six-string arg fills %2 to
        // %7 and the last arg fills %8.
        for (const stLeaveMsg& m : messages)
            ASSERT_TRUE(
                org.db.Exec(QStringLiteral("insert into leave_message values (%1, 7, '%2', '%3', '%4', "
                                           "'%5', '%6', '%7', %8)")
                                .arg(m.id)
                                .arg(m.name, m.phone, m.email, m.theme, m.content, m.time)
                                .arg(m.statu)));
        // Emptying the list first means the query result is the whole list, with the row counter
        // and badge starting from zero.
        page.ClearRows();
        org.op.QueryLeaveMessages(7);
    }

    // A null form is reported as a test failure but still returned to the caller.
    CDlgLeaveMsgPopDlg* Open(int row) {
        CDlgLeaveMsgPopDlg* form = page.OnDblClkList(row);
        EXPECT_NE(form, nullptr);
        return form;
    }

    // Values come back as text, so tests compare against "0" and "1"; an unknown id gives an empty
    // string.
    QString Statu(int id) {
        const auto rows =
            org.db.Query(QStringLiteral("select statu from leave_message where id = %1").arg(id));
        return rows.empty() ? QString() : rows[0][0];
    }
    // Ordered by id so remarks[0] is the first note written; the columns are note, author, message
    // id, status and time.
    std::vector<QStringList> Remarks() {
        return org.db.Query(
            QStringLiteral("select re_content, re_name, lm_id, statu, re_time from remark order by id"));
    }

    SignedInSession session;
    TestOrg org;
    // Members are built in declaration order, so org exists before the page takes the address of
    // its op.
    CDlgLeaveMsg page{&org.op};
    MessageBoxRecorder boxes;
};

// The rows are awaited with WaitUntil instead of being checked right after join.
TEST_F(LeaveMsgTest, RowsFromTheSignOnThreadArriveInOrderWithColumnsAndBadge) {
    QSignalSpy badge(&page, &CDlgLeaveMsg::BadgeCountChanged);
    std::thread signOn([this] {
        for (const stLeaveMsg& m : {Message(3, 1), Message(4, 0), Message(9, 1)})
            page.AddRow(m);
    });
    signOn.join();
    ASSERT_TRUE(WaitUntil([&] { return page.List()->rowCount() == 3; }));

    CListCtrlEdit* list = page.List();
    const struct {
        QString title;
        int width;
    } columns[] = {{"编号", 50},  {"访客姓名", 100}, {"标题", 100},     {"内容", 200}, {"电子邮箱", 100},
                   {"电话", 100}, {"留言时间", 120}, {"处理结果", 100}, {"操作", 100}};
    ASSERT_EQ(list->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), columns[c].title);
        EXPECT_EQ(list->columnWidth(c), columns[c].width);
    }
    EXPECT_EQ(list->m_bCellTips, 0);
    const QStringList first{
        "3", "访客3", "咨询", "请回电", "a@b.cn", "13800000000", "2013-05-07 09:05:00", "没处理", "双击查看"};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(list->GetItemText(0, c), first[c]) << c;
    EXPECT_EQ(list->GetItemText(1, 0), "4");
    EXPECT_EQ(list->GetItemText(1, 7), "已处理");
    EXPECT_EQ(list->GetItemText(2, 0), "9");
    EXPECT_EQ(page.RowCounter(), 3);
    // Two because ids 3 and 9 have statu 1 and id 4 is already handled.
    EXPECT_EQ(page.BadgeCount(), 2);
    ASSERT_FALSE(badge.isEmpty());
    EXPECT_EQ(badge.last().at(0).toInt(), 2);

    // A reload starts again from an empty list and a zero badge.
    page.ClearRows();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(page.RowCounter(), 0);
    EXPECT_EQ(page.BadgeCount(), 0);
}

// Only message 5 changes: its statu goes from 1 to 0, one remark names it, row 0 reads handled and
// the badge drops from 2 to 1, while message 6 stays untouched.
TEST_F(LeaveMsgTest, SubmitMarksTheMessageStoresOneNoteAndLowersTheBadgeOnce) {
    Load({Message(5, 1), Message(6, 1)});
    ASSERT_EQ(page.List()->rowCount(), 2);
    ASSERT_EQ(page.BadgeCount(), 2);
    QPointer<CDlgLeaveMsgPopDlg> form = Open(0);
    EXPECT_EQ(form->Choice()->currentText(), "已处理");
    EXPECT_TRUE(form->Note()->text().isEmpty());
    EXPECT_FALSE(form->Note()->isReadOnly());
    EXPECT_TRUE(form->EmailEdit()->isReadOnly());
    EXPECT_EQ(form->size(), QSize(345, 420));

    form->Note()->setText(QStringLiteral("已回电"));
    form->OnBtnSubmit();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(Statu(5), "0");
    EXPECT_EQ(Statu(6), "1");
    const auto remarks = Remarks();
    ASSERT_EQ(remarks.size(), 1u);
    EXPECT_EQ(remarks[0].mid(0, 4), (QStringList{"已回电", "小王", "5", "1"}));
    // Only checks that a time was written for the remark.
    EXPECT_NE(remarks[0][4], "<null>");
    EXPECT_EQ(page.List()->GetItemText(0, 7), "已处理");
    EXPECT_EQ(page.List()->GetItemText(1, 7), "没处理");
    EXPECT_EQ(page.BadgeCount(), 1);
    EXPECT_TRUE(WaitUntil([&] { return form.isNull(); })); // closed and deleted
}

// Dropping the remark table makes the note insert fail after the handled mark; the mark is undone,
// one error box appears and the form stays open with its note so it can be sent again.
TEST_F(LeaveMsgTest, FailingNoteStatementRollsBackAndKeepsTheFormWithItsNote) {
    Load({Message(5, 1)});
    ASSERT_TRUE(org.db.Exec(QStringLiteral("drop table remark")));
    QPointer<CDlgLeaveMsgPopDlg> form = Open(0);
    form->Note()->setText(QStringLiteral("稍后再回"));
    form->OnBtnSubmit();

    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "提交出错");
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    EXPECT_EQ(Statu(5), "1"); // the handled mark went back with the failed note
    EXPECT_EQ(page.List()->GetItemText(0, 7), "没处理");
    EXPECT_EQ(page.BadgeCount(), 1);
    // Lets queued events run, so a deferred close would already have deleted the form.
    QTest::qWait(20);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->Note()->text(), "稍后再回");
}

// Three submits are made: one while offline, then two with choice texts other than the handled
// one; none writes a status or a note, and only two boxes appear in all.
TEST_F(LeaveMsgTest, OffLineAndOtherChoicesWriteNothing) {
    Load({Message(5, 1)});
    QPointer<CDlgLeaveMsgPopDlg> form = Open(0);
    form->Note()->setText(QStringLiteral("note"));

    // Session() is shared global state; it is set back right away so the later submits get past
    // the online check.
    Session().online = 0;
    form->OnBtnSubmit();
    Session().online = 1;
    form->Choice()->setEditText(QStringLiteral("随便"));
    form->OnBtnSubmit();
    form->Choice()->setEditText(QStringLiteral("请选择处理方式"));
    form->OnBtnSubmit();

    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, "Velmora连接服务器失败！");
    EXPECT_EQ(boxes.Shown()[1].text, "请选择处理方式");
    EXPECT_EQ(Statu(5), "1");
    EXPECT_TRUE(Remarks().empty());
    EXPECT_EQ(page.List()->GetItemText(0, 7), "没处理");
    QTest::qWait(20);
    EXPECT_FALSE(form.isNull());
}

// Both forms are opened on row 0 (message 5); each submit stores its note, but the second finds
// the row already handled, so the badge goes from 2 to 1 only.
TEST_F(LeaveMsgTest, TwoFormsOfOneMessageWriteTwoNotesAndLowerTheBadgeOnce) {
    Load({Message(5, 1), Message(8, 1)});
    CDlgLeaveMsgPopDlg* first = Open(0);
    CDlgLeaveMsgPopDlg* second = Open(0);
    first->Note()->setText(QStringLiteral("一"));
    second->Note()->setText(QStringLiteral("二"));
    first->OnBtnSubmit();
    second->OnBtnSubmit();
    EXPECT_EQ(Remarks().size(), 2u);
    EXPECT_EQ(page.BadgeCount(), 1);
    // Marking the same message again lowers nothing; the count never goes below 0.
    EXPECT_FALSE(page.MarkRowHandled(5));
    EXPECT_TRUE(page.MarkRowHandled(8));
    EXPECT_EQ(page.BadgeCount(), 0);
    EXPECT_FALSE(page.MarkRowHandled(8));
    // An id with no row returns false and leaves the count alone.
    EXPECT_FALSE(page.MarkRowHandled(77));
    EXPECT_EQ(page.BadgeCount(), 0);
}

// A 52-character address (40 letters plus the domain part) stored in the database must appear
// whole in the read-only email field, and submitting still saves the note.
TEST_F(LeaveMsgTest, LongEmailFromTheDatabaseIsShownWholeAndTheNoteIsSaved) {
    const QString email = QString(40, u'x') + QStringLiteral("@example.com");
    Load({Message(5, 1, email)});
    CDlgLeaveMsgPopDlg* form = Open(0);
    EXPECT_EQ(form->EmailEdit()->text(), email);
    form->Note()->setText(QStringLiteral("邮件已回"));
    form->OnBtnSubmit();
    EXPECT_TRUE(boxes.Shown().empty());
    const auto remarks = Remarks();
    ASSERT_EQ(remarks.size(), 1u);
    EXPECT_EQ(remarks[0][0], "邮件已回");
}

TEST_F(LeaveMsgTest, HandledMessageOpensAReadOnlyViewAndEmptyAreaOpensNothing) {
    Load({Message(5, 0)});
    // -1 and 1 both lie outside the single loaded row, so no form is made.
    EXPECT_EQ(page.OnDblClkList(-1), nullptr);
    EXPECT_EQ(page.OnDblClkList(1), nullptr);
    QPointer<CDlgLeaveMsgPopDlg> form = Open(0);
    // A handled message opens with this choice text and hides every editing control, leaving only
    // the close button.
    EXPECT_EQ(form->Choice()->currentText(), "已经处理");
    EXPECT_TRUE(form->Choice()->isHidden());
    EXPECT_TRUE(form->Note()->isHidden());
    EXPECT_TRUE(form->NoteLabel()->isHidden());
    EXPECT_TRUE(form->SubmitButton()->isHidden());
    EXPECT_FALSE(form->CloseButton()->isHidden());
    form->CloseButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return form.isNull(); }));
}

// A left press at (150, 15) on the form followed by a move of (40, 30) moves the window by that
// same offset.
TEST_F(LeaveMsgTest, APressOnTheFormsOwnSurfaceDragsIt) {
    Load({Message(5, 1)});
    CDlgLeaveMsgPopDlg* form = Open(0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->move(100, 100);
    const QPoint start = form->pos();
    QTest::mousePress(form, Qt::LeftButton, {}, QPoint(150, 15));
    QTest::mouseMove(form, QPoint(190, 45));
    QTest::mouseRelease(form, Qt::LeftButton, {}, QPoint(190, 45));
    EXPECT_EQ(form->pos(), start + QPoint(40, 30));
    // A right-button press does not.
    QTest::mousePress(form, Qt::RightButton, {}, QPoint(150, 15));
    QTest::mouseMove(form, QPoint(170, 35));
    QTest::mouseRelease(form, Qt::RightButton, {}, QPoint(170, 35));
    EXPECT_EQ(form->pos(), start + QPoint(40, 30));
    form->close();
}

// MessageId takes the leading digits of column 0: "x5" gives 0 and "12ab" gives 12.
TEST_F(LeaveMsgTest, RowIdNotStartingWithADigitReadsAsZero) {
    Load({Message(5, 1)});
    page.List()->SetItemText(0, 0, QStringLiteral("x5"));
    EXPECT_EQ(Open(0)->MessageId(), 0);
    page.List()->SetItemText(0, 0, QStringLiteral("12ab"));
    EXPECT_EQ(Open(0)->MessageId(), 12);
}

// With a limit of 5 and the flag set, setText bypasses the limit; typing adds nothing once the
// text is already nine characters long, deleting still works, and after clearing, the letter is
// refused and only five digits go in.
TEST(TypingLimit, ProgramTextStaysWholeAndOnlyTypingIsLimited) {
    QLineEdit edit;
    LimitTyping(&edit, 5, true);
    edit.setText(QStringLiteral("1234567-x"));
    EXPECT_EQ(edit.text(), "1234567-x");
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("8"));
    EXPECT_EQ(edit.text(), "1234567-x"); // over the limit: nothing more goes in
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "1234567-"); // but it can be shortened
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("12a3456"));
    EXPECT_EQ(edit.text(), "12345"); // letters refused, five digits at most
}

} // namespace
