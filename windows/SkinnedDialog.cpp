/*
 * Provides the base of the frameless sign-in dialogs. Construction loads the background picture
 * from the executable's folder and attaches a dragger. The protected helpers shape the outline,
 * set the drag area, centre the window and create child controls parented to the dialog, so the
 * dialog deletes them.
 */
#include "windows/SkinnedDialog.h"

#include "controls/EditLimit.h"
#include "controls/Fonts.h"
#include "controls/SkinButton.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace velmora {

SkinnedDialog::SkinnedDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
      m_background(JoinPath(GetModuleDir(), QStringLiteral("res/Login_bk.png"))),
      m_dragger(new WindowDragger(this)) {
    setFont(MakePointFont(QStringLiteral("宋体"), 90));
}

void SkinnedDialog::SetRoundedOutline(const QRect& rect, int ellipseWidth, int ellipseHeight) {
    // setMask limits both painting and mouse input to the rounded region.
    setMask(RoundedWindowRegion(rect, ellipseWidth, ellipseHeight));
}

void SkinnedDialog::SetDragArea(std::function<bool(const QPoint&)> inside) {
    m_dragger->SetArea(std::move(inside));
}

void SkinnedDialog::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The full screen geometry is used, taskbar included; on a 1920-pixel screen at x 0, a
    // 299-pixel window goes to 960 - 149 = 811.
    const QRect area = screen->geometry();
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

CxSkinButton* SkinnedDialog::AddSkinButton(const QString& text, int normal, int pressed, int hovered,
                                           int mask, int x, int y) {
    auto* button = new CxSkinButton(text, this);
    // Without autoDefault a focused button does not become the dialog's default, so Enter does not
    // press it.
    button->setAutoDefault(false);
    button->LoadSkinBitmaps(normal, pressed, hovered, 0, mask);
    button->move(x, y);
    return button;
}

QLabel* SkinnedDialog::AddLabel(const QString& text, const QPoint& at) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(at);
    return label;
}

QLineEdit* SkinnedDialog::AddEdit(const QRect& where, int maxLength) {
    auto* edit = new QLineEdit(this);
    edit->setGeometry(where);
    LimitTyping(edit, maxLength);
    return edit;
}

} // namespace velmora
