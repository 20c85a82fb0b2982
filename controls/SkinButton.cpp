/*
 * Paints a push button from pictures chosen by state, clips it to a shape read from a mask
 * picture, and tracks hover itself. LoadSkinBitmaps fills the pictures and sets the mask and size.
 * paintEvent picks the disabled, pressed or hovered picture before the normal one, then draws the
 * text and the badge over it. hitButton and the mouse handlers keep the hover flag and the
 * clickable area in step with the shape.
 */
#include "controls/SkinButton.h"

#include "controls/Resources.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

CxSkinButton::CxSkinButton(QWidget* parent) : CxSkinButton(QString(), parent) {}

CxSkinButton::CxSkinButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_textColor(palette().color(QPalette::ButtonText)) {
    // Moves with no button held must reach mouseMoveEvent, where the hover look starts.
    setMouseTracking(true);
}

// Scans rows from the bottom and splits each row into runs of non-white pixels, each run a
// rectangle one pixel high. For example, the row white, black, black, white, black gives widths 2
// at x 1 and 1 at x 4.
QRegion CxSkinButton::RegionFromMask(const QImage& mask) {
    QRegion region;
    // RGB32 makes each pixel one 32-bit word; masking with 0xFFFFFF ignores the top byte, so only
    // the colour decides what is white.
    const QImage image = mask.convertToFormat(QImage::Format_RGB32);
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && (line[x] & 0xFFFFFF) == 0xFFFFFF)
                ++x;
            const int start = x;
            while (x < image.width() && (line[x] & 0xFFFFFF) != 0xFFFFFF)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

void CxSkinButton::LoadSkinBitmaps(int normal, int pressed, int hovered, int disabled, int mask,
                                   int drawMode) {
    Q_UNUSED(drawMode);
    m_normal = LoadBitmapResource(normal);
    m_pressed = LoadBitmapResource(pressed);
    m_hovered = hovered != 0 ? LoadBitmapResource(hovered) : QPixmap();
    m_disabled = LoadBitmapResource(disabled != 0 ? disabled : normal);
    // Shape and mask are cleared first, so a load without a mask drops the shape of an earlier
    // load.
    m_hasShape = false;
    clearMask();
    if (mask != 0) {
        const QPixmap maskPicture = LoadBitmapResource(mask);
        if (!maskPicture.isNull()) {
            const QRegion region = RegionFromMask(maskPicture.toImage());
            // A mask without any shape hides the button: a region outside it keeps it from showing.
            setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
            m_hasShape = true;
            // The region is in the picture's pixels, so the button takes the picture's size for
            // the two to match.
            resize(maskPicture.size());
        }
    }
    update();
}

void CxSkinButton::LoadNumberImages() {
    m_badgeEnabled = true;
    for (int n = 1; n <= 9; ++n)
        m_badges[n - 1] = QPixmap(JoinPath(GetCurrentDir(), QStringLiteral("res/num/%1.png").arg(n)));
}

void CxSkinButton::DrawNumberBadge(int count, QPainter* painter) {
    if (count <= 0 || painter == nullptr) {
        update();
        return;
    }
    // A count of 12 uses m_badges[8], the picture of 9, drawn 24 pixels left of the right edge and
    // 4 pixels down.
    const QPixmap& picture = m_badges[static_cast<size_t>(qMin(count, 9) - 1)];
    if (!picture.isNull())
        painter->drawPixmap(width() - 24, 4, picture);
}

void CxSkinButton::SetTextColor(uint32_t colorRef) {
    m_textColor = ColorFromColorRef(colorRef);
    update();
}

void CxSkinButton::SetDisabledTextColor(uint32_t colorRef) {
    m_disabledTextColor = ColorFromColorRef(colorRef);
    update();
}

void CxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap* picture = &m_normal;
    // The text area is inset 2 pixels on each side. Disabled moves it one pixel up and left,
    // pressed one pixel down and right, so the pressed text looks sunk.
    QRect textRect = rect().adjusted(2, 0, -2, 0);
    QColor textColor = m_textColor;
    if (!isEnabled()) {
        picture = &m_disabled;
        textColor = m_disabledTextColor;
        textRect.translate(-1, -1);
    } else if (isDown()) {
        picture = &m_pressed;
        textRect.translate(1, 1);
    } else if (m_hovering && !m_hovered.isNull()) {
        picture = &m_hovered;
    }
    // A state without a picture is filled with the palette's button colour.
    if (picture->isNull())
        painter.fillRect(rect(), palette().color(QPalette::Button));
    else
        painter.drawPixmap(0, 0, *picture);
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    if (m_badgeEnabled && m_nBadgeCount > 0)
        DrawNumberBadge(m_nBadgeCount, &painter);
}

bool CxSkinButton::hitButton(const QPoint& pos) const {
    // Outside the shape the cursor is over the parent, not the button.
    return m_hasShape ? mask().contains(pos) : rect().contains(pos);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // Hover starts only on a move with no button held that lands inside the shape, and ends only
    // in mousePressEvent or leaveEvent. A move out of the shape but still within the rectangle
    // keeps an existing hover.
    if (event->buttons() == Qt::NoButton && !m_hovering && hitButton(event->position().toPoint())) {
        m_hovering = true;
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
    // Pressing ends the hover look until the cursor moves again.
    m_hovering = false;
    QPushButton::mousePressEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace velmora
