#pragma once

#include <QImage>
#include <QString>

class QPainter;

namespace velmora {

// The 31-pixel banner strip at the top of the main window's pages: a left and a right picture with a
// middle picture tiled between them. Pictures that cannot be loaded are simply not drawn, so the strip
// keeps its background colour.
class BannerPictures {
public:
    // Loads "res/sub_top_left.bmp", "res/sub_top_right.bmp" and "res/sub_top_mid.bmp" from `baseDir`.
    static BannerPictures Load(const QString& baseDir);

    QImage left;
    QImage right;
    QImage middle;
};

constexpr int kBannerHeight = 31;

// Draws the banner across a strip `width` pixels wide: the left picture at (-1, 0) stretched to
// 280 by 31, the right one at (width - 398, 0) stretched to 400 by 31, then copies of the middle
// picture stretched to 30 by 31 from x = 278 while x < width - 380, x advancing by the middle picture's
// own width. The middle copies are drawn last and cover the right picture where they overlap. A middle
// picture without width draws no copies (the loop would never end otherwise).
void PaintBanner(QPainter& painter, int width, const BannerPictures& pictures);

// The x positions of the middle copies that PaintBanner draws.
QList<int> BannerMiddlePositions(int width, int middleWidth);

} // namespace velmora
