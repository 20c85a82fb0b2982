/*
 * Off-screen buffers sized to a rectangle at the target's pixel ratio. CreateBuffer takes the
 * ratio, font and background mode from a painter or a widget, and Allocate makes the black image.
 * Begin opens a painter on the image with the remembered settings. Blit copies one buffer's
 * logical area onto another painter.
 */
#include "src/HDC.h"

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <QtMath>
#include <algorithm>

namespace velmora {

namespace {

// The pixels per unit of what the painter really draws on (a high-DPI back buffer, or the image of
// a grab), which may differ from those of the widget it was opened on.
qreal TargetPixelRatio(const QPainter* dc) {
    // A redirected painter's engine may draw on another device than dc->device(), so the engine's
    // device is asked first.
    const QPaintEngine* engine = dc->paintEngine();
    if (engine != nullptr && engine->paintDevice() != nullptr)
        return engine->paintDevice()->devicePixelRatioF();
    return dc->device() != nullptr ? dc->device()->devicePixelRatioF() : 1.0;
}

} // namespace

int CHDC::Allocate(const QRect& rect, qreal pixelRatio) {
    // Released first, so any failure below leaves the object invalid rather than holding the old
    // buffer.
    Release();
    if (rect.width() <= 0 || rect.height() <= 0)
        return 0;
    // Ratios below 1 are raised to 1. Example: 101x50 at ratio 1.5 gives a 152x75 image, since
    // 151.5 rounds up.
    pixelRatio = std::max<qreal>(pixelRatio, 1.0);
    QImage bitmap(QSize(qCeil(rect.width() * pixelRatio), qCeil(rect.height() * pixelRatio)),
                  QImage::Format_RGB32);
    if (bitmap.isNull())
        return 0;
    bitmap.setDevicePixelRatio(pixelRatio);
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
    if (!Allocate(rect, TargetPixelRatio(dc)))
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
    if (!Allocate(rect, window->devicePixelRatioF()))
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
    // Source mode writes the buffer's pixels over dest instead of blending them; the caller's mode
    // is restored afterwards.
    dest->setCompositionMode(QPainter::CompositionMode_Source);
    const qreal ratio = source.m_bitmap.devicePixelRatio();
    // The source rectangle is in image pixels: size 100x40 at ratio 2 reads 200x80 pixels into the
    // 100x40 logical target.
    dest->drawImage(QRectF(rect.topLeft(), QSizeF(size)), source.m_bitmap,
                    QRectF(QPointF(0, 0), QSizeF(size) * ratio));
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
