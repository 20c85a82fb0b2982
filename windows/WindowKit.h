#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <functional>

class QWidget;

namespace velmora {

// Dialog templates give positions in dialog units of "MS Shell Dlg" 8 pt, whose base units are
// 6 by 13 pixels: x pixels = x units * 6 / 4, y pixels = y units * 13 / 8, rounded half away from zero.
int DluToPixelsX(int units);
int DluToPixelsY(int units);
QRect DluRect(int x, int y, int width, int height);

// The rounded-rectangle window region over (0, 0, size) with corner ellipses of `ellipse` pixels.
QRegion RoundedWindowRegion(const QSize& size, int ellipse);
// The same over `rect`, with corner ellipses of ellipseWidth by ellipseHeight pixels.
QRegion RoundedWindowRegion(const QRect& rect, int ellipseWidth, int ellipseHeight);

// A press of the left button on the window's own surface (not on a child control) drags the window,
// as a press on a caption would: the window system's move where it has one, else the window follows
// the mouse until the button is released. `area` (client coordinates) limits where a press starts it;
// without one, anywhere does.
class WindowDragger : public QObject {
public:
    using Area = std::function<bool(const QPoint&)>;
    explicit WindowDragger(QWidget* window, Area area = {});

    void SetArea(Area area) { m_area = std::move(area); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    Area m_area;
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace velmora
