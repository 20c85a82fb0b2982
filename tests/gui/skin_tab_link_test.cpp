/*
 * Tests the skinned tab strip, the hyperlink label and the address opener with real shown windows
 * and synthetic mouse input. A fixture builds a two-tab strip over a red window, so any pixel the
 * strip leaves unpainted grabs as red; its tests cover selection signals, hover tracking, magenta
 * transparency and the new-message icon. The link tests cover sizing to the text, clicks on
 * release inside, the hover underline, the tooltip's own timers and keeping hover while a tip
 * covers the link. UrlOpenRecorder collects the addresses the opener accepts, which the link and
 * opener tests count.
 */
#include "controls/Fonts.h"
#include "controls/HyperLink.h"
#include "controls/SkinTab.h"
#include "controls/UrlOpener.h"
#include "controls/WinGeometry.h"
#include "platform/Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::WaitUntil;

namespace {

class RedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

QString ProgramFile(const QString& name) {
    // Resolves a name inside the folder named by VELMORA_PROGRAM_DIR, where the tab pictures and
    // icon are read from.
    return QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath(name);
}

// The chat board's strip: placed at (10, 3), 176 by 28, tabs (0, 0, 87, 28) and (90, 0, 182, 28).
class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(220, 60);
        tabs = new CSkinTab(&window);
        tabs->setGeometry(10, 3, 176, 28);
        tabs->InitTabs();
        // RectFromLTRB takes right and bottom edges, so tab 0 is 87 wide, tab 1 spans x 90 to 182,
        // and x 87 to 89 is a gap between them.
        tabs->SetTabRect(0, RectFromLTRB(0, 0, 87, 28));
        tabs->SetTabRect(1, RectFromLTRB(90, 0, 182, 28));
        for (int i = 0; i < 2; ++i) {
            // Both tabs share the same pictures, and the second and third paths are the same file.
            tabs->SetTabBitmaps(i, ProgramFile("res/message1.bmp"), ProgramFile("res/message2.bmp"),
                                ProgramFile("res/message2.bmp"));
            tabs->SetTabIcon(i, ProgramFile("res/tab_tip.ico"));
        }
        tabs->SetTabText(0, QStringLiteral("在线访客"));
        tabs->SetTabText(1, QStringLiteral("正在对话"));
        window.show();
        // An ASSERT in SetUp keeps the test body from running on a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QImage Shot() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    RedWindow window;
    CSkinTab* tabs = nullptr;
};

} // namespace

TEST_F(TabTest, ClickOnAnotherTabPostsItOnce) {
    QSignalSpy selected(tabs, &CSkinTab::TabSelected);
    QWindow* w = window.windowHandle();
    // Window coordinates add the strip's (10, 3) offset: (130, 17) is strip point (120, 14),
    // inside tab 1.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10 + 120, 3 + 14));
    // Waits because the selection may arrive after the click; both signal arguments are 1.
    EXPECT_TRUE(WaitUntil([&] { return selected.count() == 1; }));
    EXPECT_EQ(selected[0][0].toInt(), 1);
    EXPECT_EQ(selected[0][1].toInt(), 1);
    EXPECT_EQ(tabs->m_nSelectedTab, 1);
    // Clicking the tab already selected, then the gap at strip x 88, must post nothing; the short
    // wait gives any late signal time to arrive before counting.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10 + 120, 3 + 14));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10 + 88, 3 + 14)); // the gap
    QTest::qWait(20);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(TabTest, HoverStaysInTheGapUntilTheCursorLeaves) {
    QWindow* w = window.windowHandle();
    QTest::mouseMove(w, QPoint(10 + 40, 3 + 14));
    // Strip x 40 lies in tab 0; x 88 lies in the gap, where the last hovered tab is kept; leaving
    // the strip resets hover to -1.
    EXPECT_EQ(tabs->HoveredTab(), 0);
    QTest::mouseMove(w, QPoint(10 + 88, 3 + 14));
    EXPECT_EQ(tabs->HoveredTab(), 0);
    QTest::mouseMove(w, QPoint(200, 50));
    EXPECT_EQ(tabs->HoveredTab(), -1);
}

TEST_F(TabTest, MagentaShowsTheBackgroundAndIconsMarkNewMessages) {
    // The pictures' rounded corners are magenta: the red window shows there.
    QImage shot = Shot();
    // The strip's origin is a magenta picture corner, so the red window shows there; strip (40,
    // 20) is picture and not red.
    EXPECT_EQ(shot.pixelColor(10 + 0, 3 + 0), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(10 + 40, 3 + 20), QColor(Qt::red));
    // Each icon square is 16 by 16, 24 pixels left of its tab's right edge and 1 pixel down.
    const QRect icon0(10 + 87 - 24, 3 + 1, 16, 16), icon1(10 + 182 - 24, 3 + 1, 16, 16);
    const QImage before = shot;
    tabs->m_bShowIcon = 1;
    // update only schedules a repaint; the wait lets it happen before the next grab.
    tabs->update();
    QTest::qWait(20);
    shot = Shot();
    // Tab 0 is selected and drawn over its icon; tab 1 shows its icon.
    EXPECT_EQ(shot.copy(icon0), before.copy(icon0));
    EXPECT_NE(shot.copy(icon1), before.copy(icon1));
}

TEST(HyperLink, SizesToItsTextAndOpensOnReleaseInside) {
    UrlOpenRecorder urls;
    QWidget dialog;
    dialog.resize(300, 100);
    auto* link = new CHyperLink(QStringLiteral("注册账号"), &dialog);
    link->setGeometry(20, 20, 200, 60);
    link->SetURL(QStringLiteral("http://www.example.com/register"));
    EXPECT_EQ(link->toolTip(), QStringLiteral("http://www.example.com/register"));
    QSignalSpy clicks(link, &CHyperLink::clicked);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The window is the text's size plus 3 in each direction, in the link's own font.
    const QFontMetrics m(MakeFont(QStringLiteral("Arial"), 14, 400));
    const QSize textSize(m.horizontalAdvance(QStringLiteral("注册账号")), m.height());
    // Waits because the link resizes itself after showing, giving up the 200 by 60 geometry.
    EXPECT_TRUE(WaitUntil([&] { return link->size() == textSize + QSize(3, 3); })) << link->width();

    QWindow* w = dialog.windowHandle();
    const QPoint inside(25, 25), outside(280, 90);
    // The press is at link (5, 5); releasing outside gives neither a click nor an opened address,
    // and drops the hover look.
    QTest::mousePress(w, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(link->IsPressed());
    QTest::mouseMove(w, outside);
    QTest::mouseRelease(w, Qt::LeftButton, {}, outside);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(urls.Opened().empty());
    EXPECT_FALSE(link->IsHovered());

    // A full click inside emits clicked and hands the address to the opener once.
    QTest::mouseClick(w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_EQ(urls.Opened().size(), 1u);
    EXPECT_EQ(urls.Opened()[0], QStringLiteral("http://www.example.com/register"));

    link->SetURL(QString()); // no address: nothing opens, the click is still told
    QTest::mouseClick(w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(urls.Opened().size(), 1u);
}

TEST(HyperLink, HoverUnderlineRunsTheTextWidthFromXOne) {
    QWidget dialog;
    dialog.resize(300, 100);
    auto* link = new CHyperLink(QStringLiteral("HELLO"), &dialog);
    link->move(20, 20);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int cx =
        QFontMetrics(MakeFont(QStringLiteral("Arial"), 14, 400)).horizontalAdvance(QStringLiteral("HELLO"));
    ASSERT_TRUE(WaitUntil([&] { return link->width() == cx + 3; }));
    // Window (22, 22) is link (2, 2), over the text, which turns the hover look on.
    QTest::mouseMove(dialog.windowHandle(), QPoint(22, 22));
    ASSERT_TRUE(link->IsHovered());

    // The underline is the row with the most pixels of the hover colour: x = 1 up to, not
    // including, x = 1 + cx.
    const QImage shot = link->grab().toImage();
    const QColor hover(255, 0, 0);
    int row = -1, best = 0;
    // Counts pure red pixels per row and keeps the first row with the highest count; since best
    // starts at 0, a row with none never wins.
    for (int y = 0; y < shot.height(); ++y) {
        int n = 0;
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixelColor(x, y) == hover ? 1 : 0;
        if (n > best)
            best = n, row = y;
    }
    ASSERT_GE(row, 0);
    EXPECT_LT(row, link->height());
    // Columns 0 and 1 + cx must differ from the hover colour, so the line is exactly cx pixels
    // long.
    EXPECT_NE(shot.pixelColor(0, row), hover);
    for (int x = 1; x <= cx; ++x)
        ASSERT_EQ(shot.pixelColor(x, row), hover) << x;
    EXPECT_NE(shot.pixelColor(1 + cx, row), hover);
}

// The tip with the address opens once the cursor has rested on the link for the initial delay and
// closes after the display time, while the cursor stays.
TEST(HyperLink, ToolTipKeepsItsOwnDelays) {
    QWidget dialog;
    dialog.resize(300, 100);
    auto* link = new CHyperLink(QStringLiteral("Velmora介绍"), &dialog);
    link->move(20, 20);
    link->SetURL(QStringLiteral("http://www.example.com/about"));
    // Both the delay before showing and the display time are 300 ms, short enough for the waits
    // below.
    link->SetToolTipTimes(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Hides any tip left from an earlier test, so the visibility checked below comes from this
    // link.
    QToolTip::hideText();
    ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));

    QTest::mouseMove(dialog.windowHandle(), QPoint(25, 25));
    // Right after the move the tip is not shown yet; it appears after the delay and then closes by
    // itself within the 3 s wait.
    EXPECT_FALSE(QToolTip::isVisible());
    ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("http://www.example.com/about"));
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, std::chrono::milliseconds(3000)));

    // Closed, it stays closed while the cursor moves on the link; no other tip takes its place.
    QTest::mouseMove(dialog.windowHandle(), QPoint(27, 26));
    // One second, over three display times, with no tip shows the tip does not reopen.
    QTest::qWait(1000);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(HyperLink, KeepsItsHoverLookWhileItsTipCoversIt) {
    QWidget dialog;
    dialog.resize(300, 100);
    auto* link = new CHyperLink(QStringLiteral("Velmora介绍"), &dialog);
    link->move(20, 20);
    // A 20 ms recheck makes the 80 ms wait below span several checks.
    link->SetLeaveRecheckInterval(std::chrono::milliseconds(20));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWindow* w = dialog.windowHandle();
    QTest::mouseMove(w, QPoint(22, 22));
    QTest::mouseMove(w, QPoint(25, 25));
    ASSERT_TRUE(link->IsHovered());

    // A tip window opens under the cursor: the link loses the cursor but keeps its look.
    QWidget tip(nullptr, Qt::ToolTip);
    // The tip is placed over the link's top-left corner, so the cursor at link (5, 5) lands on the
    // tip.
    tip.setGeometry(QRect(link->mapToGlobal(QPoint(0, 0)), QSize(60, 30)));
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
    QCursor::setPos(link->mapToGlobal(QPoint(5, 5)));
    ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), &tip);
    QEvent leave(QEvent::Leave);
    // Leave is sent by hand to model the link losing the cursor to the tip; the hover look must
    // survive the rechecks that follow.
    QApplication::sendEvent(link, &leave);
    QTest::qWait(80);
    EXPECT_TRUE(link->IsHovered());

    // Once the cursor is outside both, the look goes at the next check.
    QCursor::setPos(dialog.mapToGlobal(QPoint(280, 90)));
    EXPECT_TRUE(WaitUntil([&] { return !link->IsHovered(); }));
}

TEST(UrlOpener, OnlyWebAddressesOpen) {
    UrlOpenRecorder urls;
    const struct {
        QString address;
        bool opens;
    } cases[] = {
        {"http://www.example.com/help", true},
        {"HTTPS://example.com", true},
        {"www.example.com", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},
    };
    // Only http and https in any letter case, and bare www addresses, open; empty text, file and
    // javascript schemes, plain paths and ftp are refused.
    for (const auto& c : cases)
        EXPECT_EQ(OpenUrl(c.address), c.opens) << c.address.toStdString();
    // The recorder holds one entry per accepted address, three in all.
    EXPECT_EQ(urls.Opened().size(), 3u);
}
