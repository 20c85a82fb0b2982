#include "src/HDC.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace velmora {

int CHDC::Allocate(const QRect& rect) {
    Release();
    if (rect.width() <= 0 || rect.height() <= 0)
        return 0;
    QImage bitmap(rect.size(), QImage::Format_RGB32);
    if (bitmap.isNull())
        return 0;
    bitmap.fill(Qt::black);
    m_bitmap = std::move(bitmap);
    m_extent = rect;
    return 1;
}

int CHDC::CreateBuffer(const QPainter* dc, const QRect& rect) {
    if (!dc || !dc->isActive()) {
        Release();
        return 0;
    }
    if (!Allocate(rect))
        return 0;
    m_font = dc->font();
    m_backgroundMode = dc->backgroundMode();
    return 1;
}

int CHDC::CreateBuffer(const QWidget* window, const QRect& rect) {
    if (!window) {
        Release();
        return 0;
    }
    if (!Allocate(rect))
        return 0;
    m_font = window->font();
    m_backgroundMode = Qt::OpaqueMode;
    return 1;
}

void CHDC::Blit(const QRect& rect, const CHDC& source, QPainter* dest) {
    if (!dest || !source.IsValid())
        return;
    const QSize size(std::min(rect.width(), source.m_extent.width()),
                     std::min(rect.height(), source.m_extent.height()));
    if (size.isEmpty())
        return;
    const QPainter::CompositionMode mode = dest->compositionMode();
    dest->setCompositionMode(QPainter::CompositionMode_Source);
    dest->drawImage(QRect(rect.topLeft(), size), source.m_bitmap, QRect(QPoint(0, 0), size));
    dest->setCompositionMode(mode);
}

void CHDC::Release() {
    m_bitmap = QImage();
    m_extent = QRect();
}

bool CHDC::Begin(QPainter& painter) {
    if (!IsValid() || !painter.begin(&m_bitmap))
        return false;
    painter.setFont(m_font);
    painter.setBackgroundMode(m_backgroundMode);
    return true;
}

} // namespace velmora
