/*
 * Converts dialog units to pixels, builds rounded window regions, and drags frameless windows.
 * WindowDragger filters its window's mouse events. A left press inside the area first asks the
 * window system to move the window. Only when that is refused does it record the offset, move the
 * window on each move, and stop at release.
 */
#include "windows/WindowKit.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

namespace velmora {
namespace {

// MulDiv's rounding: half away from zero.
int ScaleRounded(int value, int numerator, int denominator) {
    // The product is taken in 64 bits to avoid overflow; 199 units in x give (1194 + 2) / 4 = 299,
    // and -3 give (-18 - 2) / 4 = -5.
    const long long scaled = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / denominator : (scaled - half) / denominator);
}

} // namespace

int DluToPixelsX(int units) {
    return ScaleRounded(units, 6, 4);
}

int DluToPixelsY(int units) {
    return ScaleRounded(units, 13, 8);
}

QRect DluRect(int x, int y, int width, int height) {
    return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

QRegion RoundedWindowRegion(const QSize& size, int ellipse) {
    return RoundedWindowRegion(QRect(QPoint(0, 0), size), ellipse, ellipse);
}

QRegion RoundedWindowRegion(const QRect& rect, int ellipseWidth, int ellipseHeight) {
    QPainterPath path;
    // Qt takes corner radii, half the ellipse sizes the callers pass.
    path.addRoundedRect(QRectF(rect), ellipseWidth / 2.0, ellipseHeight / 2.0);
    // The curved path is flattened to a polygon because a QRegion holds only whole pixels.
    return QRegion(path.toFillPolygon().toPolygon());
}

WindowDragger::WindowDragger(QWidget* window, Area area)
    : QObject(window), m_window(window), m_area(std::move(area)) {
    window->installEventFilter(this);
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    // Every branch returns false, so the window still receives all of its mouse events.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || (m_area && !m_area(mouse->position().toPoint())))
            return false;
        QWindow* handle = m_window->windowHandle();
        // A started system move carries the drag itself, so no manual tracking begins.
        if (handle && handle->startSystemMove())
            return false;
        m_dragging = true;
        // The offset is taken from the frame's top left, which move() positions, so the same point
        // of the window stays under the cursor.
        m_offset = mouse->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The button check keeps a drag whose release was missed from following a move with no
        // button held.
        if (m_dragging && (mouse->buttons() & Qt::LeftButton))
            m_window->move(mouse->globalPosition().toPoint() - m_offset);
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_dragging = false;
        return false;
    default:
        return false;
    }
}

} // namespace velmora
