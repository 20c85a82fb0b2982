/*
 * Painting helpers for the settings pages: the page background and a page title.
 */
#include "windows/SettingPageLook.h"

#include "controls/Fonts.h"
#include "windows/PagePaint.h"

#include <QPainter>

namespace velmora {

void PaintSettingPage(QPainter& painter, const QSize& size) {
    // One pixel beyond every edge, so the outline stays outside.
    DrawFilledRectangle(painter, -1, -1, size.width() + 1, size.height() + 1, kSettingPageColor);
}

void PaintSettingTitle(QPainter& painter, const QPoint& at, const QString& title) {
    // save and restore keep the caller's font and pen.
    painter.save();
    painter.setFont(MakeFont(QStringLiteral("宋体"), 14, 700));
    painter.setPen(Qt::black);
    // The title goes in a 400 by 30 box from `at` on one line; text beyond that box is clipped.
    painter.drawText(QRect(at, QSize(400, 30)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
    painter.restore();
}

} // namespace velmora
