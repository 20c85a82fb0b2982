/*
 * Exercises the low-level drawing toolkit: the owning list CHList, the off-screen buffer CHDC and
 * its Blit, the per-line colour blend, the cut-corner gradient panel, the icon list and
 * child-window creation. Each test draws into a QImage made by Filled and reads pixels back, often
 * through AreaOf, to see exactly which pixels changed. Colours handed to the toolkit as integers
 * keep red in the low byte, as the blend and panel tests show: 0x000000FF comes out red and
 * 0x00FF0000 blue.
 */
#include "src/HDC.h"
#include "src/HGUI.h"
#include "src/HImageList.h"
#include "src/HList.h"
#include "src/HWnd.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Keeps the number of live instances in the static alive, so a test can tell when a container
// creates or deletes its elements.
struct Counted {
    static inline int alive = 0;
    int value = 0;
    Counted() { ++alive; }
    virtual ~Counted() { --alive; }
};

// Builds a w by h image of one colour; the format defaults to 32-bit RGB, and tests pass another
// when the code under test must handle alpha, 24-bit or grayscale pixels.
QImage Filled(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(c);
    return image;
}

// The part of `image` with colour `c`, as the smallest rectangle holding every such pixel.
QRect AreaOf(const QImage& image, QColor c) {
    // Starts as a null rectangle; the union of a null rectangle with a pixel is that pixel, so the
    // first match sets the area and an image without the colour gives back a null QRect.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == c)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

// CHList grows its capacity by ten whenever it is full: ten New calls fill capacity 10 and the
// eleventh raises it to 20. The list owns what New returns, so Counted::alive must fall with every
// removed or cut element and reach zero once the list goes out of scope.
TEST(ToolkitList, GrowsInStepsAndOwnsItsElements) {
    {
        CHList<Counted> list;
        for (int i = 0; i < 10; ++i)
            list.New()->value = i;
        EXPECT_EQ(list.Capacity(), 10);
        list.New()->value = 10;
        EXPECT_EQ(list.Capacity(), 20);
        EXPECT_EQ(list.GetCount(), 11);

        // Removing moves the later elements up in order; an index outside the list changes nothing.
        EXPECT_EQ(list.RemoveAt(0), 1);
        // After the first removal the list holds 10 elements, so 10 is one past the end and -1
        // lies before the start; both report 0.
        EXPECT_EQ(list.RemoveAt(10), 0);
        EXPECT_EQ(list.RemoveAt(-1), 0);
        ASSERT_EQ(list.GetCount(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(list.GetAt(i)->value, i + 1);
        EXPECT_EQ(list.GetAt(10), nullptr);
        EXPECT_EQ(Counted::alive, 10);

        // Shrinking deletes the cut elements; a new element is a fresh one.
        EXPECT_EQ(list.SetSize(4), 1);
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_EQ(Counted::alive, 4);
        EXPECT_EQ(list.New()->value, 0);
        // Capacity can only reach 14 if SetSize left it at the new size 4 and the fifth element
        // grew it by ten: 4 + 10 = 14.
        EXPECT_EQ(list.Capacity(), 14);
    }
    // Leaving the block destroys the list, which must delete the five elements it still holds.
    EXPECT_EQ(Counted::alive, 0);
}

// Blit copies at one-to-one scale to the destination's top-left corner and clips each dimension to
// the smaller of source and destination, giving (min(source w, dest w), min(source h, dest h));
// for the 100x50 source and the 200x30 destination that is 100x30.
TEST(ToolkitDC, BlitCopiesOneToOneWithinTheDestination) {
    struct Case {
        QSize source;
        QRect dest;
        QRect copied;
    };
    const Case cases[] = {
        {{100, 50}, {10, 20, 200, 200}, {10, 20, 100, 50}}, // larger destination: source size
        {{100, 50}, {0, 0, 40, 30}, {0, 0, 40, 30}},        // smaller destination: cut source
        {{100, 50}, {5, 5, 200, 30}, {5, 5, 100, 30}},      // wider but lower: nothing below row 35
        {{100, 50}, {5, 5, 60, 120}, {5, 5, 60, 50}},       // narrower but higher
    };
    for (const Case& c : cases) {
        QImage dest = Filled(300, 300, Qt::white);
        // The buffer takes its settings from a live painter, so a 1x1 image supplies one; the
        // buffer's size comes from the rectangle, not from this device.
        QImage device = Filled(1, 1, Qt::white);
        QPainter deviceDc(&device);
        CHDC source(&deviceDc, QRect(QPoint(0, 0), c.source));
        ASSERT_TRUE(source.IsValid());
        source.Bitmap()->fill(Qt::red);
        {
            // The painter ends at the closing brace, before AreaOf reads dest.
            QPainter dc(&dest);
            CHDC::Blit(c.dest, source, &dc);
        }
        EXPECT_EQ(AreaOf(dest, Qt::red), c.copied) << c.dest.width() << "x" << c.dest.height();
    }
}

// A buffer made from a painter has the rectangle's size, ignoring its offset (5, 5), starts black,
// and a painter opened on it by Begin inherits the device's pixel font size and background mode.
// Without a painter or with an empty rectangle CreateBuffer returns 0 and the buffer stays
// invalid.
TEST(ToolkitDC, BufferTakesTheDeviceFontAndNeedsADevice) {
    QImage device = Filled(1, 1, Qt::white);
    QPainter dc(&device);
    QFont font = dc.font();
    font.setPixelSize(31);
    dc.setFont(font);
    dc.setBackgroundMode(Qt::TransparentMode);
    CHDC buffer(&dc, QRect(5, 5, 20, 10));
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer.Image().size(), QSize(20, 10));
    EXPECT_EQ(buffer.Image().pixelColor(3, 3), QColor(Qt::black));
    QPainter inside;
    ASSERT_TRUE(buffer.Begin(inside));
    EXPECT_EQ(inside.font().pixelSize(), 31);
    EXPECT_EQ(inside.backgroundMode(), Qt::TransparentMode);
    inside.end();

    CHDC none;
    EXPECT_EQ(none.CreateBuffer(static_cast<const QPainter*>(nullptr), QRect(0, 0, 5, 5)), 0);
    EXPECT_EQ(none.CreateBuffer(&dc, QRect()), 0);
    EXPECT_FALSE(none.IsValid());
}

// BlendColorVertical returns 1 after blending 32-bit, alpha and 24-bit images, and 0 for a
// grayscale, null or empty image, which it leaves untouched.
TEST(ToolkitBlend, VerticalOpacityPerLine) {
    // Red (0x000000FF) over black, opacity 255 at the top going to 0: a = 1, .75, .5, .25.
    QImage image = Filled(2, 4, Qt::black, QImage::Format_ARGB32);
    image.setPixel(1, 2, qRgba(0, 200, 0, 77));
    ASSERT_EQ(BlendColorVertical(&image, 0x000000FF, 255, 0), 1);
    // Each component is truncated: 255 × .75 = 191.25 gives 191, 127.5 gives 127 and 63.75 gives
    // 63.
    const int expectedRed[] = {255, 191, 127, 63};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(image.pixel(0, y), qRgba(expectedRed[y], 0, 0, 255)) << y;
    // At a = .5 the green 200 drops to 100 and half of the red 255 gives 127.5, truncated to 127.
    EXPECT_EQ(image.pixel(1, 2), qRgba(127, 100, 0, 77)); // alpha stays

    // 24-bit pictures keep their byte order: blue blended over white on one line.
    QImage rgb888 = Filled(1, 1, Qt::white, QImage::Format_RGB888);
    ASSERT_EQ(BlendColorVertical(&rgb888, 0x00FF0000, 128, 128), 1);
    EXPECT_EQ(rgb888.format(), QImage::Format_RGB888);
    // With opacity 128 at both ends a = 128/255, so white's red and green become 255 × 127/255 =
    // 127 while blue stays 255.
    EXPECT_EQ(rgb888.pixelColor(0, 0), QColor(127, 127, 255));

    // White over white stays white up to the truncation of each component.
    QImage white = Filled(3, 50, Qt::white);
    ASSERT_EQ(BlendColorVertical(&white, 0x00FFFFFF, 255, 38), 1);
    for (int y = 0; y < 50; ++y)
        EXPECT_GE(qRed(white.pixel(1, y)), 254) << y;

    QImage gray = Filled(2, 2, Qt::white, QImage::Format_Grayscale8);
    EXPECT_EQ(BlendColorVertical(&gray, 0x000000FF, 255, 0), 0);
    EXPECT_EQ(gray.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(BlendColorVertical(nullptr, 0, 255, 0), 0);
    QImage empty;
    EXPECT_EQ(BlendColorVertical(&empty, 0, 255, 0), 0);
}

// With the same colour at top and bottom the panel is a flat band with cut corners: the top three
// rows step in by 3, 2 and 1 pixels, the bottom three mirror them, and the pixels along each cut
// are mixed toward white instead of painted in full. Nothing is drawn outside the rectangle, and
// DrawGradientPanel returns 1 with a painter and 0 without one.
TEST(ToolkitGradientPanel, SteppedRowsAndSmoothedCorners) {
    // A 12x10 band at (4, 3) in one colour (RGB 54, 141, 205) over white.
    const uint32_t band = 0x00CD8D36;
    const QColor colour(54, 141, 205);
    QImage image = Filled(20, 16, Qt::white);
    {
        QPainter dc(&image);
        ASSERT_EQ(DrawGradientPanel(&dc, QRect(4, 3, 12, 10), band, band), 1);
    }
    const int l = 4, t = 3, r = 16, b = 13;
    // Returns row y's span of pixels in exactly the band colour as [left, right); a row without
    // such a pixel keeps the null rectangle, whose left 0 and right -1 give (0, 0).
    auto painted = [&](int y) {
        QRect row;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                row |= QRect(x, y, 1, 1);
        return std::pair(row.left(), row.right() + 1);
    };
    // Rows t..t+2 and b-1..b-3 step in by 3, 2, 1 (corner pixels aside); the rest spans l..r.
    EXPECT_EQ(painted(t), std::pair(l + 3, r - 3));
    EXPECT_EQ(painted(t + 1).second, r - 2);
    EXPECT_EQ(painted(t + 3), std::pair(l, r));
    EXPECT_EQ(painted(b - 4), std::pair(l, r));
    EXPECT_EQ(painted(b - 1), std::pair(l + 3, r - 3));
    EXPECT_EQ(image.pixelColor(l, t - 1), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(l, b), QColor(Qt::white));

    // The expected mixed colour is white moved the fraction f of the way to the band and
    // truncated; f = 0.7 turns red 54 into 255 − 201 × 0.7 = 114.3, so 114.
    auto mixed = [&](double f) {
        auto c = [f](int component) { return static_cast<int>(255 + (component - 255) * f); };
        return QColor(c(54), c(141), c(205));
    };
    struct Corner {
        int x, y;
        double f;
    };
    // At each corner the two pixels beside the cut-off corner get 0.7, the next two out 0.8 and
    // the diagonal pixel 0.9, mirrored for the other three corners.
    const Corner corners[] = {
        {l + 1, t, 0.7},     {l, t + 1, 0.7},     {l, t + 2, 0.8},     {l + 2, t, 0.8},
        {l + 1, t + 1, 0.9}, {r - 2, t, 0.7},     {r - 1, t + 1, 0.7}, {r - 1, t + 2, 0.8},
        {r - 3, t, 0.8},     {r - 2, t + 1, 0.9}, {l + 1, b - 1, 0.7}, {l, b - 2, 0.7},
        {l, b - 3, 0.8},     {l + 2, b - 1, 0.8}, {l + 1, b - 2, 0.9}, {r - 2, b - 1, 0.7},
        {r - 1, b - 2, 0.7}, {r - 1, b - 3, 0.8}, {r - 3, b - 1, 0.8}, {r - 2, b - 2, 0.9},
    };
    for (const Corner& c : corners)
        EXPECT_EQ(image.pixelColor(c.x, c.y), mixed(c.f)) << c.x << "," << c.y;
    // The outermost corner pixel is not painted at all.
    EXPECT_EQ(image.pixelColor(l, t), QColor(Qt::white));

    EXPECT_EQ(DrawGradientPanel(nullptr, QRect(0, 0, 5, 5), band, band), 0);
}

// From 0x00000000 at the top to 0x000000FF at the bottom, only red changes, rising 255 / 8 per
// row.
TEST(ToolkitGradientPanel, GradientSteps) {
    // Red from 0 to 255 over 8 rows: step 31.875, each row truncated.
    QImage image = Filled(10, 8, Qt::white);
    {
        QPainter dc(&image);
        DrawGradientPanel(&dc, QRect(0, 0, 10, 8), 0x00000000, 0x000000FF);
    }
    // Row y expects y × 31.875 truncated, so row 3 gives 95.625 → 95 and row 7 gives 223.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(image.pixelColor(5, y), QColor(static_cast<int>(y * 31.875), 0, 0)) << y;
}

// AddIcon returns 1 for a readable file and 0 for a missing one, but each call adds an entry, so
// indexes follow the order of the calls. Both the 16- and the 32-pixel file are recorded with
// width 16, and the missing entry with 0. Draw stretches an icon to fill its rectangle, and for an
// index outside 0..count-1, the missing entry or a null painter it returns 0 and draws nothing.
TEST(ToolkitImageList, DrawsStretchedIconsAndSkipsMissingOnes) {
    QTemporaryDir dir;
    const QString red = dir.filePath(QStringLiteral("red.png"));
    const QString big = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(Filled(16, 16, Qt::red, QImage::Format_ARGB32).save(red));
    ASSERT_TRUE(Filled(32, 32, Qt::blue, QImage::Format_ARGB32).save(big));

    CHImageList icons;
    EXPECT_EQ(icons.AddIcon(red), 1);
    EXPECT_EQ(icons.AddIcon(dir.filePath(QStringLiteral("missing.png"))), 0);
    EXPECT_EQ(icons.AddIcon(big), 1);
    EXPECT_EQ(icons.AddIcon(red), 1);
    ASSERT_EQ(icons.GetCount(), 4); // the missing icon keeps its index
    EXPECT_EQ(icons.GetAt(2)->m_width, 16);
    EXPECT_EQ(icons.GetAt(1)->m_width, 0);

    QImage image = Filled(40, 40, Qt::white);
    QPainter dc(&image);
    EXPECT_EQ(icons.Draw(&dc, 0, QRect(6, 1, 22, 22)), 1);
    // 4 equals the count, one past the last entry.
    EXPECT_EQ(icons.Draw(&dc, 4, QRect(0, 0, 16, 16)), 0);
    EXPECT_EQ(icons.Draw(&dc, -1, QRect(0, 0, 16, 16)), 0);
    EXPECT_EQ(icons.Draw(&dc, 1, QRect(0, 0, 16, 16)), 0);
    EXPECT_EQ(icons.Draw(nullptr, 0, QRect(0, 0, 16, 16)), 0);
    dc.end();
    EXPECT_EQ(AreaOf(image, Qt::red), QRect(6, 1, 22, 22));
    // The blue icon is never drawn, so AreaOf finds no blue pixel and returns the null rectangle.
    EXPECT_EQ(AreaOf(image, Qt::blue), QRect());
}

// Create gives the window owner as parent, the geometry and the control id, and works only once: a
// second call fails and keeps id 7. The first style value leaves the window shown, while
// kStyleChild alone leaves it hidden.
TEST(ToolkitWindow, CreateMakesAChildOnce) {
    QWidget owner;
    CHWnd window;
    ASSERT_TRUE(window.Create(&owner, QRect(10, 10, 100, 100), 0x52000000, QStringLiteral("list"), 7));
    EXPECT_EQ(window.parentWidget(), &owner);
    EXPECT_EQ(window.geometry(), QRect(10, 10, 100, 100));
    EXPECT_EQ(window.ControlId(), 7);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(window.isHidden());
    EXPECT_FALSE(window.Create(&owner, QRect(0, 0, 5, 5), 0x52000000, QString(), 8));
    EXPECT_EQ(window.ControlId(), 7);

    CHWnd hidden;
    ASSERT_TRUE(hidden.Create(&owner, QRect(0, 0, 5, 5), CHWnd::kStyleChild, QString(), 0));
    EXPECT_TRUE(hidden.isHidden());
}
