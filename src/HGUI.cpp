/*
 * Skin painting helpers: a background fill in the skin colour, a vertical colour blend written
 * straight into an image's pixels, and a gradient band with three-pixel rounded corners whose
 * corner pixels are mixed toward the band colour. Colours arrive as 0x00BBGGRR values and become
 * QColor through ColorFromColorRef.
 */
#include "src/HGUI.h"

#include "controls/WinColor.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>

namespace velmora {

void CHGUI::FillBackground(QPainter* dc, const QRect& rect) const {
    if (dc)
        dc->fillRect(rect, ColorFromColorRef(m_backgroundColor));
}

namespace {

int BlendComponent(int color, int byte, double alpha) {
    // alpha is the weight of the colour: colour 255 over byte 0 at alpha 0.5 gives 127.
    return std::clamp(static_cast<int>(color * alpha + byte * (1.0 - alpha)), 0, 255);
}

// Formats whose pixels are one QRgb each; others are blended through a converted copy.
bool IsRgbWordFormat(QImage::Format format) {
    // Only these formats can be read as one QRgb per pixel through scanLine.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

void BlendLines(QImage& image, const QColor& color, int topAlpha, int bottomAlpha) {
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        // The opacity steps linearly by row and reaches bottomAlpha only below the last row: from
        // 255 to 0 over 100 rows, row 50 gets 0.5 and row 99 about 0.01.
        const double alpha = (topAlpha + y * static_cast<double>(bottomAlpha - topAlpha) / height) / 255.0;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(BlendComponent(color.red(), qRed(p), alpha),
                            BlendComponent(color.green(), qGreen(p), alpha),
                            BlendComponent(color.blue(), qBlue(p), alpha), qAlpha(p));
        }
    }
}

} // namespace

int BlendColorVertical(QImage* bitmap, uint32_t color, int topAlpha, int bottomAlpha) {
    if (!bitmap || bitmap->isNull() || bitmap->depth() < 24)
        return 0;
    const QColor c = ColorFromColorRef(color);
    const QImage::Format format = bitmap->format();
    if (IsRgbWordFormat(format)) {
        BlendLines(*bitmap, c, topAlpha, bottomAlpha);
        return 1;
    }
    // Other formats of 24 bits or more are converted to a 32-bit word format, blended and
    // converted back to the original format; the bitmap is replaced only when both conversions
    // succeed.
    QImage work =
        bitmap->convertToFormat(bitmap->hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (work.isNull())
        return 0;
    BlendLines(work, c, topAlpha, bottomAlpha);
    QImage result = work.convertToFormat(format);
    if (result.isNull())
        return 0;
    *bitmap = std::move(result);
    return 1;
}

namespace {

QColor GradientColor(const QColor& top, const std::array<double, 3>& step, int row) {
    // Each channel moves from the top colour by its per-row step: red 0 to 200 over 100 rows steps
    // 2, so row 50 gets red 100. The mask keeps the low byte.
    auto component = [row](int start, double s) { return static_cast<int>(start + row * s) & 0xFF; };
    return QColor(component(top.red(), step[0]), component(top.green(), step[1]),
                  component(top.blue(), step[2]));
}

int MixComponent(int pixel, int color, double f) {
    // f is the share of the colour: pixel 0, colour 200 and f 0.7 give 140.
    return std::clamp(static_cast<int>(pixel + (color - pixel) * f), 0, 255);
}

// Mixes `color` into the pixel at (x, y) by `f`. On an image the pixel is read and written exactly;
// on other devices, whose pixels cannot be read, the mix is drawn with that opacity instead.
void MixPixel(QPainter* dc, int x, int y, const QColor& color, double f) {
    QPaintDevice* device = dc->device();
    if (device && device->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(device);
        const QPoint at = dc->deviceTransform().map(QPoint(x, y));
        // Pixels outside the image are skipped rather than read.
        if (!image->rect().contains(at))
            return;
        const QColor p = image->pixelColor(at);
        dc->fillRect(QRect(x, y, 1, 1),
                     QColor(MixComponent(p.red(), color.red(), f), MixComponent(p.green(), color.green(), f),
                            MixComponent(p.blue(), color.blue(), f)));
        return;
    }
    QColor translucent = color;
    translucent.setAlphaF(static_cast<float>(f));
    dc->fillRect(QRect(x, y, 1, 1), translucent);
}

struct CornerPixel {
    int dx;
    int dy;
    double f;
};
// Offsets from a corner, mixed more strongly the nearer they lie to the band's inside; the corner
// pixel itself is left as it is.
constexpr std::array<CornerPixel, 5> kCorner = {
    {{1, 0, 0.7}, {0, 1, 0.7}, {0, 2, 0.8}, {2, 0, 0.8}, {1, 1, 0.9}}};

// Smooths the two corners of one edge: `edgeY` is the edge's row, `inward` +1 at the top and -1 at
// the bottom; the right corner mirrors the left around `right`.
void SmoothCorners(QPainter* dc, int left, int right, int edgeY, int inward, const QColor& color) {
    for (const CornerPixel& p : kCorner)
        MixPixel(dc, left + p.dx, edgeY + inward * p.dy, color, p.f);
    for (const CornerPixel& p : kCorner)
        MixPixel(dc, right - p.dx, edgeY + inward * p.dy, color, p.f);
}

} // namespace

int DrawGradientPanel(QPainter* dc, const QRect& rect, uint32_t topColor, uint32_t bottomColor) {
    if (!dc)
        return 0;
    const int l = rect.x();
    const int t = rect.y();
    const int r = rect.x() + rect.width();
    const int b = rect.y() + rect.height();
    // An empty rectangle draws nothing but still counts as done.
    if (r <= l || b <= t)
        return 1;
    const QColor top = ColorFromColorRef(topColor);
    const QColor bottom = ColorFromColorRef(bottomColor);
    const double height = b - t;
    const std::array<double, 3> step = {(bottom.red() - top.red()) / height,
                                        (bottom.green() - top.green()) / height,
                                        (bottom.blue() - top.blue()) / height};
    // One line per pixel row; the three rows at each edge step in by 3, 2 and 1 pixels.
    for (int y = t; y < b; ++y) {
        const int fromTop = y - t;
        const int fromBottom = b - 1 - y;
        // Rows 0, 1 and 2 from the top are inset 3, 2 and 1, and likewise from the bottom; in a
        // band of fewer than six rows the distance from the top decides first.
        const int inset = fromTop < 3 ? 3 - fromTop : (fromBottom < 3 ? 3 - fromBottom : 0);
        // Skips rows whose insets leave no width, e.g. the first row of a band 5 pixels wide.
        if (r - inset > l + inset)
            dc->fillRect(QRect(l + inset, y, r - l - 2 * inset, 1), GradientColor(top, step, fromTop));
    }
    // Each edge's corners take that edge's end colour; r - 1 is the last column, around which the
    // right corners mirror the left.
    SmoothCorners(dc, l, r - 1, t, 1, top);
    SmoothCorners(dc, l, r - 1, b - 1, -1, bottom);
    return 1;
}

} // namespace velmora
