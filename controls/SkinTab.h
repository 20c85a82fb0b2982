#pragma once

#include <QPixmap>
#include <QWidget>
#include <vector>

namespace velmora {

// The chat board's tab strip: two tabs drawn from bitmap files (magenta 0x00FF00FF is transparent:
// the background under the strip shows there), the hovered and the selected tab in their own pictures
// with black text, the others with white text, and a small icon on every tab while a new message waits.
// A click on another tab selects it and posts TabSelected.
//
// Usage: InitTabs(); SetTabRect(i, RectFromLTRB(...)); SetTabBitmaps(i, normal, hovered, selected);
// SetTabIcon(i, path); SetTabText(i, text). Set m_bShowIcon or m_nSelectedTab, then update().
class CSkinTab : public QWidget {
    Q_OBJECT
public:
    explicit CSkinTab(QWidget* parent = nullptr);

    // Two tabs, empty (no pictures, icons, texts or rectangles).
    void InitTabs();
    // The setters take an index below the tab count; others are ignored.
    void SetTabRect(int index, const QRect& rect);
    void SetTabBitmaps(int index, const QString& normal, const QString& hovered, const QString& selected);
    void SetTabIcon(int index, const QString& path);
    void SetTabText(int index, const QString& text);

    int TabCount() const { return static_cast<int>(m_tabs.size()); }
    int HoveredTab() const { return m_hovered; }

    int m_nSelectedTab = 0;
    // While set, the tabs' icons show (the new-message mark).
    int m_bShowIcon = 0;
    // Icons load at 64 pixels while set, 16 otherwise; sent with TabSelected.
    int m_nIconSizeFlag = 1;

signals:
    // Posted when the user selects another tab.
    void TabSelected(int iconSizeFlag, int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Tab {
        QRect rect;
        QPixmap normal, hovered, selected;
        QPixmap icon;
        QString text;
    };
    int TabAt(const QPoint& p) const;
    void DrawTab(QPainter& painter, const Tab& tab, const QPixmap& picture, const QColor& textColor,
                 bool icon);

    std::vector<Tab> m_tabs;
    int m_hovered = -1;
};

} // namespace velmora
