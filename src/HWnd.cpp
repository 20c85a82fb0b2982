/*
 * Two-step creation: Create sets parent, geometry, title and cursor, lets OnCreate veto, then
 * applies the visible style bit.
 */
#include "src/HWnd.h"

namespace velmora {

CHWnd::CHWnd() : QWidget(nullptr) {}

bool CHWnd::Create(QWidget* parent, const QRect& rect, uint32_t style, const QString& windowName,
                   int controlId) {
    if (m_created)
        return false;
    setParent(parent);
    setGeometry(rect);
    setWindowTitle(windowName);
    setCursor(Qt::ArrowCursor);
    m_controlId = controlId;
    // Set before OnCreate runs, so the hook already sees a created window.
    m_created = true;
    if (OnCreate() == -1) {
        m_created = false;
        hide();
        return false;
    }
    setVisible((style & kStyleVisible) != 0);
    return true;
}

} // namespace velmora
