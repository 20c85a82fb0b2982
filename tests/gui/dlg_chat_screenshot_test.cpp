/*
 * Builds a chat panel, fills it with two visitor rows, three formatted lines with emoticon tags, a
 * notice, the visitor's typing and agent input, then grabs the widget into an image and saves it
 * through SaveShot. It then checks colours and pixel counts in regions taken from the panel's own
 * geometry accessors. `d` is the two-thirds height split the layout uses, so the probe points move
 * with the panel height.
 */
#include "ChatPanelFixture.h"
#include "Screenshot.h"

#include "controls/ZkrRichEdit.h"

#include <QListWidget>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

// The panel in a conversation: rows, details, Chinese lines with emoticon pictures, a red notice and
// the visitor's typing, saved as chat_panel.png in the program folder and checked for pixels.
TEST_F(ChatPanelTest, ScreenshotOfAConversation) {
    WritePhrases();
    UseFacePictures();
    ChatPanelTimings timings;
    // A 5 ms redraw period lets the typing text reach the screen well inside the WaitUntil below.
    timings.typingRedraw = std::chrono::milliseconds(5);
    MakePanel(QSize(802, 470), timings);
    stVisitorInfo named;
    named.vid = QStringLiteral("1001");
    named.name = QStringLiteral("张三");
    store.InsertVisitor(named);
    table.AddOrUpdate(Event(QStringLiteral("1001"), 3, kUid, QStringLiteral("张三")));
    panel->OnChatStarted(Event(QStringLiteral("1001"), 3, kUid, QStringLiteral("张三")));
    table.AddOrUpdate(Event(QStringLiteral("1002"), 3, kUid, QStringLiteral("李四")));
    panel->OnChatStarted(Event(QStringLiteral("1002"), 3, kUid, QStringLiteral("李四")));
    // The repeated start event for 1002 gives its row the new-message mark, as the send tests do
    // with "[新消息]".
    panel->OnChatStarted(Event(QStringLiteral("1002"), 3, kUid, QStringLiteral("李四")));
    // Rows are CHGroupCtrl::kRowHeight tall from the top of the list, so y 12 falls in the first
    // row, 1001.
    QTest::mouseClick(panel->GroupList(), Qt::LeftButton, {}, QPoint(80, 12)); // the first row
    ASSERT_EQ(panel->CurrentVisitor(), QStringLiteral("1001"));
    panel->FormatChatLine(QStringLiteral("1001"), QStringLiteral("对话开始"), "2013-5-7", "09:05:00", 0);
    panel->FormatChatLine(QStringLiteral("1001"), QStringLiteral("你好，我想咨询一下价格[face:0][face:13]"),
                          "2013-5-7", "09:05:10", 1);
    panel->FormatChatLine(QStringLiteral("1001"), QStringLiteral("您好，请稍等[face:0][face:20]"), "2013-5-7",
                          "09:05:20", 2);
    panel->SetTypingText(QStringLiteral("1001"), QStringLiteral("好的，谢谢"));
    panel->ShowNotice(QStringLiteral("访客 1003 已经离开,向其发送消息不成功!"));
    panel->Input()->SetText(QStringLiteral("我们的报价单已发送到您的邮箱"));
    // The typing text is drawn by its redraw timer, not by SetTypingText itself, so the grab must
    // wait for it.
    ASSERT_TRUE(WaitUntil([&] { return !panel->TypingShown().isEmpty(); }));
    QTest::qWait(300); // the pictures' first frames

    // grab() renders the widget into a pixmap even when it is not shown on screen.
    const QImage shot = panel->grab().toImage();
    ASSERT_TRUE(SaveShot(shot, QStringLiteral("chat_panel")));
    ASSERT_EQ(shot.size(), QSize(802, 470));

    // With a height of 470, d = 940 / 3 = 313 by integer division; the group list ends at y 317
    // and the details list starts at y 343.
    const int d = 2 * 470 / 3;
    // (190, 325) lies between the group list and the details list, left of the 200-wide column,
    // where only the panel background is painted.
    EXPECT_EQ(shot.pixelColor(190, d + 12), QColor(227, 244, 252)) << "panel background";
    // x 201 is just right of the group list (x 1 to 200) and left of the view at x 205, the
    // separator column.
    EXPECT_EQ(shot.pixelColor(201, 100), QColor(202, 221, 228)) << "separator";
    // The box starts at x 28, right of the 16-pixel info picture at x 10, and covers the details
    // title text.
    EXPECT_GT(CountPixels(shot, QRect(28, d + 8, 132, 22), IsDark), 40) << "details title";
    EXPECT_GT(CountPixels(shot, panel->View()->geometry(), IsDark), 400) << "Chinese lines";
    EXPECT_GT(CountPixels(shot, panel->View()->geometry(), IsFaceYellow), 60) << "emoticon pictures";
    EXPECT_GT(CountPixels(shot, panel->NoticeRect(),
                          [](const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }),
              40)
        << "red notice";
    EXPECT_GT(
        CountPixels(shot, panel->TypingRect(),
                    [](const QColor& c) { return c.red() == c.green() && c.red() > 150 && c.red() < 235; }),
        20)
        << "grey typing text";
    EXPECT_GT(CountPixels(shot, panel->GroupList()->geometry(), IsDark), 60) << "rows";
    // 1001 has a table entry, so its details fill the five lines checked in the click test.
    EXPECT_EQ(panel->InfoList()->count(), 5);
}
