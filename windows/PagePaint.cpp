/*
 * Two painting helpers shared by the pages: a filled, outlined rectangle and a picture repeated
 * down the left edge.
 */
#include "windows/PagePaint.h"

#include "controls/WinColor.h"

#include <QPainter>

namespace velmora {

void DrawFilledRectangle(QPainter& painter, int left, int top, int right, int bottom,
                         uint32_t brushColorRef) {
    // Empty or inverted rectangles draw nothing.
    if (right <= left || bottom <= top)
        return;
    painter.fillRect(QRect(left, top, right - left, bottom - top), ColorFromColorRef(brushColorRef));
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen's rectangle covers width + 1 pixels, so the -1 puts the outline on the
    // fill's last row and column: left 0, right 10 outlines columns 0 to 9.
    painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    painter.restore();
}

void TileDown(QPainter& painter, const QImage& tile, int top, int height) {
    if (tile.isNull() || tile.width() <= 0 || tile.height() <= 0)
        return;
    // `height` is a bottom coordinate, not a count.
    for (int y = top; y < height; y += tile.height())
        painter.drawImage(0, y, tile);
}

} // namespace velmora
