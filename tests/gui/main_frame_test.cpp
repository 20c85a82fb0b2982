/*
 * Tests the main window's frame from two sides: the geometry and painting helpers on their own
 * (hit zones, the side zones over the pages, the sizing limit, the layout, the header tiles, the
 * bottom strip and solid-colour painting), and a live CDlgMain built by the MainWindowTest fixture
 * (resizing, page switching, maximising, moving and sizing with the mouse, the tray menu and
 * flashing, the start line in the log and the frame texts). The helper tests need no window. They
 * pin exact rectangles that the window tests then expect its controls to take. The fixture clears
 * the Session before and after each test. A final test paints the frame with the shipped skins and
 * saves it as a picture.
 */
#include "app/LogFile.h"
#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/ui/DlgMain.h"
#include "app/ui/MainFrame.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"
#include "windows/DlgChat.h"
#include "windows/DlgChatBoard.h"
#include "windows/DlgConnect.h"
#include "windows/DlgLogin.h"
#include "windows/DlgMsgManager.h"

#include "MainWindowSupport.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A one-colour picture, so that a pixel read back later tells which skin piece painted it.
QImage Solid(QSize size, QColor color) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// Four distinct colours, one for each skin piece, so the pixel checks can tell apart the pieces'
// boundaries.
const QColor kLeft(200, 0, 0), kMiddle(0, 160, 0), kRight(0, 0, 200), kBottom(230, 200, 0);

// The sizes set where the painting test expects each boundary. The header left is 280 wide, the
// middle tile 10 and the right 399, all 101 high (rows 0 to 100). At width 1000 the right picture
// then covers x 600 to 998. The bottom piece is 40 by 33.
MainSkin SolidSkin() {
    return {Solid({280, 101}, kLeft), Solid({10, 101}, kMiddle), Solid({399, 101}, kRight),
            Solid({40, 33}, kBottom)};
}

// Starts from black, so anything the painter leaves untouched stays black. The bold 宋体 13 font
// here is the one whose metrics the nickname width check reuses.
QImage PaintFrame(QSize size, const MainTexts& texts = {}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    PaintMainFrame(p, size, SolidSkin(), texts, MakeFont(QStringLiteral("宋体"), 13, 700),
                   MakeFont(QStringLiteral("宋体"), 12));
    return img;
}

// Counts pixels with all three channels above 200, so white text is found without depending on
// exact glyph shapes. Both bounds are inclusive, because QRect::bottom() and right() are the last
// row and column.
int WhitePixels(const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = img.pixelColor(x, y); c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++n;
    return n;
}

// Sends the event straight to the widget and not through the window system. A move carries no
// button of its own, while press and release carry the left button. `buttons` is the held state,
// so a release passes NoButton.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const QPoint global = w->mapToGlobal(local);
    QMouseEvent e(type, QPointF(local), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The start geometry (100, 50, 980, 600) is the one later tests return to or move from, for
// example the restore after maximising and the move to (130, 60).
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before OnInitDialog, so the window starts from an empty session and not from
        // what an earlier test left.
        Session().ResetForTesting();
        main.OnInitDialog();
        main.setGeometry(100, 50, 980, 600);
    }
    void TearDown() override {
        CLogFile::DeleteInstance();
        Session().ResetForTesting();
    }
    test::ProgramFolder folder;
    test::UserKeyScope key;
    MessageBoxRecorder boxes;
    test::FreshServices services; // reopened once the window below has closed its host
    // Members are built in declaration order and destroyed in reverse. The window is therefore
    // built after the folder, key, recorder and services, and destroyed before them.
    CDlgMain main{nullptr, test::FastMainWindowOptions()};
};

} // namespace

// The cases pin the band widths for a window whose right edge is 1000 and bottom edge 900. The
// left band is x 100 to 103, the right 997 to 999, the top reaches y 203 and the bottom starts at
// 897. The top-left corner reaches (110, 210), and the right-hand corners start at x 990 and the
// bottom ones at y 890. Side edges win over corners: (102, 202) lies in the top-left corner square
// yet is Left, and (998, 201) is Right.
TEST(MainFrame, HitTestZonesInTheirOrder) {
    const QRect window(100, 200, 900, 700); // right edge 1000, bottom edge 900
    struct Case {
        QPoint p;
        HitZone zone;
    };
    const Case cases[] = {
        {{102, 202}, HitZone::Left}, // 2 from the left and the top: the left edge wins
        {{103, 500}, HitZone::Left},        {{104, 500}, HitZone::Client},
        {{997, 500}, HitZone::Right},       {{996, 500}, HitZone::Client},
        {{998, 201}, HitZone::Right},       {{500, 203}, HitZone::Top},
        {{500, 897}, HitZone::Bottom},      {{500, 896}, HitZone::Client},
        {{110, 210}, HitZone::TopLeft},     {{111, 210}, HitZone::Client},
        {{990, 205}, HitZone::TopRight},    {{989, 205}, HitZone::Client},
        {{105, 890}, HitZone::BottomLeft},  {{105, 889}, HitZone::Client},
        {{990, 890}, HitZone::BottomRight}, {{500, 500}, HitZone::Client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainHitTest(window, c.p), c.zone) << c.p.x() << "," << c.p.y();

    EXPECT_EQ(CursorForZone(HitZone::Top), Qt::SizeVerCursor);
    EXPECT_EQ(CursorForZone(HitZone::Right), Qt::SizeHorCursor);
    EXPECT_EQ(CursorForZone(HitZone::BottomRight), Qt::SizeFDiagCursor);
    EXPECT_EQ(CursorForZone(HitZone::BottomLeft), Qt::SizeBDiagCursor);
    EXPECT_EQ(CursorForZone(HitZone::Client), Qt::ArrowCursor);
    const HitZone zones[] = {HitZone::Left,     HitZone::Right,  HitZone::Top,        HitZone::TopLeft,
                             HitZone::TopRight, HitZone::Bottom, HitZone::BottomLeft, HitZone::BottomRight};
    // Left to BottomRight are numbered 1 to 8 in this order and Client is 0. These are the side
    // numbers that ClampSizing and DragSizing take.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SizingSide(zones[i]), i + 1);
    EXPECT_EQ(SizingSide(HitZone::Client), 0);
}

// Every x on three page rows (top, 300 and bottom) is checked both ways: the side zone contains
// the point exactly when the hit test names that side. Client points are offset by the window's
// (100, 50). The page is 466 high at y 100 (600 − 134), so the zones are x 0 to 3 on the left and
// 977 to 979 on the right over those rows.
TEST(MainFrame, SideZonesOverThePagesAreTheHitTestsZones) {
    const QSize client(980, 600);
    const QRect window(100, 50, 980, 600);
    const QRect page = LayoutForClientSize(client).page;
    for (const int y : {page.top(), 300, page.bottom()}) {
        for (int x = 0; x < client.width(); ++x) {
            const HitZone zone = MainHitTest(window, window.topLeft() + QPoint(x, y));
            for (const HitZone side : {HitZone::Left, HitZone::Right})
                EXPECT_EQ(SideZoneOverPages(client, side).contains(x, y), zone == side) << x << "," << y;
        }
    }
    EXPECT_EQ(SideZoneOverPages(client, HitZone::Left), QRect(0, 100, 4, 466));
    EXPECT_EQ(SideZoneOverPages(client, HitZone::Right), QRect(977, 100, 3, 466));
    EXPECT_TRUE(SideZoneOverPages(QSize(0, 0), HitZone::Left).isEmpty());
}

// A 600 by 400 rectangle is below the 800 by 600 limit, so each side moves only its own edges
// outward. Left goes 700 − 800 = −100, right goes to 900, top to −100 and bottom to 700, and the
// corners combine two of these. A 1000 by 700 rectangle already meets the limit and stays as it
// is.
TEST(MainFrame, SizingLimitMovesOnlyTheDraggedEdge) {
    const EdgeRect small{100, 100, 700, 500}; // 600 by 400
    struct Case {
        int side;
        EdgeRect expected;
    };
    const Case cases[] = {
        {1, {-100, 100, 700, 500}},  {2, {100, 100, 900, 500}},  {3, {100, -100, 700, 500}},
        {4, {-100, -100, 700, 500}}, {5, {100, -100, 900, 500}}, {6, {100, 100, 700, 700}},
        {7, {-100, 100, 700, 700}},  {8, {100, 100, 900, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampSizing(c.side, small), c.expected) << c.side;
    const EdgeRect big{0, 0, 1000, 700};
    for (int side = 1; side <= 8; ++side)
        EXPECT_EQ(ClampSizing(side, big), big);
    // Dragging the left edge 300 pixels inwards from 1000 wide keeps the right edge.
    EXPECT_EQ(ClampSizing(1, DragSizing(1, big, 300, 0)), (EdgeRect{200, 0, 1000, 700}));
}

// The expected rectangles are functions of the client size. At 980 by 600, for example, the close
// button is at (945, 1), the side buttons start at x 544 in 76-pixel steps up to 848, and the page
// is (1, 100, 977, 466).
TEST(MainFrame, LayoutFollowsTheClientSize) {
    for (const QSize size : {QSize(980, 600), QSize(800, 600), QSize(1280, 760)}) {
        const int w = size.width(), h = size.height();
        const MainLayout l = LayoutForClientSize(size);
        EXPECT_EQ(l.close, QRect(w - 35, 1, 32, 24));
        EXPECT_EQ(l.maximise, QRect(w - 66, 1, 32, 24));
        EXPECT_EQ(l.minimise, QRect(w - 98, 1, 32, 24));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(l.sideButtons[static_cast<size_t>(i)], QRect(w + i * 76 - 436, 32, 66, 66));
        EXPECT_EQ(l.agentPicture, QRect(20, 35, 52, 52));
        EXPECT_EQ(l.statusLine, QRect(w - 100, h - 25, 90, 22));
        EXPECT_EQ(l.page, QRect(1, 100, w - 3, h - 134));
    }
}

TEST(MainFrame, HeaderTilesAndBottomStrip) {
    // Tiles of width 10 run from 280 up to 590, which is 32 tiles and stops where the right
    // picture begins at 1000 − 400. At 680 or 600 there is no room between the left and the right
    // picture.
    const std::vector<int> tiles = HeaderMiddleTiles(1000, 10);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles.front(), 280);
    EXPECT_EQ(tiles.back(), 590);
    EXPECT_EQ(tiles.size(), 32u);
    EXPECT_TRUE(HeaderMiddleTiles(680, 10).empty());
    EXPECT_TRUE(HeaderMiddleTiles(600, 10).empty());
    EXPECT_TRUE(HeaderMiddleTiles(1000, 0).empty()); // a picture without width draws nothing

    // The right-hand piece comes first at (961, 567), where 567 = 600 − 33. Then 40-wide pieces
    // run from x 2 in steps of 40, ending at 922 = 2 + 23 × 40, the last one that starts before
    // 961. The pieces are 32 high, so row 599 is left to the frame.
    const std::vector<QRect> pieces = BottomStripPieces({1000, 600}, {40, 33});
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], QRect(961, 567, 35, 32));
    EXPECT_EQ(pieces[1], QRect(2, 567, 40, 32));
    EXPECT_EQ(pieces.back().x(), 922);
}

// Solid pictures show where each piece lands: the boundaries of the header, the bottom strip, the
// background, the frame and the top-anchored white texts.
TEST(MainFrame, PaintingOrderAndColoursOnSolidSkins) {
    const QImage img = PaintFrame(
        {1000, 600}, {QStringLiteral("客服一"), QStringLiteral("[在线]"), QStringLiteral("示例公司")});
    // The header pixels follow SolidSkin's widths: left up to 279, middle 280 to 599, right 600 to
    // 998. Rows 0 to 100 belong to the header, and row 101 does not.
    EXPECT_EQ(img.pixelColor(279, 50), kLeft);
    EXPECT_EQ(img.pixelColor(280, 90), kMiddle);
    EXPECT_EQ(img.pixelColor(599, 50), kMiddle);
    EXPECT_EQ(img.pixelColor(600, 50), kRight);
    EXPECT_EQ(img.pixelColor(998, 50), kRight);
    EXPECT_EQ(img.pixelColor(500, 100), kMiddle);
    EXPECT_NE(img.pixelColor(500, 101), kMiddle);

    const QColor background = ColorFromColorRef(kMainBackground);
    EXPECT_EQ(img.pixelColor(500, 300), background);
    EXPECT_EQ(img.pixelColor(500, 566), background);
    // Columns 0 and 999 carry the frame pen over the background between the header and the bottom
    // strip.
    EXPECT_EQ(img.pixelColor(0, 300), ColorFromColorRef(kMainFramePen));
    EXPECT_EQ(img.pixelColor(999, 300), ColorFromColorRef(kMainFramePen));

    // The bottom strip covers rows 567 to 598 and columns 2 to 995, where the right piece at 961,
    // 35 wide, ends.
    EXPECT_EQ(img.pixelColor(500, 567), kBottom);
    EXPECT_EQ(img.pixelColor(500, 598), kBottom);
    EXPECT_NE(img.pixelColor(500, 599), kBottom);
    EXPECT_EQ(img.pixelColor(2, 580), kBottom);
    EXPECT_NE(img.pixelColor(1, 580), kBottom);
    EXPECT_EQ(img.pixelColor(995, 580), kBottom);
    EXPECT_NE(img.pixelColor(996, 580), kBottom);

    // Texts hang from y = 45 and 65, not from their baselines.
    EXPECT_GT(WhitePixels(img, QRect(80, 45, 140, 14)), 20);
    // No white in rows 30 to 44 shows that the texts are drawn from a top edge at 45, not around a
    // baseline.
    EXPECT_EQ(WhitePixels(img, QRect(80, 30, 200, 15)), 0);
    EXPECT_GT(WhitePixels(img, QRect(80, 65, 140, 14)), 20);
    // The status text follows the nickname.
    const int nickWidth =
        QFontMetrics(MakeFont(QStringLiteral("宋体"), 13, 700)).horizontalAdvance(QStringLiteral("客服一"));
    EXPECT_GT(WhitePixels(img, QRect(80 + nickWidth, 45, 40, 14)), 10);

    // At 680 pixels no middle tile shows between the left and the right picture.
    const QImage narrow = PaintFrame({680, 600});
    // At 680 wide the right picture starts at 680 − 400 = 280, right after the left one, so no
    // middle pixel shows.
    EXPECT_EQ(narrow.pixelColor(279, 50), kLeft);
    EXPECT_EQ(narrow.pixelColor(280, 50), kRight);
}

// The controls and every page must take exactly LayoutForClientSize's rectangles after each
// resize. The leave-message button is the fifth side button.
TEST_F(MainWindowTest, ControlsAndPagesFollowEveryResize) {
    main.show();
    for (const QSize size : {QSize(980, 600), QSize(800, 600), QSize(1200, 700)}) {
        main.resize(size);
        const MainLayout l = LayoutForClientSize(size);
        EXPECT_EQ(main.Button(CDlgMain::IdClose)->geometry(), l.close);
        EXPECT_EQ(main.Button(CDlgMain::IdMaximise)->geometry(), l.maximise);
        EXPECT_EQ(main.Button(CDlgMain::IdMinimise)->geometry(), l.minimise);
        EXPECT_EQ(main.Button(CDlgMain::IdLeaveMsgPage)->geometry(), l.sideButtons[4]);
        EXPECT_EQ(main.Button(CDlgMain::IdAgentPicture)->geometry(), l.agentPicture);
        for (int i = 0; i < CDlgMain::kPageCount; ++i)
            EXPECT_EQ(main.Page(i)->geometry(), l.page) << i;
    }
}

TEST_F(MainWindowTest, ShowPageDisablesItsButtonAndClearsTheTabFlags) {
    // The button order matches the page index, 0 to 4. The shown page's button is disabled, every
    // other one enabled, and only that page is visible.
    const int buttons[] = {CDlgMain::IdChatBoardPage, CDlgMain::IdRecordsPage, CDlgMain::IdVisitorsPage,
                           CDlgMain::IdSettingsPage, CDlgMain::IdLeaveMsgPage};
    EXPECT_EQ(main.CurrentPage(), 0);
    for (int page = 0; page < CDlgMain::kPageCount; ++page) {
        main.ShowPage(page);
        for (int i = 0; i < CDlgMain::kPageCount; ++i) {
            EXPECT_EQ(main.Button(buttons[i])->isEnabled(), i != page) << page << " " << i;
            EXPECT_EQ(main.Page(i)->isVisibleTo(&main), i == page) << page << " " << i;
        }
    }
    // Pages 1 to 4 clear both tab flags; page 0 leaves them as they are.
    for (int i = 1; i < CDlgMain::kPageCount; ++i) {
        // Each round returns to page 0 and sets both flags, so every other page's button is shown
        // to clear them on its own.
        main.ShowPage(0);
        Session().onlineTabFlag = 1;
        Session().chatTabFlag = 1;
        main.Button(buttons[i])->click();
        EXPECT_EQ(main.CurrentPage(), i);
        EXPECT_EQ(Session().onlineTabFlag, 0) << i;
        EXPECT_EQ(Session().chatTabFlag, 0) << i;
    }
    Session().onlineTabFlag = 1;
    main.Button(CDlgMain::IdChatBoardPage)->click();
    EXPECT_EQ(main.CurrentPage(), 0);
    EXPECT_EQ(Session().onlineTabFlag, 1);
}

TEST_F(MainWindowTest, MaximiseButtonAndDoubleClickToggleTheWorkArea) {
    // A work area that does not start at (0, 0), so the test can tell that the button's maximise
    // places the window at (0, 0) with the work area's size.
    main.SetWorkAreaForTesting(QRect(30, 20, 1280, 760));
    main.show();
    main.Button(CDlgMain::IdMaximise)->click();
    EXPECT_TRUE(main.IsMaximisedByButton());
    EXPECT_EQ(main.geometry(), QRect(0, 0, 1280, 760)); // from (0, 0), the work area's size
    main.Button(CDlgMain::IdMaximise)->click();
    EXPECT_FALSE(main.IsMaximisedByButton());
    // Restoring returns to the geometry the fixture set before the maximise.
    EXPECT_EQ(main.geometry(), QRect(100, 50, 980, 600));

    QTest::mouseDClick(&main, Qt::LeftButton, {}, QPoint(500, 20));
    EXPECT_TRUE(main.IsMaximisedByButton());
    QTest::mouseDClick(&main, Qt::LeftButton, {}, QPoint(500, 20));
    EXPECT_EQ(main.geometry(), QRect(100, 50, 980, 600));
    // A double click at y 50 toggles nothing, though a press there moves the window in the next
    // test.
    QTest::mouseDClick(&main, Qt::LeftButton, {}, QPoint(500, 50));
    EXPECT_FALSE(main.IsMaximisedByButton());

    // The system's maximised rectangle keeps the work area's origin and is 20 pixels wider (1280
    // to 1300).
    EXPECT_EQ(CDlgMain::SystemMaximisedRect(QRect(30, 20, 1280, 760)), QRect(30, 20, 1300, 760));
}

TEST_F(MainWindowTest, PressInTheTopBandMovesAndEdgesSizeWithTheLimit) {
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // A press in the top band followed by a move of (30, 10) moves the window by the same amount,
    // from (100, 50) to (130, 60).
    SendMouse(&main, QEvent::MouseButtonPress, QPoint(500, 50), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseMove, QPoint(530, 60), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseButtonRelease, QPoint(530, 60), Qt::NoButton);
    EXPECT_EQ(main.geometry(), QRect(130, 60, 980, 600));

    // Below the band a press moves nothing.
    SendMouse(&main, QEvent::MouseButtonPress, QPoint(500, 580), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseMove, QPoint(540, 590), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseButtonRelease, QPoint(540, 590), Qt::NoButton);
    EXPECT_EQ(main.geometry(), QRect(130, 60, 980, 600));

    // The left edge dragged 300 pixels inwards stops at 800 pixels with the right edge kept.
    SendMouse(&main, QEvent::MouseButtonPress, QPoint(1, 580), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseMove, QPoint(301, 580), Qt::LeftButton);
    SendMouse(&main, QEvent::MouseButtonRelease, QPoint(301, 580), Qt::NoButton);
    EXPECT_EQ(main.geometry(), QRect(130 + 180, 60, 800, 600));
}

// Presses 3 pixels inside either edge land on the page, yet size the window by their full 50-pixel
// move. Presses at x 4 and 976 belong to the page and change nothing.
TEST_F(MainWindowTest, EdgesOverAPageSizeTheWindowWithTheirFullWidth) {
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const QRect start(100, 50, 980, 600);
    struct Case {
        int x;     // where the press lands, 300 pixels down
        int dx;    // how far the mouse then moves
        QRect end; // the window afterwards
    };
    const Case cases[] = {
        {3, -50, QRect(50, 50, 1030, 600)},   // 3 pixels inside the left edge, over the page
        {0, -50, QRect(50, 50, 1030, 600)},   // the window's own edge pixel
        {977, 50, QRect(100, 50, 1030, 600)}, // 3 pixels inside the right edge, over the page
        {4, -50, start},                      // the page's own
        {976, 50, start},
    };
    for (const Case& c : cases) {
        main.setGeometry(start);
        const QPoint at(c.x, 300);
        // x 0 is the window's own edge pixel, outside the page that starts at x 1, so the page
        // check applies only to the others.
        if (c.x > 0) {
            ASSERT_TRUE(main.Page(0)->isVisible() && main.Page(0)->geometry().contains(at)) << c.x;
        }
        if (c.end != start) { // a sizing zone shows its arrow over the page too
            const QWidget* under = main.childAt(at);
            EXPECT_EQ(under ? under->cursor().shape() : main.cursor().shape(), Qt::SizeHorCursor) << c.x;
        }
        // Through the window, as the system delivers them: to whatever lies under the mouse.
        const QPoint target = main.mapToGlobal(at) + QPoint(c.dx, 0);
        // Sent through the window handle, so the event reaches whichever child is under the mouse.
        // The release point is mapped back from the global target, so it stays correct after the
        // window has moved during the drag.
        QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseMove(main.windowHandle(), at + QPoint(c.dx, 0));
        QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, main.mapFromGlobal(target));
        EXPECT_EQ(main.geometry(), c.end) << c.x;
    }
}

TEST_F(MainWindowTest, TrayMenuAndFlashing) {
    QStringList texts;
    for (QAction* a : main.TrayMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("常用语"), QStringLiteral("上线"), QStringLiteral("离开"),
                                  QStringLiteral("退出Velmora")}));
    // The phrases command must open the phrase manager. It is hidden again so that it does not
    // stay visible for the rest of the test.
    main.OnMenuCommand(CDlgMain::CmdPhrases);
    EXPECT_TRUE(main.ConversationPanel()->PhraseManager()->isVisible());
    main.ConversationPanel()->PhraseManager()->hide();

    AddTrayIcon(&main, nullptr, main.TrayData(), QStringLiteral("Velmora: 客服一"), kTrayIconId);
    // Intervals of 1 and 5 ms let the waits below see the icon switch to flash icon B and back to
    // kTrayIconId within the test's time.
    main.SetFlashIntervalsForTesting(std::chrono::milliseconds(1), std::chrono::milliseconds(5));
    main.StartTrayFlashing();
    ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).flashing; }));
    ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).iconId == CDlgMain::kTrayFlashIconB; }));
    ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).iconId == kTrayIconId; }));
    const int first = main.FlashTimerId();
    // A second start replaces the running timer instead of adding one.
    main.StartTrayFlashing();
    ASSERT_TRUE(test::WaitUntil([&] { return main.FlashTimerId() != first; }));
    EXPECT_EQ(TrayBlinkMap().count(first), 0u);
    EXPECT_EQ(TrayBlinkMap().count(main.FlashTimerId()), 1u);

    // Stopping sets the icon that stays, here 143, and leaves no blink entries behind.
    main.StopTrayFlashing(143);
    ASSERT_TRUE(test::WaitUntil([&] { return !TrayIconState(&main).flashing; }));
    EXPECT_EQ(TrayIconState(&main).iconId, 143);
    EXPECT_TRUE(TrayBlinkMap().empty());
}

TEST_F(MainWindowTest, StartLineInTheLogAndTheFrameTexts) {
    // The log must hold exactly one start line: a date and time with seconds, "Log Start Here", 14
    // dots, then the bytes \r\r\n\r\n and nothing after them.
    const QByteArray log = test::ReadAll(folder.File(QStringLiteral("Log/Log.txt")));
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:Log Start Here\\.{14}\r\r\n\r\n$"))
            .match(QString::fromLatin1(log))
            .hasMatch())
        << log.toStdString();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora"));
    // Before any call the label reads online. 1 gives away and 2 off line, and any other value,
    // such as 7, falls back to online.
    EXPECT_EQ(main.StatusText(), QStringLiteral("[在线]"));
    main.SetPresenceLabel(1);
    EXPECT_EQ(main.StatusText(), QStringLiteral("[离开]"));
    main.SetPresenceLabel(2);
    EXPECT_EQ(main.StatusText(), QStringLiteral("[离线]"));
    main.SetPresenceLabel(7);
    EXPECT_EQ(main.StatusText(), QStringLiteral("[在线]"));
    EXPECT_EQ(main.Button(CDlgMain::IdClose)->toolTip(), QStringLiteral("关闭"));

    // With a notification area present, the sign-in's icon shows, and the close button hides the
    // window to it instead of closing the host.
    test::TrayAvailability tray(true);
    main.AddTrayIcon(QStringLiteral("Velmora"), kTrayIconId); // as the sign-in adds it
    ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).shown; }));
    main.show();
    main.Button(CDlgMain::IdClose)->click();
    EXPECT_FALSE(main.isVisible()); // hidden to the tray, not closed
    EXPECT_FALSE(main.Host()->IsClosed());

    // "退出Velmora" while off line: the host closes without asking and the dialog ends.
    QSignalSpy ended(&main, &CDlgMain::DialogEnded);
    main.OnMenuCommand(CDlgMain::CmdExit);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(main.Host()->IsClosed());
}

// The frame with the program's own skins, saved as main_frame.png in the program folder.
TEST(MainFrameScreenshot, FrameWithTheShippedSkins) {
    // The test needs the program folder. The current directory override makes the window load the
    // shipped skins from it, and it is cleared at the end so later tests do not inherit it.
    const QString programDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    SetCurrentDirOverride(programDir);
    test::UserKeyScope key;
    test::FreshServices services;
    // Set before OnInitDialog, so the header shows a nickname and company for the white-pixel
    // checks.
    Session().SetText(SessionText::Nickname, QStringLiteral("客服一"));
    Session().SetText(SessionText::OrgName, QStringLiteral("示例公司"));
    {
        CDlgMain main(nullptr, test::FastMainWindowOptions());
        main.OnInitDialog();
        main.setGeometry(0, 0, 980, 600);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        const QImage shot = main.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(980, 600));
        ASSERT_TRUE(shot.save(QDir(programDir).filePath(QStringLiteral("main_frame.png"))));
        EXPECT_GT(WhitePixels(shot, QRect(80, 45, 100, 14)), 20);
        EXPECT_TRUE(main.ChatBoard()->isVisible());
        EXPECT_GT(WhitePixels(shot, QRect(80, 65, 100, 14)), 20);
        // The sizing grips over the page's left and right columns draw nothing: the page shows.
        const QImage page = main.Page(0)->grab().toImage().convertToFormat(shot.format());
        const QRect onPage = main.Page(0)->geometry();
        for (const int x : {1, 2, 3, onPage.right()})
            EXPECT_EQ(shot.copy(x, onPage.top(), 1, onPage.height()),
                      page.copy(x - onPage.left(), 0, 1, onPage.height()))
                << x;
    }
    SetCurrentDirOverride(QString());
    CLogFile::DeleteInstance();
}
