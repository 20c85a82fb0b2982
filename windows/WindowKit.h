#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

class QWidget;

namespace velmora {

// Dialog templates give positions in dialog units of "MS Shell Dlg" 8 pt, whose base units are
// 6 by 13 pixels: x pixels = x units * 6 / 4, y pixels = y units * 13 / 8, rounded half away from zero.
int DluToPixelsX(int units);
int DluToPixelsY(int units);
QRect DluRect(int x, int y, int width, int height);

// The rounded-rectangle window region over (0, 0, size) with corner ellipses of `ellipse` pixels.
QRegion RoundedWindowRegion(const QSize& size, int ellipse);

// A press of the left button anywhere on the window's own surface (not on a child control) drags the
// window, as a press on a caption would: the window system's move where it has one, else the window
// follows the mouse until the button is released.
class WindowDragger : public QObject {
public:
    explicit WindowDragger(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace velmora
