/*
 * Drives the visitor page CDlgVisitor against a test store and organisation database, checking the
 * visitor list, the profile form, the paged conversation view, the profile and conversation
 * exports, saving and the track list. The fixture seeds visitors and 40 conversation lines for
 * visitor 1001, and each test picks a visitor through the list's click notification before
 * pressing the page's buttons. Message boxes, file choices and opened addresses go to recorders
 * instead of real dialogs, so tests read what would have been shown. Page loads and the saved
 * signal come later than the calls, so tests poll with WaitUntil or wait briefly.
 */
#include "PageFixture.h"

#include "app/VisitorEvent.h"
#include "controls/FileChooser.h"
#include "controls/MessageBox.h"
#include "controls/PagingDialog.h"
#include "controls/SkinButton.h"
#include "controls/UrlOpener.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

class VisitorPageTest : public ::testing::Test {
protected:
    // Visitor 1003 is added with a trailing 0 and is absent from the list Keys reads, which starts
    // as 1001, 1002. Only 1001 gets phone, telephone, email, address and note, and Execute must
    // report one changed row.
    void SetUp() override {
        data.AddVisitor(QStringLiteral("1001"), QStringLiteral("张三"));
        data.AddVisitor(QStringLiteral("1002"), QStringLiteral("李四"));
        data.AddVisitor(QStringLiteral("1003"), QStringLiteral("未存"), 0);
        ASSERT_EQ(
            data.store.Execute("UPDATE visitor SET phone = '13900000000', tel = '01012345', "
                               "email = 'z@x.cn', address = '北京', info = '老客户' WHERE vid = '1001'"),
            1);
        data.AddLines(QStringLiteral("1001"), 40);
        data.router.visitor = &page;
        page.resize(1000, 600);
        data.store.LoadVisitorNames();
    }

    // Chooses a visitor as a click on its row does and waits for the newest page.
    void Choose(int row) { ASSERT_EQ(page.VisitorList()->NotifyGroup(row, WM_GROUP_CLICK), 1); }
    // Reads the list's keys in display order, which the save tests use to see a saved row move to
    // the end.
    QStringList Keys() {
        QStringList keys;
        for (int i = 0; i < page.VisitorList()->GetGroupCount(); ++i)
            keys << page.VisitorList()->GetGroup(i)->m_key;
        return keys;
    }
    QStringList TextLines() { // the text lines of the view, without their two leading blanks
        QStringList texts;
        for (const QString& line : ViewLines(*page.ChatView()))
            if (line.startsWith(QStringLiteral("  ")))
                texts << line.mid(2);
        return texts;
    }
    // Builds the expected view text "line first" to "line last", both ends included.
    static QStringList Lines(int first, int last) {
        QStringList lines;
        for (int i = first; i <= last; ++i)
            lines << QStringLiteral("line %1").arg(i);
        return lines;
    }

    // Members are built in declaration order, so data and org exist before page is constructed
    // from their store and op.
    SignedInSession session;
    TestStore data;
    TestOrg org;
    CDlgVisitor page{&data.store, &org.op};
    MessageBoxRecorder boxes;
};

TEST_F(VisitorPageTest, ChoosingShowsTheProfileAndTheLastPageThenFirstShowsLinesOneToFifteen) {
    EXPECT_EQ(Keys(), (QStringList{"1001", "1002"}));
    Choose(0);
    EXPECT_EQ(page.CurrentVisitorId(), "1001");
    const struct {
        int edit;
        QString value;
    } form[] = {{CDlgVisitor::IdName, "张三"},    {CDlgVisitor::IdAddress, "北京"},
                {CDlgVisitor::IdTel, "01012345"}, {CDlgVisitor::IdMobile, "13900000000"},
                {CDlgVisitor::IdEmail, "z@x.cn"}, {CDlgVisitor::IdNote, "老客户"}};
    for (const auto& f : form)
        EXPECT_EQ(page.Edit(f.edit)->text(), f.value) << f.edit;
    // The streamed text prints the view's lines when the wait times out.
    EXPECT_TRUE(WaitUntil([&] { return TextLines() == Lines(31, 40); }))
        << TextLines().join(",").toStdString();
    EXPECT_EQ(page.PagerBar()->PageCount(), 3);
    EXPECT_EQ(page.PagerBar()->CurrentPage(), 3);

    page.PagerBar()->OnBtnFirst();
    EXPECT_TRUE(WaitUntil([&] { return TextLines() == Lines(1, 15); }))
        << TextLines().join(",").toStdString();
    page.PagerBar()->OnBtnNext();
    EXPECT_TRUE(WaitUntil([&] { return TextLines() == Lines(16, 30); }));

    // Clicking the visitor shown reloads only the form: unsaved edits go, the conversation stays.
    page.Edit(CDlgVisitor::IdNote)->setText(QStringLiteral("draft"));
    Choose(0);
    EXPECT_EQ(page.Edit(CDlgVisitor::IdNote)->text(), "老客户");
    QTest::qWait(20);
    EXPECT_EQ(TextLines(), Lines(16, 30));

    // A visitor with few lines still ends on the last-page request: page 1 again.
    Choose(1);
    EXPECT_EQ(page.CurrentVisitorId(), "1002");
    EXPECT_TRUE(WaitUntil([&] { return ViewLines(*page.ChatView()).isEmpty(); }));
    EXPECT_EQ(page.PagerBar()->PageCount(), 0);
}

// Without a chosen visitor the export only shows a message box and never asks for a file. With
// one, the file holds the byte order mark FF FE and then the UTF-16 code units of six CRLF-ended
// lines: id, name, telephone, mobile, email and note, with no address; the third label alone ends
// in an ASCII colon.
TEST_F(VisitorPageTest, ProfileExportIsSixUtf16LinesWithoutTheAddress) {
    FileChooserRecorder chooser;
    page.OnBtnExportInfo();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "请先选中一个访客");
    EXPECT_TRUE(chooser.Requests().empty());

    Choose(0);
    page.Edit(CDlgVisitor::IdEmail)->setText(QStringLiteral("new@x.cn")); // unsaved edits take part
    const QString path = data.dir.filePath(QStringLiteral("profile.txt"));
    chooser.QueueChoice(path);
    page.OnBtnExportInfo();
    const QString expected =
        QStringLiteral("访客ID：1001\r\n访客名字：张三\r\n访客电话号码: 01012345\r\n"
                       "访客手机号码：13900000000\r\n访客电子邮件：new@x.cn\r\n备注：老客户\r\n");
    // The expected bytes are the mark followed by expected's code units, copied at two bytes each.
    QByteArray bytes = FromHex("FF FE");
    bytes.append(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2);
    EXPECT_EQ(ReadAll(path), bytes);

    // The conversation export goes through the same dialog; a visitor without lines is told so.
    const QString chat = data.dir.filePath(QStringLiteral("chat.txt"));
    chooser.QueueChoice(chat);
    page.OnBtnExportChat();
    // Only the mark is checked for the conversation file; visitor 1002 has no lines, so its export
    // only shows the message.
    EXPECT_TRUE(ReadAll(chat).startsWith(FromHex("FF FE")));
    Choose(1);
    page.OnBtnExportChat();
    EXPECT_EQ(boxes.Shown().back().text, "该访客没有可导出的聊天记录!");
}

// The three presses give three boxes: no chosen visitor with ApplicationName() as caption, an
// unchanged form, then success, the last two under the other caption. A successful save moves the
// row to the end of the list unselected, emits VisitorProfileSaved once, writes the form into the
// visitor row and writes one vis_remark row with visitor, user, organisation, name, mobile and
// note.
TEST_F(VisitorPageTest, SaveStoresTheProfileAndOneNoteAndMovesTheRowToTheEnd) {
    QSignalSpy saved(&page, &CDlgVisitor::VisitorProfileSaved);
    page.OnBtnSave();
    Choose(0);
    page.OnBtnSave();
    page.Edit(CDlgVisitor::IdNote)->setText(QStringLiteral("要发票"));
    page.Edit(CDlgVisitor::IdMobile)->setText(QStringLiteral("13911111111"));
    page.OnBtnSave();

    const QString hint = QStringLiteral("Velmora提示");
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0].text, "请先选中一个访客");
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    EXPECT_EQ(boxes.Shown()[1].text, "您未做任何修改.");
    EXPECT_EQ(boxes.Shown()[1].caption, hint);
    EXPECT_EQ(boxes.Shown()[2].text, "修改访客资料成功.");
    EXPECT_EQ(boxes.Shown()[2].caption, hint);
    EXPECT_EQ(Keys(), (QStringList{"1002", "1001"}));
    EXPECT_FALSE(page.VisitorList()->GetGroup(1)->IsSelected());
    // The signal can arrive after OnBtnSave returns, so the spy is polled.
    EXPECT_TRUE(WaitUntil([&] { return saved.size() == 1; }));

    const auto stored = data.store.GetVisitor(QStringLiteral("1001"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->info, "要发票");
    EXPECT_EQ(stored->phone, "13911111111"); // the mobile edit is the store's phone column
    EXPECT_EQ(stored->tel, "01012345");
    EXPECT_EQ(stored->theDate, "2013-5-7"); // the other stored values stay
    const auto notes = org.db.Query(QStringLiteral(
        "select visitor_id, orgUser_id, organ_id, vis_name, phone, annotation from vis_remark"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (QStringList{"1001", "11", "7", "张三", "13911111111", "要发票"}));

    // Saved again: the note is updated, not added.
    page.Edit(CDlgVisitor::IdNote)->setText(QStringLiteral("已开票"));
    page.OnBtnSave();
    const auto again = org.db.Query(QStringLiteral("select annotation from vis_remark"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0][0], "已开票");
}

// With the visitor's row deleted the store update fails: save shows the failure box and leaves the
// list order, the row's caption, the signal and vis_remark untouched, while the form keeps the
// edits. Once the row exists again the same edits save; with the session marked offline the save
// is refused with its own message.
TEST_F(VisitorPageTest, SaveThatStoresNoLocalRowFailsAndChangesNothingElse) {
    QSignalSpy saved(&page, &CDlgVisitor::VisitorProfileSaved);
    Choose(0);
    ASSERT_EQ(data.store.Execute("DELETE FROM visitor WHERE vid = '1001'"), 1);
    page.Edit(CDlgVisitor::IdName)->setText(QStringLiteral("张三丰"));
    page.Edit(CDlgVisitor::IdNote)->setText(QStringLiteral("x"));
    page.OnBtnSave();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "修改访客资料失败.");
    // The row keeps its place and name, the main window hears nothing, no note is written.
    EXPECT_EQ(Keys(), (QStringList{"1001", "1002"}));
    EXPECT_EQ(page.VisitorList()->GetGroup(0)->m_caption, "张三");
    // The wait gives a queued signal time to arrive before checking that none was emitted.
    QTest::qWait(20);
    EXPECT_EQ(saved.size(), 0);
    EXPECT_TRUE(org.db.Query(QStringLiteral("select visitor_id from vis_remark")).empty());
    EXPECT_EQ(page.Edit(CDlgVisitor::IdName)->text(), "张三丰"); // the agent's edits stay

    // Tried again once the row is back, the same edits are saved.
    data.AddVisitor(QStringLiteral("1001"), QStringLiteral("张三"));
    page.OnBtnSave();
    EXPECT_EQ(boxes.Shown().back().text, "修改访客资料成功.");
    EXPECT_EQ(Keys(), (QStringList{"1002", "1001"}));
    EXPECT_EQ(data.store.GetVisitor(QStringLiteral("1001"))->name, "张三丰");
    EXPECT_TRUE(WaitUntil([&] { return saved.size() == 1; }));

    Session().online = 0;
    page.Edit(CDlgVisitor::IdNote)->setText(QStringLiteral("y"));
    page.OnBtnSave();
    EXPECT_EQ(boxes.Shown().back().text, "Velmora已经下线，操作失败");
}

// Values loaded from the store show in full even past a field's limit, like the 60-character name
// in a 50-character field and the 14-character telephone with dashes; the limits bind only typing.
// Typing "a1" 60 times, 120 characters, stops at each limit, and the telephone and mobile fields
// accept only digits, so they fill with "1".
TEST_F(VisitorPageTest, FieldsLimitTypingAndKeepStoredValuesWhole) {
    const QString longName = QString(60, u'名');
    ASSERT_EQ(data.store.Execute("UPDATE visitor SET name = ?, tel = '010-8888-99999' WHERE vid = '1001'",
                                 {longName}),
              1);
    Choose(0);
    EXPECT_EQ(page.Edit(CDlgVisitor::IdName)->text(), longName);
    EXPECT_EQ(page.Edit(CDlgVisitor::IdTel)->text(), "010-8888-99999");
    const struct {
        int edit;
        int limit;
        bool digitsOnly;
    } fields[] = {{CDlgVisitor::IdName, 50, false},  {CDlgVisitor::IdAddress, 50, false},
                  {CDlgVisitor::IdTel, 13, true},    {CDlgVisitor::IdMobile, 11, true},
                  {CDlgVisitor::IdEmail, 40, false}, {CDlgVisitor::IdNote, 100, false}};
    for (const auto& f : fields) {
        QLineEdit* edit = page.Edit(f.edit);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("a1").repeated(60));
        EXPECT_EQ(edit->text().size(), f.limit) << f.edit;
        EXPECT_EQ(edit->text().contains(u'a'), !f.digitsOnly) << f.edit;
    }
}

// One web address and one file address are stored for visitor 1001. Track mode hides the pager and
// the conversation, shows the track table and disables its own button. Each row offers a one-item
// menu, but triggering it opens only the https address, and a click on row -1 changes nothing.
// Switching to conversation mode and back shows the same two rows, not a doubled list.
TEST_F(VisitorPageTest, TrackModeOpensOnlyWebAddresses) {
    for (const char* url : {"https://shop.example.com/item?id=3", "file:///etc/passwd"}) {
        stTrackInfo track;
        track.vid = QStringLiteral("1001");
        track.theDate = QStringLiteral("2013-5-7");
        track.theTime = QStringLiteral("09:01:00");
        track.title = QStringLiteral("商品");
        track.url = QString::fromLatin1(url);
        data.store.InsertTrack(track);
    }
    UrlOpenRecorder urls;
    Choose(0);
    page.OnBtnTrackMode();
    QTableWidget* tracks = page.TrackList();
    EXPECT_FALSE(tracks->isHidden());
    EXPECT_TRUE(page.PagerBar()->isHidden());
    EXPECT_TRUE(page.ChatView()->isHidden());
    EXPECT_FALSE(page.Button(CDlgVisitor::IdTrackMode)->isEnabled());
    ASSERT_EQ(tracks->rowCount(), 2);
    EXPECT_EQ(tracks->item(0, 0)->text(), "2013-5-7");
    EXPECT_EQ(tracks->item(0, 2)->text(), "商品");

    for (int row : {0, 1}) {
        page.OnClickTrackList(row, QPoint(10, 10));
        // The menu is hidden right after it opens so it does not stay up; its actions are still
        // checked and triggered.
        page.TrackMenu()->hide();
        ASSERT_EQ(page.TrackMenu()->actions().size(), 1);
        EXPECT_EQ(page.TrackMenu()->actions()[0]->text(), "打开页面");
        page.TrackMenu()->actions()[0]->trigger();
    }
    page.OnClickTrackList(-1, QPoint(10, 10));
    EXPECT_EQ(urls.Opened(), (std::vector<QString>{"https://shop.example.com/item?id=3"}));
    // The row clicks leave visitor 1001 as the current one.
    EXPECT_EQ(page.CurrentVisitorId(), "1001");

    page.OnBtnChatMode();
    EXPECT_FALSE(page.PagerBar()->isHidden());
    page.OnBtnTrackMode();
    EXPECT_EQ(tracks->rowCount(), 2); // the same visitor's tracks again
}

} // namespace
