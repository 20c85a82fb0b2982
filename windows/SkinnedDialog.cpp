#include "windows/SkinnedDialog.h"

#include "controls/Fonts.h"
#include "controls/SkinButton.h"
#include "platform/Paths.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>

namespace velmora {

SkinnedDialog::SkinnedDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
      m_background(JoinPath(GetModuleDir(), QStringLiteral("res/Login_bk.png"))) {
    setFont(MakePointFont(QStringLiteral("宋体"), 90));
}

void SkinnedDialog::SetRoundedOutline(const QRect& rect, int ellipseWidth, int ellipseHeight) {
    QPainterPath path;
    path.addRoundedRect(rect, ellipseWidth / 2.0, ellipseHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void SkinnedDialog::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

CxSkinButton* SkinnedDialog::AddSkinButton(const QString& text, int normal, int pressed, int hovered,
                                           int mask, int x, int y) {
    auto* button = new CxSkinButton(text, this);
    button->setAutoDefault(false);
    button->LoadSkinBitmaps(normal, pressed, hovered, 0, mask);
    button->move(x, y);
    return button;
}

void SkinnedDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && (!m_dragArea || m_dragArea(pos))) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void SkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void SkinnedDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace velmora
