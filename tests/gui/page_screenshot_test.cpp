/*
 * Renders the agent pages into screenshots and checks them by counting pixels in fixed rectangles,
 * not by comparing whole images. The pages covered are the leave-message page with its handling
 * form, the settings host, the visitor profile and the conversation records. The fixture points
 * the current directory at the program folder named by VELMORA_PROGRAM_DIR, so the pages find
 * their pictures, and clears that override afterwards. A SignedInSession member lives for each
 * whole test. Each test fills data, sizes the page, saves a shot through Shoot, then checks the
 * 31-row banner strip and the dark text in chosen areas.
 */
#include "PageFixture.h"
#include "Screenshot.h"

#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"
#include "windows/DlgLeaveMsg.h"
#include "windows/DlgLeaveMsgPopDlg.h"
#include "windows/DlgSetInfo.h"
#include "windows/DlgSetting.h"

#include <QLineEdit>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Pixels of the area whose colour is not `background`: the pictures drawn over it.
int PicturePixels(const QImage& img, const QRect& area, QColor background) {
    // Compares rgb(), which always reports opaque alpha, so a translucent pixel of the background
    // colour still counts as background.
    return CountPixels(img, area, [&](const QColor& c) { return c.rgb() != background.rgb(); });
}

class PageScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        programDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
        // Stops the test here, before any page is built, when the variable is unset.
        ASSERT_FALSE(programDir.isEmpty());
        SetCurrentDirOverride(programDir); // the pictures under res/
    }
    // The override is process-wide, so it is cleared with an empty string to leave later tests the
    // default directory.
    void TearDown() override { SetCurrentDirOverride(QString()); }

    QImage Shoot(QWidget& w, const char* name) { return ShowAndSaveScreenshot(w, QString::fromLatin1(name)); }

    // The banner's pictures cover most of its strip.
    void ExpectBanner(const QImage& shot, QColor fill) {
        // More than half of the top 31-row strip must differ from the fill: for a 1000-wide page,
        // over 1000 * 31 / 2 = 15500 of its 31000 pixels.
        EXPECT_GT(PicturePixels(shot, QRect(0, 0, shot.width(), 31), fill), shot.width() * 31 / 2);
    }

    QString programDir;
    // As a member it exists before SetUp and outlives the page built in the test body.
    SignedInSession session;
};

TEST_F(PageScreenshots, LeaveMessagePageAndHandlingForm) {
    CDlgLeaveMsg page(nullptr);
    page.resize(1000, 300);
    // Two rows whose statu equals their id, so the list shows both values 1 and 2 with otherwise
    // identical texts.
    for (int id : {1, 2}) {
        stLeaveMsg m;
        m.id = id;
        m.statu = id;
        m.name = QStringLiteral("王先生");
        m.theme = QStringLiteral("售后咨询");
        m.content = QStringLiteral("收到的商品有破损，请尽快联系我");
        m.email = QStringLiteral("wang@example.com");
        m.phone = QStringLiteral("13800000000");
        m.time = QStringLiteral("2013-05-07 09:05:00");
        page.AddRow(m);
    }
    const QImage shot = Shoot(page, "leave_msg_page");
    ExpectBanner(shot, ColorFromColorRef(0x00F8EEDB));
    // y 31 is the first row under the banner checked by ExpectBanner.
    EXPECT_GT(DarkPixels(shot, QRect(0, 31, 1000, 25)), 150); // the column titles
    EXPECT_GT(DarkPixels(shot, QRect(50, 56, 400, 50)), 150); // the rows' texts

    CDlgLeaveMsgPopDlg* form = page.OnDblClkList(0);
    // Asserted, not expected, because the next line dereferences the form.
    ASSERT_NE(form, nullptr);
    form->Note()->setText(QStringLiteral("已电话回复"));
    const QImage formShot = Shoot(*form, "leave_msg_form");
    EXPECT_EQ(formShot.size(), QSize(345, 420));
    EXPECT_GT(DarkPixels(formShot, QRect(22, 40, 72, 150)), 150);                  // the labels
    // 345 * 15 is half of the 345 x 30 strip at the form's top.
    EXPECT_GT(PicturePixels(formShot, QRect(0, 0, 345, 30), Qt::white), 345 * 15); // the background picture
}

TEST_F(PageScreenshots, SettingsPages) {
    // Set before the host is built and before FillInfo, so the info page has a number and an
    // organisation name to draw.
    Session().SetText(SessionText::AgentNumber, QStringLiteral("A007"));
    Session().SetText(SessionText::OrgName, QStringLiteral("维尔莫拉科技"));
    CDlgSetting host(nullptr);
    host.resize(900, 400);
    QImage shot = Shoot(host, "settings_password");
    ExpectBanner(shot, ColorFromColorRef(0x00FCF4E3));
    EXPECT_GT(DarkPixels(shot, QRect(1, 72, 223, 80)), 60);            // "修改昵称", "个人信息"
    // Rectangles on the right side are written as offsets from (225, 31): right of the left column
    // checked at x 1..223, and below the banner.
    EXPECT_GT(DarkPixels(shot, QRect(225 + 55, 31 + 15, 80, 20)), 40); // the title
    EXPECT_GT(DarkPixels(shot, QRect(225 + 55, 31 + 55, 60, 85)), 80); // the labels
    host.SelectPage(CDlgSetting::InfoPage);
    // The info page is filled explicitly after it is selected; the organisation name check depends
    // on it.
    host.InfoPageWidget()->FillInfo();
    shot = Shoot(host, "settings_info");
    EXPECT_GT(DarkPixels(shot, QRect(225 + 45, 31 + 130, 80, 20)), 40);   // "机构信息"
    EXPECT_GT(DarkPixels(shot, QRect(225 + 110, 31 + 170, 200, 25)), 40); // the organisation's name
    host.SelectPage(CDlgSetting::NamePage);
    shot = Shoot(host, "settings_name");
    EXPECT_GT(DarkPixels(shot, QRect(225 + 100, 31 + 50, 200, 25)), 20); // the nickname
}

TEST_F(PageScreenshots, VisitorProfilePage) {
    TestStore data;
    data.AddVisitor(QStringLiteral("1001"), QStringLiteral("张三"));
    data.AddVisitor(QStringLiteral("1002"), QStringLiteral("李四"));
    // The assertion on 1 stops the test unless the update changed visitor 1001's row.
    ASSERT_EQ(data.store.Execute("UPDATE visitor SET info = '老客户，要发票' WHERE vid = '1001'"), 1);
    data.store.InsertChatLine(MakeLine(QStringLiteral("1001"), QStringLiteral("请问什么时候发货？")));
    data.store.InsertChatLine(
        MakeLine(QStringLiteral("1001"), QStringLiteral("今天下午发货/wx"), CHAT_LINE_AGENT));
    CDlgVisitor page(&data.store, nullptr);
    // Through this pointer the router hands the store's results to this page.
    data.router.visitor = &page;
    page.resize(1000, 500);
    data.store.LoadVisitorNames();
    // Simulates a click on the first group of the visitor list; the conversation then arrives
    // later, hence the wait below.
    page.VisitorList()->NotifyGroup(0, WM_GROUP_CLICK);
    // Polls until the view holds four lines, so the shot is not taken before the conversation is
    // drawn.
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(*page.ChatView()).size() == 4; }));
    const QImage shot = Shoot(page, "visitor_page");
    ExpectBanner(shot, ColorFromColorRef(0x00FCF4E3));
    EXPECT_GT(DarkPixels(shot, QRect(258, 37, 150, 25)), 60);    // "访客资料"
    EXPECT_GT(DarkPixels(shot, QRect(260, 65, 70, 90)), 150);    // the labels
    EXPECT_GT(DarkPixels(shot, QRect(1, 31, 220, 60)), 30);      // the visitor list
    EXPECT_GT(DarkPixels(shot, QRect(230, 231, 770, 100)), 150); // the conversation
}

TEST_F(PageScreenshots, ConversationRecordsPage) {
    TestStore data;
    data.AddVisitor(QStringLiteral("1001"), QStringLiteral("张三"));
    // A visitor with no name and one line, beside 1001 with its two inserted lines, gives the list
    // two rows.
    data.AddVisitor(QStringLiteral("1002"), QString());
    data.AddLines(QStringLiteral("1002"), 1);
    data.store.InsertChatLine(MakeLine(QStringLiteral("1001"), QStringLiteral("你好，在吗？")));
    data.store.InsertChatLine(
        MakeLine(QStringLiteral("1001"), QStringLiteral("您好，请讲/wx"), CHAT_LINE_AGENT));
    CDlgRecordEx page(&data.store);
    data.router.records = &page;
    page.resize(900, 500);
    data.store.LoadVisitorList();
    page.RefreshList();
    // Chooses the second row so the conversation area has lines to draw.
    page.OnClickList(1);
    const QImage shot = Shoot(page, "records_page");
    ExpectBanner(shot, ColorFromColorRef(0x00FCF4E3));
    EXPECT_GT(DarkPixels(shot, QRect(0, 32, 900, 25)), 100);   // the column titles
    EXPECT_GT(DarkPixels(shot, QRect(0, 57, 200, 50)), 100);   // the rows
    EXPECT_GT(DarkPixels(shot, QRect(0, 205, 900, 100)), 150); // the conversation

    // The agent clicks the first row and deletes its records: the other row stays, none looks chosen.
    MessageBoxRecorder boxes; // answers OK
    const QRect first = page.List()->visualRect(page.List()->model()->index(0, 0));
    // A real mouse click, unlike OnClickList, also gives the list a selection and a current index,
    // which the checks after the delete rely on.
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(page.List()->selectionModel()->hasSelection());
    page.OnBtnDelete();
    ASSERT_EQ(page.List()->rowCount(), 1);
    const QImage after = Shoot(page, "records_page_after_delete");
    const QRgb focusedRow = ColorFromColorRef(0x0080E1BF).rgb(); // the list's fill of the current row
    // 2 * 500 / 5 = 200 is the list's bottom for a 500-high page, so this spans y 57 to 199 below
    // the column titles.
    const QRect rows(0, 57, 900, 2 * 500 / 5 - 57);
    EXPECT_EQ(CountPixels(after, rows, [&](const QColor& c) { return c.rgb() == focusedRow; }), 0);
    EXPECT_GT(DarkPixels(after, rows), 100);                             // the remaining row
    // The conversation area from y 205 down to 30 rows above the bottom, 500 - 205 - 30 = 265
    // rows, must have no dark pixel.
    EXPECT_EQ(DarkPixels(after, QRect(0, 205, 900, 500 - 205 - 30)), 0); // an empty conversation
}

} // namespace
