/*
 * Tests the emoticon picker CFaceDlg. Each test copies the shipped emoticon list and bitmaps into
 * its own program folder, builds the picker, and checks its grid layout, clicks, keys, window
 * activation, tool tips, hover and drawing. FaceSelected is watched with a QSignalSpy; the signal
 * is posted, so it arrives only after the click has returned. Drawing is checked by grabbing the
 * widget and comparing cells with pictures drawn over white.
 */
#include "windows/FaceDlg.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The path is built from the VELMORA_PROGRAM_DIR environment variable; if it is unset, the result
// begins at "/image/face/".
QString ShippedFace(const QString& name) {
    return qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/image/face/") + name;
}

// Lays the shipped emoticon list and pictures out in the test's own folder, leaving out `missing`.
void CopyFaces(const test::ProgramFolder& folder, const QList<int>& missing = {}) {
    ASSERT_TRUE(QFile::copy(ShippedFace(QStringLiteral("emotions.xml")),
                            folder.File(QStringLiteral("image/face/emotions.xml"))));
    // The pictures are named 0.bmp up to kPictureCount - 1. An ASSERT inside this void helper
    // leaves only the helper, so the calling test carries on.
    for (int n = 0; n < CFaceDlg::kPictureCount; ++n) {
        if (missing.contains(n))
            continue;
        const QString name = QStringLiteral("%1.bmp").arg(n);
        ASSERT_TRUE(QFile::copy(ShippedFace(name), folder.File(QStringLiteral("image/face/") + name)));
    }
}

// Column k % 10 and row k / 10, plus 14 from the cell's corner. With an origin of (2, 2) and
// 29-pixel cells, as the tests expect, k = 13 gives (2 + 3*29 + 14, 2 + 1*29 + 14) = (103, 45).
QPoint CellCenter(int k) {
    return QPoint(CFaceDlg::kOriginX + CFaceDlg::kCellWidth * (k % 10) + 14,
                  CFaceDlg::kOriginY + CFaceDlg::kCellHeight * (k / 10) + 14);
}

// The picture as the picker shows it: drawn over white at the cell's offset.
QImage OverWhite(const QPixmap& picture) {
    // Drawing with a painter over a white fill makes transparent pixels come out white, matching
    // what the picker shows.
    QImage image(CFaceDlg::kPictureSize, CFaceDlg::kPictureSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, picture);
    return image;
}

QImage CellPicture(const QImage& shot, int k) {
    // Moving back 14 from the centre gives the cell's corner, and the picture sits 2 pixels inside
    // it. The copy is converted to RGB32 so that QImage equality with OverWhite compares the same
    // format.
    const QPoint origin = CellCenter(k) - QPoint(14, 14) + QPoint(2, 2);
    return shot.copy(QRect(origin, QSize(CFaceDlg::kPictureSize, CFaceDlg::kPictureSize)))
        .convertToFormat(QImage::Format_RGB32);
}

struct FacePicker : ::testing::Test {
    // The cell under the cursor gets a frame: keep the cursor off the picker for the pictures' sake.
    void SetUp() override { QCursor::setPos(QPoint(-1000, -1000)); }
    test::ProgramFolder folder;
};

TEST_F(FacePicker, ClickOnACellPostsItsNumberAndHides) {
    CopyFaces(folder);
    CFaceDlg picker;
    ASSERT_EQ(picker.Emotions().size(), 50u);
    EXPECT_EQ(picker.size(), QSize(299, 148));
    // Fifty cells, five rows of ten, 29 pixels from (2, 2).
    EXPECT_EQ(picker.Emotions()[13].cell, QRect(89, 31, 29, 29));
    // Cell 49 is column 9, row 4: 2 + 9*29 = 263 and 2 + 4*29 = 118.
    EXPECT_EQ(picker.Emotions()[49].cell, QRect(263, 118, 29, 29));
    EXPECT_EQ(picker.Emotions()[0].ShortCut, QStringLiteral("/wx"));
    EXPECT_EQ(picker.Emotions()[0].FixedFile, QStringLiteral("0.bmp"));

    QSignalSpy spy(&picker, &CFaceDlg::FaceSelected);
    picker.show();
    // Outside every cell (right of the grid, and the frame): nothing.
    for (const QPoint outside : {QPoint(295, 10), QPoint(1, 1), QPoint(150, 147)}) {
        QTest::mouseClick(&picker, Qt::LeftButton, {}, outside);
        // Processing events first lets any posted FaceSelected arrive before the spy is counted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(picker.isVisible());
    }
    EXPECT_EQ(spy.count(), 0);

    // The fourth cell of the second row: posted, so it arrives after the click has returned.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, CellCenter(13));
    // The picker hides at once, but the number has not been delivered yet.
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 13);

    // Cells are 29 pixels from (2, 2): the first and last pixels of cell 0, then cells 1 and 10.
    const struct {
        QPoint at;
        int number;
    } edges[] = {{{2, 2}, 0}, {{30, 30}, 0}, {{31, 2}, 1}, {{2, 31}, 10}};
    for (const auto& edge : edges) {
        // Each click hides the picker, so it is shown again before every click.
        picker.show();
        QTest::mouseClick(&picker, Qt::LeftButton, {}, edge.at);
        ASSERT_TRUE(test::WaitUntil([&] { return spy.count() == 1; }));
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), edge.number) << edge.at.x() << "," << edge.at.y();
    }
}

TEST_F(FacePicker, EnterAndEscapeKeepItOpenLosingTheActivationHidesIt) {
    CopyFaces(folder);
    CFaceDlg picker;
    picker.show();
    // Key clicks reach the picker only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QTest::keyClick(&picker, Qt::Key_Return);
    QTest::keyClick(&picker, Qt::Key_Enter);
    QTest::keyClick(&picker, Qt::Key_Escape);
    EXPECT_TRUE(picker.isVisible());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Losing activation may take effect later, so the test waits for the hide.
    EXPECT_TRUE(test::WaitUntil([&] { return !picker.isVisible(); }));
}

TEST_F(FacePicker, WithoutTheListTheGridIsEmptyAndAClickChoosesNothing) {
    CopyFaces(folder);
    // Every picture is still copied; only the list is taken away.
    QFile::remove(folder.File(QStringLiteral("image/face/emotions.xml")));
    CFaceDlg picker;
    EXPECT_TRUE(picker.Emotions().empty());
    QSignalSpy spy(&picker, &CFaceDlg::FaceSelected);
    picker.show();
    QTest::mouseClick(&picker, Qt::LeftButton, {}, CellCenter(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(picker.isVisible());

    // Only white inside the frame.
    const QImage shot = picker.grab().toImage();
    // (27, 10) lies inside cell 0 but away from its centre.
    for (const QPoint p : {CellCenter(0), CellCenter(25), QPoint(27, 10)})
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

TEST_F(FacePicker, AMissingPictureKeepsEveryOtherCellOnItsOwnPicture) {
    CopyFaces(folder, {3});
    CFaceDlg picker;
    ASSERT_EQ(picker.Emotions().size(), 50u);
    // 3.bmp was never copied, so picture 3 is null.
    EXPECT_TRUE(picker.Picture(3).isNull());
    const QImage shot = picker.grab().toImage();
    // Cell 3 stays white; cells 4 and 49 show pictures 4 and 49, not their successors.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(CellPicture(shot, 3).pixelColor(x, y), QColor(Qt::white));
    for (int k : {2, 4, 49}) {
        ASSERT_FALSE(picker.Picture(k).isNull()) << k;
        EXPECT_EQ(CellPicture(shot, k), OverWhite(picker.Picture(k))) << k;
        // Each cell is compared with its neighbour's picture to catch pictures shifted into the
        // gap. Cell 49 has no successor, so it is compared with 48.
        EXPECT_NE(CellPicture(shot, k), OverWhite(picker.Picture(k + (k == 49 ? -1 : 1)))) << k;
    }
    // The key colour never shows: blue pixels of a picture are transparent.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ASSERT_NE(shot.pixelColor(x, y), QColor(0, 0, 255)) << x << "," << y;

    QSignalSpy spy(&picker, &CFaceDlg::FaceSelected);
    picker.show();
    // A cell without a picture still sends its own number.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, CellCenter(3));
    ASSERT_TRUE(test::WaitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 3);
}

TEST_F(FacePicker, MeaningsAreTheTipsAndElementsPastTheFiftiethStillSendTheirNumber) {
    CopyFaces(folder);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // Fifty-two elements, two more than the grid's five rows of ten; element 1 has an empty
    // Meaning.
    for (int n = 0; n < 52; ++n)
        xml += QStringLiteral("<emotion ShortCut=\"/c%1\" Meaning=\"%2\"/>\n")
                   .arg(n)
                   .arg(n == 1 ? QString() : QStringLiteral("表情%1").arg(n))
                   .toUtf8();
    // Neither "other" nor "Emotion" matches the element name exactly, so the count stays at 52.
    xml += "<other Meaning=\"no cell\"/><Emotion Meaning=\"case differs\"/>\n";
    test::WriteAll(folder.File(QStringLiteral("image/face/emotions.xml")), xml);
    CFaceDlg picker;
    ASSERT_EQ(picker.Emotions().size(), 52u);
    EXPECT_EQ(picker.ToolTipTextAt(CellCenter(0)), QStringLiteral("表情0"));
    EXPECT_EQ(picker.ToolTipTextAt(CellCenter(1)), QString());
    EXPECT_EQ(picker.ToolTipTextAt(QPoint(295, 10)), QString());
    EXPECT_EQ(picker.Emotions()[0].PinYin, QString()); // missing attributes read as empty
    picker.show();
    const auto help = [&](const QPoint& pos) {
        // The tool-tip event is built by hand and sent straight to the picker at pos.
        QHelpEvent event(QEvent::ToolTip, pos, picker.mapToGlobal(pos));
        QCoreApplication::sendEvent(&picker, &event);
    };
    // A cell without a meaning, or no cell, takes the tip away.
    for (const QPoint none : {CellCenter(1), QPoint(295, 10)}) {
        // A tip is shown first so that each case has a visible tip to take away.
        help(CellCenter(2));
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), QStringLiteral("表情2"));
        help(none);
        EXPECT_TRUE(test::WaitUntil([] { return !QToolTip::isVisible(); }));
    }

    // Cell 51 lies below the window (row 6), has no picture, and still sends 51.
    EXPECT_EQ(picker.Emotions()[51].cell, QRect(31, 147, 29, 29));
    EXPECT_TRUE(picker.Picture(51).isNull());
    QSignalSpy spy(&picker, &CFaceDlg::FaceSelected);
    picker.show();
    // 51 / 10 = 5 and 51 % 10 = 1 put the cell at (31, 147). y = 147 is both the window's last
    // pixel row and the top row of that cell.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(40, 147));
    ASSERT_TRUE(test::WaitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 51);
}

TEST_F(FacePicker, HoverFollowsTheCursorFromCellToCell) {
    CopyFaces(folder);
    CFaceDlg picker;
    picker.show();
    QTest::mouseMove(&picker, CellCenter(0));
    EXPECT_TRUE(picker.Emotions()[0].hover);
    QTest::mouseMove(&picker, CellCenter(1));
    EXPECT_FALSE(picker.Emotions()[0].hover);
    EXPECT_TRUE(picker.Emotions()[1].hover);
    // (295, 140) is right of the grid, in no cell, so no cell keeps its hover.
    QTest::mouseMove(&picker, QPoint(295, 140));
    EXPECT_FALSE(picker.Emotions()[1].hover);
}

} // namespace
