/*
 * Exercises the skinned push button and the pager bar as real shown widgets, driving them with
 * synthetic mouse and key events and checking signals, geometry and grabbed pixels. Button tests
 * load bitmap resources by number; a fifth argument, when given, names a mask that replaces the
 * set size with the mask's and limits painting and clicks to its shape. Pager tests connect to
 * PageRequest and wait for each request, because it can arrive after the click returns. Several
 * tests also save grabs into the folder named by VELMORA_PROGRAM_DIR for inspection.
 */
#include "controls/PagingDialog.h"

#include "controls/Resources.h"
#include "controls/SkinButton.h"

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::WaitUntil;

namespace {

// A parent window painted red, so that pixels outside a button's shape show red.
class RedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

QImage Shot(QWidget& w) {
    // Gives every grab one pixel format, so colours compare the same way whichever widget was
    // grabbed.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void ShowAndWait(QWidget& w) {
    w.show();
    // An ASSERT inside a void helper only returns from the helper, so the calling test keeps
    // running after a failed exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

} // namespace

TEST(SkinButton, MaskGivesShapeAndSizeAndCornersDoNotReact) {
    RedWindow window;
    window.resize(200, 100);
    auto* button = new CxSkinButton(QStringLiteral("确定"), &window);
    button->setGeometry(10, 10, 120, 40); // the template's size gives way to the mask's
    button->LoadSkinBitmaps(144, 145, 145, 0, 134);
    // The mask is 72 by 26, so the 120 by 40 geometry set above is overridden.
    EXPECT_EQ(button->size(), QSize(72, 26));
    EXPECT_TRUE(button->HasShape());
    const QRegion shape = button->mask();
    // Corners (0, 0) and (71, 25) fall outside the shape, while the centre and the middle of the
    // left edge fall inside, so the mask cuts the corners away.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(71, 25)));
    EXPECT_TRUE(shape.contains(QPoint(36, 13)));
    EXPECT_TRUE(shape.contains(QPoint(0, 13)));

    ShowAndWait(window);
    QSignalSpy clicks(button, &QPushButton::clicked);
    // The button sits at (10, 10) in the window, so window (10, 10) is its local (0, 0) and window
    // (46, 23) is its local (36, 13), the centre checked above.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10)); // cut-away corner
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(46, 23));
    EXPECT_EQ(clicks.count(), 1);
    const QImage shot = Shot(window);
    // Red at the cut-away corner shows the window through it, while local (36, 2) is painted by
    // the button.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(46, 12), QColor(Qt::red));
}

TEST(SkinButton, WithoutMaskKeepsItsSizeAndHasNoShape) {
    CxSkinButton button;
    button.resize(90, 30);
    // With four pictures and no mask argument, the size set by resize stays and the mask is empty.
    button.LoadSkinBitmaps(144, 145, 145, 144);
    EXPECT_EQ(button.size(), QSize(90, 30));
    EXPECT_FALSE(button.HasShape());
    EXPECT_TRUE(button.mask().isEmpty());
}

TEST(SkinButton, MaskWithoutShapeHidesTheButton) {
    QImage white(10, 10, QImage::Format_RGB32);
    white.fill(Qt::white);
    // An all-white mask gives an empty region, which leaves nothing of the button to see or click.
    EXPECT_TRUE(CxSkinButton::RegionFromMask(white).isEmpty());
    QImage ring = white;
    ring.setPixel(2, 3, qRgb(0, 0, 0));
    ring.setPixel(3, 3, qRgb(10, 10, 10));
    ring.setPixel(5, 3, qRgb(254, 255, 255));
    // Only pure white is cut away: black, near-black and even (254, 255, 255) count as shape, and
    // the adjacent pixels at x 2 and 3 merge into one 2 by 1 rectangle.
    EXPECT_EQ(CxSkinButton::RegionFromMask(ring), QRegion(2, 3, 2, 1) + QRegion(5, 3, 1, 1));
}

TEST(SkinButton, PressedLookFollowsTheCursorAndReleaseOutsideGivesNoClick) {
    RedWindow window;
    window.resize(200, 100);
    auto* button = new CxSkinButton(&window);
    button->move(10, 10);
    button->LoadSkinBitmaps(144, 145, 145, 0, 134);
    ShowAndWait(window);
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QPoint inside(46, 23), outside(150, 80);
    QWindow* w = window.windowHandle();

    // The press is at local (36, 13); moving off the shape drops the down state and moving back
    // restores it.
    QTest::mousePress(w, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(button->isDown());
    const QImage pressed = Shot(*button);
    // The pressed grab matches resource 145's own pixel at the same point, so the pressed picture
    // is drawn unscaled at the origin.
    EXPECT_EQ(pressed.pixelColor(36, 4), LoadBitmapResource(145).toImage().pixelColor(36, 4));
    QTest::mouseMove(w, outside);
    EXPECT_FALSE(button->isDown());
    QTest::mouseMove(w, inside);
    EXPECT_TRUE(button->isDown());
    QTest::mouseMove(w, outside);
    // Releasing outside the shape ends the press without emitting clicked.
    QTest::mouseRelease(w, Qt::LeftButton, {}, outside);
    EXPECT_EQ(clicks.count(), 0);

    QTest::mouseDClick(w, Qt::LeftButton, {}, inside); // a double click is two clicks
    EXPECT_EQ(clicks.count(), 2);
}

TEST(SkinButton, DisabledShowsItsPictureWithWhiteText) {
    CxSkinButton button(QStringLiteral("MMMMMMMM"));
    button.LoadSkinBitmaps(131, 132, 132, 0, 134); // no disabled picture: the normal one
    button.setEnabled(false);
    const QImage shot = Shot(button);
    const QImage normal = LoadBitmapResource(131).toImage();
    // Pixel (6, 3) is above the band searched for text, so it shows the picture itself, unchanged
    // by the disabled state.
    EXPECT_EQ(shot.pixelColor(6, 3), normal.pixelColor(6, 3));
    bool white = false;
    // Scans x 10 to 61 and y 6 to 19, where the caption is drawn, stopping at the first pure-white
    // pixel; one is enough to show the disabled caption is white.
    for (int x = 10; x < 62 && !white; ++x)
        for (int y = 6; y < 20 && !white; ++y)
            white = shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

namespace {

double RelativeLuminance(const QColor& c) {
    const auto channel = [](int v) {
        // Each 0 to 255 channel is linearised, small values by dividing by 12.92 and the rest by
        // the 2.4 power curve; the weights sum to 1, so white gives 1.0 and black 0.0.
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lowest contrast of `text` over the middle band of a picture, where a caption is drawn.
double WorstContrast(const QImage& picture, const QColor& text) {
    // Starts high so the first pixel sets the minimum; a picture too small for a band returns 1e9.
    double worst = 1e9;
    const double t = RelativeLuminance(text);
    // For a picture 40 high and 200 wide, the band covers rows 10 to 29 and columns 25 to 174.
    for (int y = picture.height() / 4; y < picture.height() - picture.height() / 4; ++y) {
        for (int x = picture.width() / 8; x < picture.width() - picture.width() / 8; ++x) {
            const double b = RelativeLuminance(picture.pixelColor(x, y));
            // Lighter luminance over darker, each plus 0.05: white on black gives 1.05 / 0.05 =
            // 21, and identical colours give 1.
            worst = std::min(worst, (std::max(t, b) + 0.05) / (std::min(t, b) + 0.05));
        }
    }
    return worst;
}

} // namespace

// The settings page marks its current page with a disabled button on picture 246: the white
// disabled text must be readable there. The visitor page's mode buttons draw black disabled text on
// the light 217.
TEST(SkinButton, DisabledTextIsReadableOnItsPicture) {
    EXPECT_GE(WorstContrast(LoadBitmapResource(246).toImage(), Qt::white), 4.5);
    EXPECT_GE(WorstContrast(LoadBitmapResource(217).toImage(), Qt::black), 4.5);

    QWidget page;
    page.resize(240, 60);
    auto* button = new CxSkinButton(QStringLiteral("修改密码"), &page);
    // A zero last argument means no mask, so the 223 by 40 geometry set afterwards holds.
    button->LoadSkinBitmaps(247, 246, 246, 246, 0);
    button->setGeometry(0, 0, 223, 40);
    button->setEnabled(false);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Saved for visual inspection only; nothing is asserted about the file.
    button->grab().save(
        QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath("disabled_page_button.png"));
}

TEST(SkinButton, BadgeShowsTheNumberPicture) {
    ProgramFolder folder;
    const QString source =
        QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath(QStringLiteral("res/num"));
    // Only 1.png and 9.png are copied, which lets a count whose picture is absent be tested.
    QDir().mkpath(folder.File(QStringLiteral("res/num")));
    for (int n : {1, 9})
        ASSERT_TRUE(QFile::copy(QStringLiteral("%1/%2.png").arg(source).arg(n),
                                folder.File(QStringLiteral("res/num/%1.png").arg(n))));
    CxSkinButton button;
    button.LoadSkinBitmaps(177, 184, 184, 184, 153);
    // Called after the copies, since the button reads the number pictures from the folder.
    button.LoadNumberImages();
    const QImage plain = Shot(button);
    // The badge is an 18 by 18 square whose left edge is 24 pixels left of x = 66, 4 pixels down.
    auto badgeArea = [](const QImage& img) { return img.copy(66 - 24, 4, 18, 18); };

    const struct {
        int count;
        int picture; // 0: no badge
    } cases[] = {{1, 1}, {9, 9}, {23, 9}, {0, 0}, {2, 0} /* its picture is missing */};
    for (const auto& c : cases) {
        // Set directly on the member; each following grab repaints with the new count.
        button.m_nBadgeCount = c.count;
        const QImage shot = Shot(button);
        if (c.picture == 0) {
            EXPECT_EQ(badgeArea(shot), badgeArea(plain)) << c.count;
            continue;
        }
        // The expected image is the plain grab with the number picture painted at (42, 4), so the
        // button must draw the badge unscaled over its own picture.
        QImage expected = plain;
        QPainter(&expected).drawPixmap(66 - 24, 4,
                                       QPixmap(folder.File(QStringLiteral("res/num/%1.png").arg(c.picture))));
        EXPECT_EQ(badgeArea(shot), badgeArea(expected)) << c.count;
    }
}

TEST(SkinButton, StaysTheDialogsDefaultButton) {
    QDialog dialog;
    auto* ok = new CxSkinButton(QStringLiteral("确定"), &dialog);
    ok->LoadSkinBitmaps(144, 145, 145, 0, 134);
    ok->setDefault(true);
    QSignalSpy clicks(ok, &QPushButton::clicked);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Return in a dialog triggers its default button, so one click shows setDefault still holds
    // after the skin was loaded.
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(PagingDialog, PagesAndRequests) {
    QWidget page;
    page.resize(400, 100);
    auto* bar = new CPagingDialog(&page);
    // The bar takes 165 by 24 at its parent's origin, whatever the parent's size.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 165, 24));
    for (int id :
         {CPagingDialog::IdFirst, CPagingDialog::IdPrevious, CPagingDialog::IdNext, CPagingDialog::IdLast}) {
        EXPECT_EQ(bar->Button(id)->size(), QSize(24, 24));
        // Each 24 by 24 button is masked to a 23 by 23 shape starting at its corner.
        EXPECT_EQ(bar->Button(id)->mask().boundingRect(), QRect(0, 0, 23, 23));
    }
    std::vector<std::pair<int, int>> posted;
    QObject::connect(bar, &CPagingDialog::PageRequest,
                     [&](int p, int kind) { posted.emplace_back(p, kind); });
    auto expectPosted = [&](std::pair<int, int> request) {
        // The request can arrive after the click, so this waits, then insists on exactly one and
        // clears the list for the next step.
        EXPECT_TRUE(WaitUntil([&] { return !posted.empty(); }));
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], request);
        posted.clear();
    };

    // Zero pages empty the list; three give the texts "1/3" to "3/3" with the first selected.
    bar->SetPageCount(0);
    EXPECT_EQ(bar->PageList()->count(), 0);
    bar->SetPageCount(3);
    ASSERT_EQ(bar->PageList()->count(), 3);
    EXPECT_EQ(bar->PageList()->itemText(0), QStringLiteral("1/3"));
    EXPECT_EQ(bar->PageList()->itemText(2), QStringLiteral("3/3"));
    EXPECT_EQ(bar->PageList()->currentIndex(), 0);

    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QWindow* w = page.windowHandle();
    // Previous on the first page still posts a request, with page 0, and the selection stays at
    // index 0.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(36, 12)); // previous on page 1
    expectPosted({0, CPagingDialog::PreviousPage});
    EXPECT_EQ(bar->PageList()->currentIndex(), 0);

    bar->PageList()->setCurrentIndex(1); // the user picks "2/3"
    // activated is emitted by hand as a user's pick would be; zero-based index 1 becomes page 2 in
    // the request.
    emit bar->PageList()->activated(1);
    expectPosted({2, CPagingDialog::GoToPage});
    // From page 2 the first next moves to page 3; the second, already on the last page, still
    // posts NextPage while the selection stays at index 2.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(128, 12)); // next
        expectPosted({0, CPagingDialog::NextPage});
        EXPECT_EQ(bar->PageList()->currentIndex(), 2);
        EXPECT_EQ(bar->CurrentPage(), 3);
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(12, 12)); // first
    expectPosted({0, CPagingDialog::FirstPage});
    // Called directly rather than clicked; it posts LastPage with page 0 and selects the last
    // item.
    bar->OnBtnLast();
    expectPosted({0, CPagingDialog::LastPage});
    EXPECT_EQ(bar->PageList()->currentIndex(), 2);
}

namespace {

// Where the pager list draws its text, and how wide "120/120" is in its font.
struct ListTextSpace {
    int available = 0;
    int needed = 0;
};

ListTextSpace TextSpaceOf(const QComboBox& list, const QString& text) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.currentText = text;
    option.frame = list.hasFrame();
    // The style option is filled as the list would fill it for painting, so subControlRect returns
    // the same edit field.
    option.subControls = QStyle::SC_All;
    const QRect field =
        list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    // The field width minus 2 for the label's margins is compared with the text's advance in the
    // list's own font.
    return {field.width() - 2, list.fontMetrics().horizontalAdvance(text)}; // the label keeps 1 px each side
}

} // namespace

TEST(PagingDialog, LongPageTextsFitTheList) {
    QWidget page;
    page.resize(200, 40);
    auto* bar = new CPagingDialog(&page);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bar->SetPageCount(120);
    bar->OnBtnLast();
    EXPECT_EQ(bar->PageList()->currentText(), QStringLiteral("120/120"));
    EXPECT_EQ(bar->size(), QSize(165, 24));
    // The list keeps a 66 by 20 rectangle at x = 50 however long its texts get; the loop checks
    // that even "9999/9999" fits inside it.
    EXPECT_EQ(bar->PageList()->geometry(), QRect(50, 0, 66, 20));
    for (const char* text : {"120/120", "999/999", "9999/9999"}) {
        const ListTextSpace space = TextSpaceOf(*bar->PageList(), QString::fromLatin1(text));
        EXPECT_LE(space.needed, space.available) << text;
    }
    const QDir folder(qEnvironmentVariable("VELMORA_PROGRAM_DIR"));
    // Scaled four times for inspection; not compared.
    bar->grab().scaled(bar->size() * 4).save(folder.filePath("pager_bar_120.png"));
    bar->SetPageCount(9999);
    bar->OnBtnLast();
    EXPECT_EQ(bar->PageList()->currentText(), QStringLiteral("9999/9999"));
    bar->grab().scaled(bar->size() * 4).save(folder.filePath("pager_bar_9999.png"));
}

// A visitor of a million lines has 66,667 pages: every one is in the list, and the dropped list is
// wide enough for the longest text.
TEST(PagingDialog, AMillionLinesOfPages) {
    QWidget page;
    page.resize(200, 40);
    auto* bar = new CPagingDialog(&page);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    constexpr int kPages = 66667;
    bar->SetPageCount(kPages);
    QComboBox* list = bar->PageList();
    ASSERT_EQ(list->count(), kPages);
    EXPECT_EQ(list->itemText(0), QStringLiteral("1/66667"));
    // Index 33332 holds page 33333, because items are zero-based and texts one-based.
    EXPECT_EQ(list->itemText(33332), QStringLiteral("33333/66667"));
    EXPECT_EQ(list->itemText(kPages - 1), QStringLiteral("66667/66667"));
    EXPECT_EQ(list->currentText(), QStringLiteral("1/66667"));
    bar->OnBtnLast();
    EXPECT_EQ(list->currentText(), QStringLiteral("66667/66667"));
    list->showPopup();
    // The popup view becomes visible asynchronously, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return list->view()->isVisible(); }));
    // The dropped list's visible area must be at least as wide as "66667/66667", so no text is
    // cut.
    EXPECT_GE(list->view()->viewport()->width(),
              list->view()->fontMetrics().horizontalAdvance(QStringLiteral("66667/66667")));
    list->view()
        ->window()
        ->grab()
        .scaled(list->view()->window()->size() * 2)
        .save(QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath("pager_list_dropped.png"));
    list->hidePopup();
    // Shrinking to 2 replaces all 66,667 items rather than keeping or appending to them.
    bar->SetPageCount(2);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("2/2"));
}
