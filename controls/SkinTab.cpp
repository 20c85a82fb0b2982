/*
 * Draws a strip of tabs from colour-keyed pictures and changes the selected tab on a click.
 * InitTabs must run before the setters, which ignore indices beyond the tab list. paintEvent draws
 * every tab with its normal or hovered picture, then draws the selected tab again on top without
 * its icon. The mouse handlers keep the hovered index and post TabSelected after a new selection.
 */
#include "controls/SkinTab.h"

#include "controls/Fonts.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {

namespace {

// Magenta pixels of the tab pictures are transparent.
QPixmap LoadKeyed(const QString& path) {
    // A path that loads nothing yields a null picture, which DrawTab skips.
    QPixmap picture(path);
    if (!picture.isNull())
        picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return picture;
}

} // namespace

CSkinTab::CSkinTab(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFont(MakeFont(QStringLiteral("宋体"), 12, 0));
}

void CSkinTab::InitTabs() {
    // assign replaces any earlier tabs with two empty ones.
    m_tabs.assign(2, Tab{});
    update();
}

void CSkinTab::SetTabRect(int index, const QRect& rect) {
    if (index >= 0 && index < TabCount())
        m_tabs[index].rect = rect;
}

void CSkinTab::SetTabBitmaps(int index, const QString& normal, const QString& hovered,
                             const QString& selected) {
    if (index < 0 || index >= TabCount())
        return;
    m_tabs[index].normal = LoadKeyed(normal);
    m_tabs[index].hovered = LoadKeyed(hovered);
    m_tabs[index].selected = LoadKeyed(selected);
}

void CSkinTab::SetTabIcon(int index, const QString& path) {
    if (index < 0 || index >= TabCount())
        return;
    // The size is read when the icon is set; changing m_nIconSizeFlag later leaves loaded icons as
    // they are.
    const int size = m_nIconSizeFlag != 0 ? 64 : 16;
    const QIcon icon(path);
    m_tabs[index].icon = icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size));
}

void CSkinTab::SetTabText(int index, const QString& text) {
    if (index >= 0 && index < TabCount())
        m_tabs[index].text = text;
}

// Where rectangles overlap, the lowest index wins.
int CSkinTab::TabAt(const QPoint& p) const {
    for (int i = 0; i < TabCount(); ++i)
        if (m_tabs[i].rect.contains(p))
            return i;
    return -1;
}

void CSkinTab::DrawTab(QPainter& painter, const Tab& tab, const QPixmap& picture, const QColor& textColor,
                       bool icon) {
    // The area reaches 4 pixels below the tab rectangle. The picture is clipped to it, so a larger
    // picture does not spill onto neighbours, and the text starts 10 pixels below its top.
    const QRect area = tab.rect.adjusted(0, 0, 0, 4);
    if (!picture.isNull()) {
        painter.save();
        painter.setClipRect(area);
        painter.drawPixmap(area.topLeft(), picture);
        painter.restore();
    }
    painter.setPen(textColor);
    painter.drawText(area.adjusted(0, 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     tab.text);
    // The icon is scaled into a 16 by 16 box 24 pixels from the right edge, so a 64-pixel icon is
    // shrunk.
    if (icon && m_bShowIcon != 0 && !tab.icon.isNull())
        painter.drawPixmap(QRect(area.x() + area.width() - 24, area.y() + 1, 16, 16), tab.icon);
}

void CSkinTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Drawing runs from the last tab to the first, so lower indices lie on top where tabs overlap;
    // the selected tab is drawn last, over all of them.
    for (int i = TabCount() - 1; i >= 0; --i) {
        const Tab& tab = m_tabs[i];
        const bool hovered = i == m_hovered;
        DrawTab(painter, tab, hovered ? tab.hovered : tab.normal, hovered ? Qt::black : Qt::white, true);
    }
    if (m_nSelectedTab >= 0 && m_nSelectedTab < TabCount()) {
        const Tab& tab = m_tabs[m_nSelectedTab];
        DrawTab(painter, tab, tab.selected, Qt::black, false);
    }
}

void CSkinTab::mouseMoveEvent(QMouseEvent* event) {
    const int tab = TabAt(event->position().toPoint());
    // Moving onto a gap between tabs keeps the last hovered tab; only leaveEvent clears it.
    if (tab >= 0 && tab != m_hovered) {
        m_hovered = tab;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CSkinTab::leaveEvent(QEvent* event) {
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void CSkinTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int tab = TabAt(event->position().toPoint());
        if (tab >= 0 && tab != m_nSelectedTab) {
            m_nSelectedTab = tab;
            update();
            const int flag = m_nIconSizeFlag;
            // Queued, so receivers run after this press has been handled, with the flag and index
            // as they were at the click.
            QMetaObject::invokeMethod(
                this, [this, flag, tab] { emit TabSelected(flag, tab); }, Qt::QueuedConnection);
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace velmora
