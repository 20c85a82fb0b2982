/*
 * Shows the visitors the owner hands in and, for the chosen one, its conversation one page at a
 * time. SetListNode keeps a map keyed by visitor id, and RefreshList rebuilds the table from it.
 * Each row's first cell carries the id, which ShowVisitorOfRow and OnBtnDelete read back out.
 * Choosing a row opens the store's pager for that id, and the pager bar's requests move the
 * store's page; each move clears the chat view, which fills again as the owner passes rows to
 * OnChatRow. m_visitorLabel is set when a visitor is chosen and heads that visitor's lines, so it
 * must be set before their rows arrive.
 */
#include "windows/DlgRecordEx.h"

#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/PagingDialog.h"
#include "controls/Resources.h"
#include "controls/SaveTextDialog.h"
#include "controls/SkinButton.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"
#include "windows/ChatPieces.h"
#include "windows/PagePaint.h"

#include <QPainter>

namespace velmora {

namespace {

// Title of this page's message boxes.
const QString kHint = QStringLiteral("Velmora提示");

QString NoteOrId(const tgListCtrlNode& node) {
    // A visitor with an empty note is shown under its id.
    return node.note.isEmpty() ? node.vid : node.note;
}

QString RowText(const tgListCtrlNode& node) {
    // For id A12 with note Bob this gives A12(Bob); with no note it gives A12(A12). VisitorIdOfRow
    // reads the id back from this text.
    return QStringLiteral("%1(%2)").arg(node.vid, NoteOrId(node));
}

// The visitor id of a row: its column-0 text before the first '('; none without '('.
QString VisitorIdOfRow(const QString& text) {
    const qsizetype open = text.indexOf(u'(');
    return open < 0 ? QString() : text.left(open);
}

} // namespace

CDlgRecordEx::CDlgRecordEx(HaccessCtr* store, CStoreBacklog* backlog, QWidget* parent)
    : QWidget(parent), m_store(store), m_backlog(backlog), m_banner(BannerPictures::Load(GetCurrentDir())),
      m_list(new CListCtrlEdit(this)), m_chatView(new CZkrRichEdit(this)), m_pager(new CPagingDialog(this)),
      m_export(new CxSkinButton(this)), m_delete(new CxSkinButton(this)), m_refresh(new CxSkinButton(this)) {
    // The paint event fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_chatView->Create(QRect(), this);
    m_chatView->show();
    // The chat view only shows stored lines.
    m_chatView->m_bReadOnly = true;
    m_chatView->SetBackgroundColor(0x00FDFAF2);

    m_export->LoadSkinBitmaps(187, 188, 188, 0, 155, 0);
    m_delete->LoadSkinBitmaps(185, 186, 186, 0, 155, 0);
    m_refresh->LoadSkinBitmaps(202, 203, 203, 0, 155, 0);
    connect(m_export, &QPushButton::clicked, this, &CDlgRecordEx::OnBtnExport);
    connect(m_delete, &QPushButton::clicked, this, &CDlgRecordEx::OnBtnDelete);
    connect(m_refresh, &QPushButton::clicked, this, &CDlgRecordEx::OnBtnRefresh);

    m_pager->show();
    connect(m_pager, &CPagingDialog::PageRequest, this, &CDlgRecordEx::OnPageRequest);

    m_list->setIconSize(QSize(16, 16));
    m_list->setColumnCount(3);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("访客ID(备注)"), QStringLiteral("最后对话时间"), QStringLiteral("信息条数")});
    const int widths[] = {200, 300, 400};
    for (int c = 0; c < 3; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->m_bCellTips = 0;
    // Only the row is passed on, so a click on any column picks the same visitor.
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { OnClickList(row); });
}

CxSkinButton* CDlgRecordEx::Button(int id) const {
    switch (id) {
    case IdExport:
        return m_export;
    case IdDelete:
        return m_delete;
    case IdRefresh:
        return m_refresh;
    default:
        return nullptr;
    }
}

bool CDlgRecordEx::SetListNode(const tgListCtrlNode& node) {
    const auto found = m_nodes.find(node.vid);
    if (found == m_nodes.end()) {
        // The visitor id is the key, so a second node with the same id merges into the first.
        m_nodes.emplace(node.vid, node);
        return true;
    }
    found->second.count = node.count;
    found->second.lastChatTime = node.lastChatTime;
    found->second.note = node.note;
    return false;
}

void CDlgRecordEx::RefreshList() {
    m_list->setRowCount(0);
    const QIcon icon = LoadIconResource(218);
    // Each row goes in at the top: the list shows the ids in descending order.
    for (const auto& [vid, node] : m_nodes) {
        // For ids a, b, c the rows end as c, b, a, so row 0 holds the last id of the map.
        m_list->insertRow(0);
        m_list->SetItemText(0, 0, RowText(node));
        // The cell may not exist, so the icon is set only on one that does.
        if (QTableWidgetItem* cell = m_list->item(0, 0))
            cell->setIcon(icon);
        m_list->SetItemText(0, 1, node.lastChatTime);
        m_list->SetItemText(0, 2, QString::number(node.count));
    }
}

void CDlgRecordEx::SelectFirstVisitor() {
    // Row 0 holds the greatest id, and a visitor already chosen is kept.
    if (m_currentVid.isEmpty() && m_list->rowCount() > 0)
        ShowVisitorOfRow(m_list->GetItemText(0, 0));
}

void CDlgRecordEx::OnClickList(int item) {
    // An index outside the rows leaves the current visitor as it is.
    if (item < 0 || item >= m_list->rowCount())
        return;
    ShowVisitorOfRow(m_list->GetItemText(item, 0));
}

void CDlgRecordEx::ShowVisitorOfRow(const QString& rowText) {
    const QString vid = VisitorIdOfRow(rowText);
    const auto found = m_nodes.find(vid);
    // An id not in the map leaves m_visitorLabel as it was.
    if (found != m_nodes.end())
        m_visitorLabel = NoteOrId(found->second);
    m_chatView->clear();
    m_currentVid = vid;
    m_store->OpenChatPager(vid);
    // The count is read after OpenChatPager has prepared the pager for this id.
    const int pages = m_store->GetChatPageCount(vid);
    m_pager->SetPageCount(pages);
    // With more than one page the bar moves to the last one; with one page or none, no move is
    // asked for here.
    if (pages > 1)
        m_pager->OnBtnLast();
}

void CDlgRecordEx::OnChatRow(const VisitorRecord& row) {
    ShowChatLine(row.vid, row.theText, row.theDate, row.theTime, row.theType);
}

void CDlgRecordEx::ShowChatLine(const QString& vid, const QString& text, const QString& date,
                                const QString& time, int kind) {
    ChatPieces pieces;
    switch (kind) {
    case CHAT_LINE_SYSTEM:
        pieces = {{QStringLiteral("(系统消息  %1 %2 %3)").arg(vid, date, time), kSystemLineColor},
                  {QStringLiteral(" "), kSystemLineColor},
                  {text, kSystemLineColor}};
        break;
    case CHAT_LINE_VISITOR:
        // Visitor lines are headed with m_visitorLabel, and agent lines with the session nickname
        // as it is now, so a renamed agent shows the new name on old lines too.
        pieces = {{QStringLiteral("访客[%1]  (%2 %3)").arg(m_visitorLabel, date, time), kVisitorHeaderColor},
                  {QStringLiteral("\r  "), kSystemLineColor},
                  {text, kLineTextColor}};
        break;
    case CHAT_LINE_AGENT:
        pieces = {{QStringLiteral("客服[%1]  (%2 %3)").arg(Session().Text(SessionText::Nickname), date, time),
                   kAgentHeaderColor},
                  {QStringLiteral("\r  "), kSystemLineColor},
                  {text, kLineTextColor}};
        break;
    default:
        // An unknown kind appends nothing, not even the line break.
        return;
    }
    // Every line ends with a break, so the next line starts on its own row.
    pieces.push_back({QStringLiteral("\r"), kSystemLineColor});
    AppendPieces(m_chatView, pieces);
}

void CDlgRecordEx::OnPageRequest(int page, int kind) {
    // Kinds outside GoToPage to LastPage are ignored and leave the view unchanged.
    if (kind < CPagingDialog::GoToPage || kind > CPagingDialog::LastPage)
        return;
    // The view is cleared before the store moves, because the new page's rows are appended to it.
    m_chatView->clear();
    switch (kind) {
    case CPagingDialog::GoToPage:
        // page is read only for GoToPage.
        m_store->GotoPage(page);
        break;
    case CPagingDialog::FirstPage:
        m_store->FirstPage();
        break;
    case CPagingDialog::PreviousPage:
        m_store->PrevPage();
        break;
    case CPagingDialog::NextPage:
        m_store->NextPage();
        break;
    case CPagingDialog::LastPage:
        m_store->LastPage();
        break;
    }
}

void CDlgRecordEx::OnBtnExport() {
    if (m_currentVid.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请选择一个访客."));
        return;
    }
    const QString text = m_store->ExportChatText(m_currentVid);
    // An empty export is reported as an error, whatever its cause.
    if (text.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("sorry, 导出错误"));
        return;
    }
    SaveUnicodeTextAs(text, this);
}

void CDlgRecordEx::OnBtnDelete() {
    if (m_currentVid.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请选中要删除的访客。"), kHint);
        return;
    }
    const auto found = m_nodes.find(m_currentVid);
    // If the map no longer holds the current id, the delete ends without a message.
    if (found == m_nodes.end())
        return;
    const QString question =
        QStringLiteral("你确定要删除访客[%1]的对话记录吗？").arg(NoteOrId(found->second));
    if (ShowMessageBox(this, question, kHint, MbOkCancel) != IdOk)
        return;
    const bool deleted =
        m_backlog ? m_backlog->DeleteChatLines(m_currentVid) : m_store->DeleteChatLines(m_currentVid) != 0;
    if (!deleted) {
        // The conversation is still there: its row stays, and the agent may try again.
        ShowMessageBox(this, QString::fromUtf16(kStoreDeleteFailedText), kHint);
        return;
    }
    // The row is found by its visitor id: its note may have changed since the list was built.
    for (int r = 0; r < m_list->rowCount(); ++r) {
        if (VisitorIdOfRow(m_list->GetItemText(r, 0)) == m_currentVid) {
            m_list->removeRow(r);
            break;
        }
    }
    // found is still valid, because removing the table row did not touch the map.
    m_nodes.erase(found);
    m_chatView->clear();
    m_currentVid.clear();
    // No visitor is current: no row may look chosen (the list moved its current row onto a neighbour).
    m_list->clearSelection();
    m_list->setCurrentIndex(QModelIndex());
    // The visitors are reloaded from the store, but the table itself is not rebuilt here.
    m_store->LoadVisitorList();
}

void CDlgRecordEx::OnBtnRefresh() {
    m_store->LoadVisitorList();
    // SetListNode only adds or updates, so the rebuilt table holds every visitor the page was
    // given, less those deleted here.
    RefreshList();
}

void CDlgRecordEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The rectangle reaches one pixel past each edge, so no border is left unpainted, as the
    // opaque paint attribute needs.
    DrawFilledRectangle(painter, -1, -1, width() + 1, height() + 1, 0x00FCF4E3);
    PaintBanner(painter, width(), m_banner);
}

void CDlgRecordEx::resizeEvent(QResizeEvent*) {
    const int cx = width();
    const int cy = height();
    // The height is split 2:3 between list and chat. For cy 500, d is 200 and e is 300: the list
    // spans y 32 to 200, the chat y 205 to 476, and the pager y 476 to 500.
    const int d = (2 * cy) / 5;
    const int e = (3 * cy) / 5;
    m_list->setGeometry(0, 32, cx, d - 32);
    m_chatView->setGeometry(0, d + 5, cx, e - 29);
    m_pager->setGeometry(cx - 200, cy - 24, 165, 24);
    // The three buttons sit in the 32-pixel strip above the list.
    m_export->setGeometry(17, 5, 52, 22);
    m_delete->setGeometry(70, 5, 52, 22);
    m_refresh->setGeometry(128, 5, 52, 22);
}

} // namespace velmora
