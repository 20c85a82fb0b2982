#pragma once

#include <QPixmap>
#include <QPushButton>
#include <array>
#include <cstdint>

namespace velmora {

// The push button of the skinned windows. It draws itself from bitmap resources (normal, pressed,
// hovered, disabled), takes the outline of a mask bitmap (every pixel that is not pure white) as its
// shape and size, and can show a number badge from res/num/<n>.png in its upper right corner. It stays
// a QPushButton: clicked(), the default button of a dialog and shortcuts work as usual.
//
// Usage: button->LoadSkinBitmaps(144, 145, 145, 0, 134); for the badge LoadNumberImages() once, then
// set m_nBadgeCount and call update().
class CxSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit CxSkinButton(QWidget* parent = nullptr);
    explicit CxSkinButton(const QString& text, QWidget* parent = nullptr);

    // Bitmap resource ids; a hovered id of 0 means none, a disabled id of 0 shows the normal picture.
    // With a mask the button takes its outline and its size; without one it keeps both. `drawMode` is
    // accepted for the callers' sake and changes nothing.
    void LoadSkinBitmaps(int normal, int pressed, int hovered = 0, int disabled = 0, int mask = 0,
                         int drawMode = 0);

    // Enables the badge and loads its nine pictures from res/num under the current directory.
    void LoadNumberImages();
    // Draws the badge of `count` (10 and more show the picture of 9); with no count or no painter the
    // button is repainted instead.
    void DrawNumberBadge(int count, QPainter* painter);

    // Text colours (0x00BBGGRR); the disabled text is white unless set.
    void SetTextColor(uint32_t colorRef);
    void SetDisabledTextColor(uint32_t colorRef);

    // The count the badge shows; the owner sets it and calls update().
    int m_nBadgeCount = 0;

    bool IsHovering() const { return m_hovering; }
    bool HasShape() const { return m_hasShape; }

    // The outline of a mask picture: runs of pixels that are not pure white.
    static QRegion RegionFromMask(const QImage& mask);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_normal, m_pressed, m_hovered, m_disabled;
    bool m_hasShape = false;
    bool m_hovering = false;
    QColor m_textColor;
    QColor m_disabledTextColor{255, 255, 255};
    bool m_badgeEnabled = false;
    std::array<QPixmap, 9> m_badges;
};

} // namespace velmora
