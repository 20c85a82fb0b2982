/*
 * Loads the three banner pictures from a base directory and paints them across a strip.
 * PaintBanner draws the left and right ends first, then asks BannerMiddlePositions where the
 * middle copies go.
 */
#include "controls/Banner.h"

#include <QDir>
#include <QPainter>

namespace velmora {

BannerPictures BannerPictures::Load(const QString& baseDir) {
    const QDir dir(baseDir);
    BannerPictures pictures;
    // QImage::load leaves the image null when the file is missing or unreadable, and PaintBanner
    // skips null pictures.
    pictures.left.load(dir.filePath(QStringLiteral("res/sub_top_left.bmp")));
    pictures.right.load(dir.filePath(QStringLiteral("res/sub_top_right.bmp")));
    pictures.middle.load(dir.filePath(QStringLiteral("res/sub_top_mid.bmp")));
    return pictures;
}

QList<int> BannerMiddlePositions(int width, int middleWidth) {
    QList<int> positions;
    if (middleWidth <= 0)
        return positions;
    // For example, width 800 and a 30-pixel middle picture give x = 278, 308, 338, 368 and 398,
    // because 428 is not below 420.
    for (int x = 278; x < width - 380; x += middleWidth)
        positions.append(x);
    return positions;
}

void PaintBanner(QPainter& painter, int width, const BannerPictures& pictures) {
    if (!pictures.left.isNull())
        painter.drawImage(QRect(-1, 0, 280, kBannerHeight), pictures.left);
    if (!pictures.right.isNull())
        painter.drawImage(QRect(width - 398, 0, 400, kBannerHeight), pictures.right);
    if (pictures.middle.isNull())
        return;
    for (int x : BannerMiddlePositions(width, pictures.middle.width()))
        painter.drawImage(QRect(x, 0, 30, kBannerHeight), pictures.middle);
}

} // namespace velmora
