/*
 * Shows rows in a table with alternating fills, a highlighted current row, per-text colours and
 * links, and a header painted over a pattern bitmap. RowDelegate paints every cell and takes its
 * colour and font from LookOfText. CHeaderCtrlEx remembers which heading was pressed, from press
 * to release, so it can paint that heading in the pressed colour. CListCtrlEdit installs both,
 * keeps rows at a fixed 25 pixels, answers tool-tip events with CellTipText and shows a hand
 * cursor past column 7. currentChanged repaints the old and new rows, because the delegate colours
 * whole rows.
 */
#include "controls/ListCtrlEdit.h"

#include "controls/Fonts.h"
#include "controls/Resources.h"
#include "controls/WinColor.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace velmora {

namespace {

// Colours are in the same 0x00BBGGRR form that the other colour fields pass to ColorFromColorRef.
constexpr uint32_t kEvenRow = 0x00FFFFFF;
constexpr uint32_t kOddRow = 0x00E5FEF0;
constexpr uint32_t kFocusedRow = 0x0080E1BF;
constexpr uint32_t kLinkColor = 0x00FF0000;
constexpr uint32_t kPendingColor = 0x000000FF;
constexpr uint32_t kClosedColor = 0x00B2B2B0;
constexpr uint32_t kHeaderBackground = 0x00C0C0C0;
constexpr uint32_t kPressedHeader = 0x00F0DBB4;
constexpr int kRowHeight = 25;

class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CListCtrlEdit* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        // Only the row is compared, so every cell of the current row gets the focus colour, not
        // just the current cell.
        const bool focused = m_list->currentIndex().isValid() && m_list->currentIndex().row() == index.row();
        // Row 0 is white, row 1 gets kOddRow, and so on alternately.
        const uint32_t fill = focused ? kFocusedRow : (index.row() % 2 == 0 ? kEvenRow : kOddRow);
        painter->fillRect(option.rect, ColorFromColorRef(fill));

        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect area = option.rect.adjusted(2, 1, -1, -1);
        const CListCtrlEdit::CellLook look = CListCtrlEdit::LookOfText(text);
        QFont font = m_list->font();
        // Link-looking text is drawn in 12-pixel underlined 宋体 at the default weight (0).
        if (look.link)
            font = MakeFont(QStringLiteral("宋体"), 12, 0, true);
        painter->setFont(font);
        painter->setPen(look.ownColor ? ColorFromColorRef(look.colorRef)
                                      : m_list->palette().color(QPalette::Text));
        // Text wider than the inset area is cut with a trailing ellipsis and then centred.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
        painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    CListCtrlEdit* m_list;
};

} // namespace

CHeaderCtrlEx::CHeaderCtrlEx(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_pattern(LoadBitmapResource(253)) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void CHeaderCtrlEx::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // If bitmap resource 253 did not load, the headings fall back to plain grey.
    const QBrush pattern =
        m_pattern.isNull() ? QBrush(ColorFromColorRef(kHeaderBackground)) : QBrush(m_pattern);
    // The whole viewport is filled grey first. The one-pixel gap each heading leaves on its left
    // shows this grey as a separator.
    painter.fillRect(viewport()->rect(), ColorFromColorRef(kHeaderBackground));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    int lastRight = 0;
    // Sections are walked in visual order, so moved sections paint where they appear. lastRight
    // ends as the right edge of the last visible heading.
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
        lastRight = item.x() + item.width();
        item.setLeft(item.left() + 1);
        painter.fillRect(item, logical == m_pressed ? QBrush(ColorFromColorRef(kPressedHeader)) : pattern);
        const QRect textRect = item.adjusted(5, 3, 0, 0);
        const QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    // The strip to the right of the last heading.
    const QRect rest(lastRight + 3, -3, viewport()->width() - lastRight - 3, viewport()->height() + 3);
    // For example, with a 500-pixel viewport and lastRight 480, the rest starts at 483 and is 17
    // wide. With lastRight 498 it would be -1 wide and is skipped.
    if (rest.width() > 0)
        painter.fillRect(rest, pattern);
}

void CHeaderCtrlEx::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        const int left = sectionViewportPosition(logical);
        const int right = left + sectionSize(logical);
        // A press counts only from 7 pixels inside a heading's left edge to 5 pixels before its
        // right edge. For a section spanning 0..100, x 7..94 marks it, and presses nearer the
        // edges mark nothing.
        if (!isSectionHidden(logical) && p.x() >= left + 7 && p.x() < right - 5 && p.y() >= 0 &&
            p.y() < height()) {
            m_pressed = logical;
            break;
        }
    }
    // The base handler still gets the press, and the viewport update repaints the pressed colour.
    QHeaderView::mousePressEvent(event);
    viewport()->update();
}

void CHeaderCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    // A release anywhere clears the pressed heading.
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
    viewport()->update();
}

CListCtrlEdit::CListCtrlEdit(QWidget* parent) : QTableWidget(parent), m_header(new CHeaderCtrlEx(this)) {
    setHorizontalHeader(m_header);
    setItemDelegate(new RowDelegate(this));
    verticalHeader()->hide();
    // Row height stays at 25 pixels. The minimum is set to the same value so the header's minimum
    // cannot hold rows taller.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    // Cells cannot be edited through the view; their text changes only through SetItemText.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    // Tracking on the viewport delivers mouse moves with no button held, so the cursor is updated
    // as the mouse passes over the cells.
    viewport()->setMouseTracking(true);
}

QString CListCtrlEdit::GetItemText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    // A cell that was never set reads as an empty string.
    return cell != nullptr ? cell->text() : QString();
}

void CListCtrlEdit::SetItemText(int row, int column, const QString& text) {
    // Out-of-range positions are ignored, so the rows and columns must exist before their text is
    // set.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return;
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        // New cells are enabled and selectable but carry no editable flag.
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, cell);
    }
    cell->setText(text);
}

CListCtrlEdit::CellLook CListCtrlEdit::LookOfText(const QString& text) {
    if (text.startsWith(QLatin1String("http://")) || text == QStringLiteral("邀请") ||
        text == QStringLiteral("强制") || text == QStringLiteral("双击查看"))
        return {true, true, kLinkColor};
    if (text == QStringLiteral("邀请访客 | 主动对话"))
        return {false, true, kLinkColor};
    if (text == QStringLiteral(" 邀请访客 | 主动对话"))
        return {false, true, kClosedColor};
    if (text == QStringLiteral("正在对话") || text == QStringLiteral("主动对话") ||
        text == QStringLiteral("正在邀请") || text == QStringLiteral("未处理"))
        return {false, true, kPendingColor};
    if (text == QStringLiteral("对话结束") || text == QStringLiteral("当前离线") ||
        text == QStringLiteral("拒绝邀请") || text == QStringLiteral("已处理"))
        return {false, true, kClosedColor};
    // Any other text is drawn normally in the palette's text colour.
    return {};
}

QString CListCtrlEdit::CellTipText(const QPoint& viewportPos) const {
    const int row = rowAt(viewportPos.y());
    // No tip is shown over empty space, when m_bCellTips is 0, or for a row whose first column is
    // empty.
    if (row < 0 || m_bCellTips == 0 || GetItemText(row, 0).isEmpty())
        return QString();
    // isValid rejects the empty rectangles of hidden or scrolled-away cells.
    auto contains = [&](const QRect& r) { return r.isValid() && r.contains(viewportPos); };
    if (columnCount() > 7 && contains(visualRect(model()->index(row, 7))))
        return QStringLiteral("点击打开网页");
    if (columnCount() > 8) {
        const QRect cell = visualRect(model()->index(row, 8));
        // The left part gets the extra pixel of an odd width. For example, x 100 and width 61 give
        // a split at 131, so the left part is 31 pixels and the right part 30.
        const int split = cell.x() + cell.width() - cell.width() / 2;
        if (contains(QRect(cell.x(), cell.y(), split - cell.x(), cell.height())))
            return QStringLiteral("点击邀请");
        if (contains(QRect(split, cell.y(), cell.x() + cell.width() - split, cell.height())))
            return QStringLiteral("点击强制对话");
    }
    // Any other spot in a filled row gets this tip.
    return QStringLiteral("双击添加备注");
}

bool CListCtrlEdit::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = CellTipText(help->pos());
        const int row = rowAt(help->pos().y());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(),
                               QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
        // The event is consumed even with no tip, so the table's own item tips never appear.
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

void CListCtrlEdit::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Columns 8 and beyond get the hand cursor; other cells and empty space get the default
    // cursor.
    if (index.isValid() && index.column() > 7)
        viewport()->setCursor(LoadCursorResource(kHandCursorId));
    else
        viewport()->unsetCursor();
    QTableWidget::mouseMoveEvent(event);
}

void CListCtrlEdit::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableWidget::currentChanged(current, previous);
    // The focus colour covers the whole row.
    for (const QModelIndex& index : {current, previous})
        if (index.isValid())
            viewport()->update(
                QRect(0, rowViewportPosition(index.row()), viewport()->width(), rowHeight(index.row())));
}

} // namespace velmora
