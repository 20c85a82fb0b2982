#pragma once

#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <cstdint>

namespace velmora {

// The header of the report list: column headings on a bitmap pattern (resource 253); the column
// being pressed is marked until the button is released. A press within 7 pixels of a heading's left
// edge or 5 of its right edge (the resizing zones) marks nothing.
class CHeaderCtrlEx : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlEx(QWidget* parent = nullptr);

    int PressedColumn() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_pattern;
    int m_pressed = -1;
};

// The report list of the visitor, left-message and record windows. Every row is painted by the list
// itself: alternating row colours, the focused (current) row in its own colour, centred cell texts
// cut with an ellipsis, and a colour and underline chosen by the exact text of the cell (links, states).
// Rows are 25 pixels high; cells are not editable; Qt's selection look never shows. Cell tips tell
// what a click does; the cursor is a hand over the columns after 7.
//
// Usage: setColumnCount, setHorizontalHeaderLabels, SetItemText(row, column, text); clear
// m_bCellTips to switch the tips off.
class CListCtrlEdit : public QTableWidget {
    Q_OBJECT
public:
    explicit CListCtrlEdit(QWidget* parent = nullptr);

    // The text of a cell ("" when it has none) and setting it (the cell is made when missing).
    QString GetItemText(int row, int column) const;
    void SetItemText(int row, int column, const QString& text);

    // What the tip shows at a point of the viewport: "" when no tip shows.
    QString CellTipText(const QPoint& viewportPos) const;

    CHeaderCtrlEx* Header() const { return m_header; }

    // Cell tips on (1, the default) or off (0).
    int m_bCellTips = 1;

    // Look of a cell by its text.
    struct CellLook {
        bool link = false;     // underlined "宋体" 12
        bool ownColor = false; // false: the list's text colour
        uint32_t colorRef = 0;
    };
    static CellLook LookOfText(const QString& text);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    CHeaderCtrlEx* m_header;
};

} // namespace velmora
