/*
 * A list page of left messages under a painted banner: one row per message, plus a badge count of
 * unhandled ones announced through BadgeCountChanged. AddRow accepts rows from any thread and
 * inserts them on the UI thread. ClearRows resets the list, the row counter and the badge before a
 * reload. A double click reads the row's cells back into a record and opens a handling form over
 * it. The form's handled signal goes to MarkRowHandled, which relabels the row and lowers the
 * badge.
 */
#include "windows/DlgLeaveMsg.h"

#include "controls/ListCtrlEdit.h"
#include "controls/UiThread.h"
#include "platform/Paths.h"
#include "windows/DlgLeaveMsgPopDlg.h"
#include "windows/PagePaint.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>

namespace velmora {

namespace {

const QString kUnhandled = QStringLiteral("没处理");
const QString kHandled = QStringLiteral("已处理");

// The message id of a row as wcstoul reads it: leading blanks, then decimal digits; none gives 0.
int MessageIdOf(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    quint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<quint64>(value * 10 + (text[i].unicode() - u'0'), 0xFFFFFFFFull);
    return static_cast<int>(static_cast<quint32>(value));
}

} // namespace

CDlgLeaveMsg::CDlgLeaveMsg(CDbOperator* db, QWidget* parent)
    : QWidget(parent), m_db(db), m_banner(BannerPictures::Load(GetCurrentDir())),
      m_list(new CListCtrlEdit(this)) {
    // Opaque painting requires the widget to paint every pixel, which the full-size fill in
    // paintEvent does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_list->setObjectName(QStringLiteral("list%1").arg(kListId));
    // The titles follow the order of the Column enum, which every cell read and write relies on.
    const struct {
        const char16_t* title;
        int width;
    } columns[] = {{u"编号", 50},  {u"访客姓名", 100}, {u"标题", 100},     {u"内容", 200}, {u"电子邮箱", 100},
                   {u"电话", 100}, {u"留言时间", 120}, {u"处理结果", 100}, {u"操作", 100}};
    m_list->setColumnCount(static_cast<int>(std::size(columns)));
    QStringList titles;
    for (const auto& c : columns)
        titles << QString::fromUtf16(c.title);
    m_list->setHorizontalHeaderLabels(titles);
    for (int i = 0; i < m_list->columnCount(); ++i) {
        m_list->setColumnWidth(i, columns[i].width);
        if (QTableWidgetItem* heading = m_list->horizontalHeaderItem(i))
            heading->setTextAlignment(Qt::AlignCenter);
    }
    m_list->m_bCellTips = 0;
    // Only the row reaches OnDblClkList; the column clicked does not matter.
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnDblClkList(row); });
}

void CDlgLeaveMsg::AddRow(const stLeaveMsg& row) {
    if (IsUiThread()) {
        InsertRow(row);
        return;
    }
    // The row is captured by value, so the caller's copy may be gone before the UI thread inserts
    // it.
    RunOnUiThread(this, [this, row] { InsertRow(row); });
}

void CDlgLeaveMsg::InsertRow(const stLeaveMsg& row) {
    // The counter counts the rows added since the last load: the new row goes after them (a position
    // past the rows the list holds, as after a foreign change, becomes the end).
    ++m_rowCounter;
    // After ClearRows the first row gets counter 1 and position min(1, 0) = 0, the second min(2,
    // 1) = 1, so rows are appended in arrival order.
    const int position = std::min(m_rowCounter, m_list->rowCount());
    m_list->insertRow(position);
    // Cell texts in Column order; status 1 reads as unhandled and any other value as handled.
    const QString texts[] = {QString::number(row.id),
                             row.name,
                             row.theme,
                             row.content,
                             row.email,
                             row.phone,
                             row.time,
                             row.statu == 1 ? kUnhandled : kHandled,
                             QStringLiteral("双击查看")};
    for (int c = 0; c < static_cast<int>(std::size(texts)); ++c)
        m_list->SetItemText(position, c, texts[c]);
    // Only unhandled rows raise the badge.
    if (row.statu == 1)
        SetBadgeCount(m_badgeCount + 1);
}

void CDlgLeaveMsg::ClearRows() {
    m_list->setRowCount(0);
    m_rowCounter = 0;
    SetBadgeCount(0);
}

bool CDlgLeaveMsg::MarkRowHandled(int messageId) {
    const QString id = QString::number(messageId);
    for (int r = 0; r < m_list->rowCount(); ++r) {
        // Matches the id cell by its exact decimal text, so only the first row with that id is
        // changed.
        if (m_list->GetItemText(r, ColId) != id)
            continue;
        const bool wasUnhandled = m_list->GetItemText(r, ColResult) == kUnhandled;
        m_list->SetItemText(r, ColResult, kHandled);
        // Two forms of one message lower the count once, and it never goes below 0.
        if (wasUnhandled && m_badgeCount > 0)
            SetBadgeCount(m_badgeCount - 1);
        return wasUnhandled;
    }
    return false;
}

void CDlgLeaveMsg::SetBadgeCount(int count) {
    m_badgeCount = count;
    emit BadgeCountChanged(count);
}

CDlgLeaveMsgPopDlg* CDlgLeaveMsg::OnDblClkList(int item) {
    // Rejects -1 and indices of rows that no longer exist; the caller then gets null.
    if (item < 0 || item >= m_list->rowCount())
        return nullptr;
    LeaveMsgFormRecord record;
    record.name = m_list->GetItemText(item, ColName);
    record.title = m_list->GetItemText(item, ColTheme);
    record.content = m_list->GetItemText(item, ColContent);
    record.email = m_list->GetItemText(item, ColEmail);
    record.phone = m_list->GetItemText(item, ColPhone);
    record.time = m_list->GetItemText(item, ColTime);
    record.result = m_list->GetItemText(item, ColResult);
    // The id cell is parsed back into a number, which the form uses for its database updates.
    record.id = MessageIdOf(m_list->GetItemText(item, ColId));

    auto* form = new CDlgLeaveMsgPopDlg(m_db, this);
    // The form deletes itself when closed, which also ends this connection.
    connect(form, &CDlgLeaveMsgPopDlg::LeaveMessageHandled, this, &CDlgLeaveMsg::MarkRowHandled);
    form->FillForm(record);
    // Centres the form on the top-level window rather than on this page.
    const QRect area = window()->geometry();
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    form->show();
    return form;
}

void CDlgLeaveMsg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawFilledRectangle(painter, -1, -1, width(), height(), 0x00F8EEDB);
    PaintBanner(painter, width(), m_banner);
}

void CDlgLeaveMsg::resizeEvent(QResizeEvent*) {
    // The list fills everything below the banner strip.
    m_list->setGeometry(0, kBannerHeight, width(), height() - kBannerHeight);
}

} // namespace velmora
