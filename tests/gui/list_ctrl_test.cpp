/*
 * Tests how CListCtrlEdit draws and hit-tests its cells. LookOfText maps a cell's exact text to
 * link and colour flags, rows are painted by parity, selection and focus, and CellTipText chooses
 * a tooltip from the column and the x offset inside it. The viewport cursor changes over the
 * action column, and the header tracks a pressed column outside its resize zones. The fixture
 * shows a real nine-by-60-pixel list so pixel grabs and column positions match what is drawn.
 */
#include "controls/ListCtrlEdit.h"
#include "controls/WinColor.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Nine columns of 60 pixels and three rows, as the online-visitor list has them.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(620, 200);
        list.setColumnCount(9);
        list.setRowCount(3);
        for (int c = 0; c < 9; ++c)
            list.setColumnWidth(c, 60);
        for (int r = 0; r < 3; ++r)
            list.SetItemText(r, 0, QStringLiteral("访客%1").arg(r));
        list.show();
        // Pixel grabs and window-level mouse events need the window to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // Returns a viewport point dx pixels into the column and 12 pixels down the 25-pixel row;
    // Cell(0, 8, 30) gives (480 + 30, 12) = (510, 12).
    QPoint Cell(int row, int column, int dx = 30) const {
        return QPoint(list.columnViewportPosition(column) + dx, list.rowViewportPosition(row) + 12);
    }

    // Renders the viewport anew on each call, so it shows changes once queued paints have run.
    QColor PixelAt(const QPoint& viewportPoint) {
        return list.viewport()->grab().toImage().pixelColor(viewportPoint);
    }

    CListCtrlEdit list;
};

} // namespace

// Matching is on the exact text: the lowercase http prefix is a link but https and the uppercase
// form are not, and a leading or trailing space changes the result; the colour is checked only
// when the text has its own.
TEST(ListLook, ColourAndUnderlineByExactText) {
    const struct {
        QString text;
        bool link;
        bool own;
        uint32_t color;
    } cases[] = {
        {"http://www.example.com/a", true, true, 0x00FF0000},
        {"邀请", true, true, 0x00FF0000},
        {"强制", true, true, 0x00FF0000},
        {"双击查看", true, true, 0x00FF0000},
        {"https://www.example.com", false, false, 0},
        {"HTTP://WWW.EXAMPLE.COM", false, false, 0},
        {"邀请访客 | 主动对话", false, true, 0x00FF0000},
        {" 邀请访客 | 主动对话", false, true, 0x00B2B2B0},
        {"正在对话", false, true, 0x000000FF},
        {"未处理", false, true, 0x000000FF},
        {"没处理", false, false, 0},
        {"对话结束", false, true, 0x00B2B2B0},
        {"已处理", false, true, 0x00B2B2B0},
        {"正在对话 ", false, false, 0},
    };
    for (const auto& c : cases) {
        const auto look = CListCtrlEdit::LookOfText(c.text);
        EXPECT_EQ(look.link, c.link) << c.text.toStdString();
        EXPECT_EQ(look.ownColor, c.own) << c.text.toStdString();
        if (c.own) {
            EXPECT_EQ(look.colorRef, c.color) << c.text.toStdString();
        }
    }
}

// Sampling 2 pixels into column 3 hits the row fill rather than text: row 0 is plain, row 1 is
// selected but not focused, and row 2 is focused.
TEST_F(ListTest, RowsAreTwentyFivePixelsAndColouredByParityAndFocus) {
    EXPECT_EQ(list.rowHeight(0), 25);
    list.selectRow(1);
    list.setCurrentCell(2, 0, QItemSelectionModel::NoUpdate); // row 1 selected, row 2 focused
    QTest::qWait(20);
    EXPECT_EQ(PixelAt(Cell(0, 3, 2)).rgb(), ColorFromColorRef(0x00FFFFFF).rgb());
    EXPECT_EQ(PixelAt(Cell(1, 3, 2)).rgb(), ColorFromColorRef(0x00E5FEF0).rgb()); // selected, not focused
    EXPECT_EQ(PixelAt(Cell(2, 3, 2)).rgb(), ColorFromColorRef(0x0080E1BF).rgb());
}

// Counting strongly red pixels in column 1 shows that the text is drawn in its own colour.
TEST_F(ListTest, CellTextsAreDrawnInTheirColourWithEllipsis) {
    list.SetItemText(0, 1, QStringLiteral("正在对话"));
    list.SetItemText(0, 2, QStringLiteral("这是一段很长很长很长很长的文字"));
    QTest::qWait(20);
    const QImage shot = list.viewport()->grab().toImage();
    int red = 0;
    for (int x = list.columnViewportPosition(1); x < list.columnViewportPosition(2); ++x)
        for (int y = 0; y < 25; ++y)
            if (shot.pixelColor(x, y).red() > 200 && shot.pixelColor(x, y).green() < 80)
                ++red;
    EXPECT_GT(red, 10);
    // The long text stays inside its cell: the next cell shows only the row's colour.
    const QRgb fill = shot.pixel(list.columnViewportPosition(3), 12);
    // Every pixel of column 3 except its first and last lines must equal the fill, so column 2's
    // long text never spills past its 60 pixels.
    for (int x = list.columnViewportPosition(3); x < list.columnViewportPosition(3) + 60; ++x)
        for (int y = 1; y < 24; ++y)
            ASSERT_EQ(shot.pixel(x, y), fill) << x << "," << y;
}

// Column 8 splits at 30 pixels: offsets 2 and 29 give the first tip and 30 the second. Points
// below the rows, a row with an empty first column, or m_bCellTips set to 0 give no tip, and a
// three-column list still gives the note tip in column 0.
TEST_F(ListTest, TipZonesOfARow) {
    EXPECT_EQ(list.CellTipText(Cell(0, 7)), QStringLiteral("点击打开网页"));
    EXPECT_EQ(list.CellTipText(Cell(0, 8, 2)), QStringLiteral("点击邀请"));
    EXPECT_EQ(list.CellTipText(Cell(0, 8, 29)), QStringLiteral("点击邀请"));
    EXPECT_EQ(list.CellTipText(Cell(0, 8, 30)), QStringLiteral("点击强制对话"));
    EXPECT_EQ(list.CellTipText(Cell(1, 2)), QStringLiteral("双击添加备注"));
    EXPECT_EQ(list.CellTipText(QPoint(10, 150)), QString()); // below the rows
    list.SetItemText(2, 0, QString());
    EXPECT_EQ(list.CellTipText(Cell(2, 7)), QString());
    list.m_bCellTips = 0;
    EXPECT_EQ(list.CellTipText(Cell(0, 7)), QString());

    CListCtrlEdit narrow;
    narrow.setColumnCount(3);
    narrow.setRowCount(1);
    narrow.SetItemText(0, 0, QStringLiteral("x"));
    narrow.resize(300, 100);
    EXPECT_EQ(narrow.CellTipText(QPoint(5, 5)), QStringLiteral("双击添加备注"));
}

TEST_F(ListTest, HandCursorOverTheActionColumns) {
    QWindow* w = list.windowHandle();
    // Converts viewport points to widget coordinates, since the mouse event goes to the window.
    const QPoint offset = list.viewport()->mapTo(&list, QPoint(0, 0));
    QTest::mouseMove(w, Cell(0, 8) + offset);
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::BitmapCursor);
    QTest::mouseMove(w, Cell(0, 7) + offset);
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ListTest, HeaderMarksThePressedColumnOutsideTheResizeZones) {
    CHeaderCtrlEx* header = list.Header();
    QWindow* w = list.windowHandle();
    const QPoint origin = header->viewport()->mapTo(&list, QPoint(0, 10));
    const struct {
        int x;
        int pressed;
    } cases[] = {{60 + 6, -1}, {60 + 7, 1}, {60 + 54, 1}, {60 + 55, -1}, {30, 0}};
    for (const auto& c : cases) {
        QTest::mousePress(w, Qt::LeftButton, {}, origin + QPoint(c.x, 0));
        EXPECT_EQ(header->PressedColumn(), c.pressed) << c.x;
        if (c.pressed >= 0) {
            const QImage shot = header->viewport()->grab().toImage();
            // The pressed column shows this colour 2 pixels above the header's bottom edge, and a
            // release sets the pressed column back to -1.
            EXPECT_EQ(shot.pixel(c.pressed * 60 + 20, header->height() - 2),
                      ColorFromColorRef(0x00F0DBB4).rgb());
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, origin + QPoint(c.x, 0));
        EXPECT_EQ(header->PressedColumn(), -1);
    }
}
