#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <functional>

class QLabel;
class QLineEdit;

namespace velmora {

class CxSkinButton;
class WindowDragger;

// The frameless, skinned dialogs of the sign-in: a fixed size, a rounded outline, the background
// picture res/Login_bk.png of the executable's folder, and moving by a left-button press on the
// window's own surface where DragArea allows it.
class SkinnedDialog : public QDialog {
    Q_OBJECT
public:
    explicit SkinnedDialog(QWidget* parent = nullptr);

protected:
    // The background picture (null when the file is missing).
    const QPixmap& Background() const { return m_background; }
    // The outline: a rectangle with rounded corners of the given ellipse size.
    void SetRoundedOutline(const QRect& rect, int ellipseWidth, int ellipseHeight);
    // Where a press starts moving the window (client coordinates); everywhere unless set.
    void SetDragArea(std::function<bool(const QPoint&)> inside);
    // Centres the window on its screen.
    void CentreOnScreen();
    // A skinned button with its bitmaps, placed at (x, y) in the size its mask gives it.
    CxSkinButton* AddSkinButton(const QString& text, int normal, int pressed, int hovered, int mask, int x,
                                int y);
    // A plain-text label over the background picture at `at`, in the size of its text.
    QLabel* AddLabel(const QString& text, const QPoint& at);
    // A line edit at `where` that takes at most `maxLength` characters.
    QLineEdit* AddEdit(const QRect& where, int maxLength);

private:
    QPixmap m_background;
    WindowDragger* m_dragger; // owned by the dialog
};

} // namespace velmora
