/*
 * Runs the visitor profile page. The constructor builds a visitor list, six profile edits, a
 * read-only chat view with a pager and a hidden track table. Selecting a visitor loads the profile
 * from the store into member strings and the edits, opens the store's chat pager and asks for the
 * track; the store's rows come back through the owner into OnChatRow and AddTrackRow. The member
 * strings hold the form's last read values: WriteForm and ReadForm move data between them and the
 * edits, and OnBtnSave compares snapshots taken before and after reading to detect edits. Two mode
 * buttons switch between the chat view with its pager and the track table.
 */
#include "windows/DlgVisitor.h"

#include "app/Session.h"
#include "controls/EditLimit.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/PagingDialog.h"
#include "controls/Resources.h"
#include "controls/SaveTextDialog.h"
#include "controls/SkinButton.h"
#include "controls/UrlOpener.h"
#include "controls/WinGeometry.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "platform/Paths.h"
#include "windows/ChatPieces.h"
#include "windows/PagePaint.h"

#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>

namespace velmora {

namespace {

const QString kHint = QStringLiteral("Velmora提示");

// The edits 1027 to 1032: label, typing limit, digits only.
struct EditSpec {
    const char16_t* label;
    int limit;
    bool digitsOnly;
};
// The order matches the member strings used by WriteForm and ReadForm (name, address, telephone,
// mobile, e-mail, note) and Edit(), which indexes by id minus IdName; only the two phone fields
// are digits-only.
constexpr EditSpec kEdits[] = {{u"访客名称：", 50, false}, {u"访客地址：", 50, false},
                               {u"访客电话：", 13, true},  {u"访客手机：", 11, true},
                               {u"访客邮箱：", 40, false}, {u"访客备注：", 100, false}};

} // namespace

CDlgVisitor::CDlgVisitor(HaccessCtr* store, CDbOperator* db, QWidget* parent)
    : QWidget(parent), m_store(store), m_db(db), m_banner(BannerPictures::Load(GetCurrentDir())),
      m_background(JoinPath(GetCurrentDir(), QStringLiteral("res/info_bk.bmp"))) {
    // paintEvent fills the whole area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_chatView = new CZkrRichEdit(this);
    m_chatView->Create(QRect(), this);
    // Read-only: lines reach the view only through AppendPieces.
    m_chatView->m_bReadOnly = true;
    m_chatView->show();

    m_pager = new CPagingDialog(this);
    m_pager->m_crBackground = 0x00F8EEDB;
    m_pager->show();
    // Each pager click arrives as a page and a kind, handled by OnPageRequest.
    connect(m_pager, &CPagingDialog::PageRequest, this, &CDlgVisitor::OnPageRequest);

    m_picture = new QLabel(this);
    m_picture->setPixmap(LoadBitmapResource(251));
    m_title = new QLabel(QStringLiteral("访客资料"), this);
    m_title->setFont(MakeFont(QStringLiteral("宋体"), 14, 700));

    // The visitor id lives in a hidden static, with its hidden label.
    m_vidStatic = new QLabel(this);
    m_vidStatic->hide();
    // Labels and edits are created in kEdits order, so index i ties together a label, an edit and
    // its limit.
    for (int i = 0; i < 6; ++i) {
        m_labels[i] = new QLabel(QString::fromUtf16(kEdits[i].label), this);
        m_labels[i]->setTextFormat(Qt::PlainText);
        m_edits[i] = new QLineEdit(this);
        LimitTyping(m_edits[i], kEdits[i].limit, kEdits[i].digitsOnly);
    }

    m_save = new CxSkinButton(QStringLiteral("修改"), this);
    m_save->LoadSkinBitmaps(144, 145, 145, 0, 134, 0);
    m_exportInfo = new CxSkinButton(QStringLiteral("导出资料"), this);
    m_exportInfo->LoadSkinBitmaps(189, 190, 190, 0, 207, 0);
    m_exportChat = new CxSkinButton(QStringLiteral("导出记录"), this);
    m_exportChat->LoadSkinBitmaps(191, 192, 192, 0, 207, 0);
    m_chatMode = new CxSkinButton(QStringLiteral("对话记录"), this);
    m_trackMode = new CxSkinButton(QStringLiteral("浏览轨迹"), this);
    for (CxSkinButton* mode : {m_chatMode, m_trackMode}) {
        mode->LoadSkinBitmaps(216, 216, 216, 217, 0, 2);
        mode->SetTextColor(0x00FFFFFF);
        mode->SetDisabledTextColor(0x00000000);
    }
    m_chatMode->setEnabled(false); // the page starts in conversation mode
    connect(m_save, &QPushButton::clicked, this, &CDlgVisitor::OnBtnSave);
    connect(m_exportInfo, &QPushButton::clicked, this, &CDlgVisitor::OnBtnExportInfo);
    connect(m_exportChat, &QPushButton::clicked, this, &CDlgVisitor::OnBtnExportChat);
    connect(m_chatMode, &QPushButton::clicked, this, &CDlgVisitor::OnBtnChatMode);
    connect(m_trackMode, &QPushButton::clicked, this, &CDlgVisitor::OnBtnTrackMode);

    m_trackList = new QTableWidget(this);
    m_trackList->hide();
    m_trackList->setColumnCount(4);
    m_trackList->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("进入时间"),
                                            QStringLiteral("页面标题"), QStringLiteral("页面地址")});
    const int widths[] = {100, 100, 200, 300};
    for (int c = 0; c < 4; ++c)
        m_trackList->setColumnWidth(c, widths[c]);
    m_trackList->verticalHeader()->hide();
    m_trackList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_trackList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_trackList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A left click opens the menu at the cursor. The right-click handler maps the viewport point
    // to the screen and finds the row under it, which is -1 over empty space.
    connect(m_trackList, &QTableWidget::cellClicked, this,
            [this](int row, int) { OnClickTrackList(row, QCursor::pos()); });
    connect(m_trackList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        OnClickTrackList(m_trackList->rowAt(at.y()), m_trackList->viewport()->mapToGlobal(at));
    });
    m_trackMenu = new QMenu(this);
    QAction* open = m_trackMenu->addAction(QStringLiteral("打开页面"));
    open->setData(kOpenPageCommand);
    connect(open, &QAction::triggered, this, &CDlgVisitor::OnOpenPage);

    for (int id : {257, 256, 254, 255, 257})
        m_rowImages.AddIcon(QStringLiteral(":/icon/%1_16.png").arg(id));
    m_visitorList = std::make_unique<CHGroupCtrl>();
    m_visitorList->Create(this, RectFromLTRB(10, 10, 110, 110),
                          CHWnd::kStyleChild | CHWnd::kStyleVisible | CHWnd::kStyleClipChildren, QString(),
                          0);
    m_visitorList->SetRowIcons(&m_rowImages);
    // A click on a visitor row reaches OnSelectVisitor with its notice.
    connect(m_visitorList.get(), &CHGroupCtrl::GroupClicked, this,
            [this](const GroupNotice& notice) { OnSelectVisitor(&notice); });
}

QLineEdit* CDlgVisitor::Edit(int id) const {
    // Example: IdEmail 1031 gives index 4, the e-mail edit; IdVid 1026 gives -1 and so null,
    // because the id is shown by a label, not an edit.
    const int i = id - IdName;
    return i >= 0 && i < 6 ? m_edits[i] : nullptr;
}

CxSkinButton* CDlgVisitor::Button(int id) const {
    switch (id) {
    case IdSave:
        return m_save;
    case IdExportChat:
        return m_exportChat;
    case IdExportInfo:
        return m_exportInfo;
    case IdTrackMode:
        return m_trackMode;
    case IdChatMode:
        return m_chatMode;
    default:
        return nullptr;
    }
}

void CDlgVisitor::AddVisitor(const VisitorRecord& record) {
    // An id already listed is skipped, so adding it again keeps one row with its first name;
    // OnBtnSave removes the row before re-adding it to rename it.
    if (m_visitorList->FindGroup(record.vid) != nullptr)
        return;
    m_visitorList->AddGroup(record.vid, record.name, 4);
    m_visitorList->RefreshGroups();
}

void CDlgVisitor::RemoveVisitor(const QString& vid) {
    m_visitorList->RemoveGroup(vid);
}

void CDlgVisitor::AddTrackRow(const VisitorRecord& record) {
    const int row = m_trackList->rowCount();
    m_trackList->insertRow(row);
    // Cells follow the header order (date, time, title, address), and rows are appended at the
    // end.
    const QString texts[] = {record.theDate, record.theTime, record.title, record.url};
    for (int c = 0; c < 4; ++c) {
        auto* cell = new QTableWidgetItem(texts[c]);
        cell->setTextAlignment(Qt::AlignCenter);
        m_trackList->setItem(row, c, cell);
    }
}

void CDlgVisitor::OnChatRow(const VisitorRecord& record) {
    ShowChatLine(record);
}

void CDlgVisitor::ShowChatLine(const VisitorRecord& row) {
    ChatPieces pieces;
    // Types other than the three chat kinds add nothing to the view.
    switch (row.theType) {
    case CHAT_LINE_SYSTEM: {
        // A system line names the visitor by name, or by id when the name is empty.
        const QString who = row.name.isEmpty() ? row.vid : row.name;
        pieces = {
            {QStringLiteral("(系统消息  %1 %2 %3)").arg(who, row.theDate, row.theTime), kSystemLineColor},
            {QStringLiteral(" "), kSystemLineColor}};
        break;
    }
    case CHAT_LINE_VISITOR:
        // The visitor header uses the form's name member, so it shows the name last loaded into or
        // read from the form.
        pieces = {
            {QStringLiteral("(访客%1  %2 %3)").arg(m_name, row.theDate, row.theTime), kVisitorHeaderColor},
            {QStringLiteral("\r  "), kSystemLineColor}};
        break;
    case CHAT_LINE_AGENT:
        pieces = {{QStringLiteral("(客服 %1  %2 %3)")
                       .arg(Session().Text(SessionText::Nickname), row.theDate, row.theTime),
                   kAgentHeaderColor},
                  {QStringLiteral("\r  "), kSystemLineColor}};
        break;
    default:
        return;
    }
    // Every shown line is its header pieces, then the text, then a line break.
    pieces.push_back({row.theText, kLineTextColor});
    pieces.push_back({QStringLiteral("\r"), kSystemLineColor});
    AppendPieces(m_chatView, pieces);
}

void CDlgVisitor::CopyRecord(const stVisitorInfo& info) {
    m_vid = info.vid;
    m_name = info.name;
    m_address = info.address;
    m_tel = info.tel;      // the telephone edit shows the store's tel column,
    m_mobile = info.phone; // the mobile edit its phone column
    m_email = info.email;
    m_note = info.info;
}

void CDlgVisitor::WriteForm() {
    m_vidStatic->setText(m_vid);
    // WriteForm and ReadForm use the kEdits order, so index i pairs each edit with its member.
    const QString* values[] = {&m_name, &m_address, &m_tel, &m_mobile, &m_email, &m_note};
    for (int i = 0; i < 6; ++i)
        m_edits[i]->setText(*values[i]);
}

void CDlgVisitor::ReadForm() {
    // The id is read from the hidden label rather than from an edit, so the form cannot change it.
    m_vid = m_vidStatic->text();
    QString* values[] = {&m_name, &m_address, &m_tel, &m_mobile, &m_email, &m_note};
    for (int i = 0; i < 6; ++i)
        *values[i] = m_edits[i]->text();
}

int CDlgVisitor::OnSelectVisitor(const GroupNotice* row) {
    if (row == nullptr)
        return 0;
    // Choosing the current visitor again only reloads the profile; the chat view, pager and track
    // keep their state.
    if (row->key == m_currentVid) {
        if (auto info = m_store->GetVisitor(row->key)) {
            CopyRecord(*info);
            WriteForm();
        }
    } else if (!row->key.isEmpty()) {
        // A new visitor clears the track table before the lookup; if the store has no profile, the
        // old form, chat and current id remain.
        m_trackList->setRowCount(0);
        if (auto info = m_store->GetVisitor(row->key)) {
            CopyRecord(*info);
            WriteForm();
            m_chatView->clear();
            // The pager is opened before its page count is read and the last page requested; the
            // chat lines and track rows come back through the owner.
            m_store->OpenChatPager2(info->vid);
            m_currentVid = info->vid;
            m_pager->SetPageCount(m_store->GetChatPageCount(m_currentVid));
            // Whatever the count: the request posted ends the view on the newest lines.
            m_pager->OnBtnLast();
            m_store->LoadTrack(m_currentVid);
        }
    }
    update();
    // The return value is always 0.
    return 0;
}

void CDlgVisitor::OnPageRequest(int page, int kind) {
    // Kinds outside the GoToPage to LastPage range are ignored before the view is cleared, so the
    // current lines stay.
    if (kind < CPagingDialog::GoToPage || kind > CPagingDialog::LastPage)
        return;
    m_chatView->clear();
    switch (kind) {
    case CPagingDialog::GoToPage:
        // Only a direct jump passes a page number and visitor; the other moves act on the pager
        // the store already has open.
        m_store->GotoPage2(page, m_currentVid);
        break;
    case CPagingDialog::FirstPage:
        m_store->FirstPage2();
        break;
    case CPagingDialog::PreviousPage:
        m_store->PrevPage2();
        break;
    case CPagingDialog::NextPage:
        m_store->NextPage2();
        break;
    case CPagingDialog::LastPage:
        m_store->LastPage2();
        break;
    }
}

void CDlgVisitor::OnBtnChatMode() {
    m_chatView->show();
    m_chatMode->setEnabled(false);
    m_trackMode->setEnabled(true);
    m_trackList->hide();
    m_pager->show();
}

void CDlgVisitor::OnBtnTrackMode() {
    // Each switch to track mode clears the table and asks the store again, so rows never pile up
    // from an earlier view.
    m_trackList->setRowCount(0);
    m_chatView->hide();
    m_chatMode->setEnabled(true);
    m_trackMode->setEnabled(false);
    m_trackList->show();
    m_pager->hide();
    m_store->LoadTrack(m_currentVid);
}

void CDlgVisitor::OnClickTrackList(int row, const QPoint& globalPos) {
    if (row < 0)
        return;
    // The row is kept for OnOpenPage, which runs when the menu entry is chosen.
    m_trackRow = row;
    m_trackMenu->popup(globalPos);
}

void CDlgVisitor::OnOpenPage() {
    // Column 3 holds the page address; a row removed meanwhile gives a null cell and nothing
    // opens.
    const QTableWidgetItem* cell = m_trackList->item(m_trackRow, 3);
    // Only a web address is opened (the opener refuses anything but http and https).
    if (cell != nullptr)
        OpenUrl(cell->text());
}

void CDlgVisitor::OnBtnSave() {
    if (Session().online.load() == 0) {
        ShowMessageBox(this, QStringLiteral("Velmora已经下线，操作失败"));
        return;
    }
    // A visitor must have been loaded, since m_vid is set only from a stored profile or the hidden
    // label.
    if (m_vid.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请先选中一个访客"));
        return;
    }
    // Example: if only the name changes, the two snapshots differ at index 1 and the save goes on;
    // identical snapshots stop here.
    const std::array<QString, 7> before = FormValues();
    ReadForm();
    if (FormValues() == before) {
        ShowMessageBox(this, QStringLiteral("您未做任何修改."), kHint);
        return;
    }

    // The stored profile is the base, so fields the form does not show are kept; a missing profile
    // starts from an empty record.
    auto stored = m_store->GetVisitor(m_vid);
    stVisitorInfo record = stored ? *stored : stVisitorInfo{};
    record.vid = m_vid;
    record.name = m_name;
    record.address = m_address;
    record.email = m_email;
    record.phone = m_mobile;
    record.tel = m_tel;
    record.info = m_note;
    record.oldMan = 1;
    // The agent ids are read from the session at save time.
    record.orgUser_id = Session().uid.load();
    record.organ_id = Session().orgId.load();
    // The local profile is stored first: when it is not, nothing else changes (the list, the other
    // windows, the organisation's note), and the form's last values stay the stored ones, so that the
    // agent's edits still count as changes when the save is tried again.
    if (m_store->UpdateVisitor(record) != 1) {
        SetFormValues(before);
        ShowMessageBox(this, QStringLiteral("修改访客资料失败."), kHint);
        return;
    }

    // Removing and re-adding the row is how the list shows the new name, because AddVisitor skips
    // ids already listed.
    RemoveVisitor(m_vid);
    VisitorRecord row;
    row.vid = m_vid;
    row.name = m_name;
    AddVisitor(row);
    // Queued, so listeners run after this method returns, when the list and members already hold
    // the new values.
    QMetaObject::invokeMethod(
        this, [this] { emit VisitorProfileSaved(); }, Qt::QueuedConnection);
    // The organisation note is written after the local save, and its outcome is not reported to
    // the agent.
    SaveRemark(record);
    ShowMessageBox(this, QStringLiteral("修改访客资料成功."), kHint);
}

std::array<QString, 7> CDlgVisitor::FormValues() const {
    return {m_vid, m_name, m_address, m_tel, m_mobile, m_email, m_note};
}

void CDlgVisitor::SetFormValues(const std::array<QString, 7>& values) {
    m_vid = values[0];
    m_name = values[1];
    m_address = values[2];
    m_tel = values[3];
    m_mobile = values[4];
    m_email = values[5];
    m_note = values[6];
}

void CDlgVisitor::SaveRemark(const stVisitorInfo& record) {
    if (m_db == nullptr)
        return;
    const int count = m_db->CountRemarks(record);
    // A count of -1 skips the note; zero inserts and any other count updates.
    if (count == -1)
        return;
    if (count == 0)
        m_db->InsertRemark(record);
    else
        m_db->UpdateRemark(record);
}

QString CDlgVisitor::ProfileText() const {
    const QString end = QStringLiteral("\r\n");
    // One field per line with CR LF endings, in the order id, name, telephone, mobile, e-mail,
    // note.
    return QStringLiteral("访客ID：") + m_vid + end + QStringLiteral("访客名字：") + m_name + end +
           QStringLiteral("访客电话号码: ") + m_tel + end + QStringLiteral("访客手机号码：") + m_mobile +
           end + QStringLiteral("访客电子邮件：") + m_email + end + QStringLiteral("备注：") + m_note + end;
}

void CDlgVisitor::OnBtnExportInfo() {
    if (m_vid.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请先选中一个访客"));
        return;
    }
    // The edits are read first, so the export matches what is on screen, saved or not.
    ReadForm();
    SaveUnicodeTextAs(ProfileText(), this);
}

void CDlgVisitor::OnBtnExportChat() {
    if (m_vid.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请先选中一个访客"));
        return;
    }
    ReadForm();
    // An empty text means there is nothing to export, and no file dialog is shown.
    const QString text = m_store->ExportChatText(m_vid);
    if (text.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("该访客没有可导出的聊天记录!"));
        return;
    }
    SaveUnicodeTextAs(text, this);
}

void CDlgVisitor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    DrawFilledRectangle(painter, 0, 0, w, h, 0x00FCF4E3);
    // The second fill covers everything from y 30 down, so only the top band keeps the first
    // colour.
    DrawFilledRectangle(painter, -1, 30, w + 1, h + 1, 0x00FDFAF2);
    PaintBanner(painter, w, m_banner);
    // The background is tiled only when the page is at least 32 pixels tall, starting under the
    // banner.
    if (h >= 32)
        TileDown(painter, m_background, kBannerHeight, h);
}

void CDlgVisitor::resizeEvent(QResizeEvent*) {
    const int cx = width();
    const int cy = height();
    // The list fills the left 220 pixels below the 31-pixel top band.
    m_visitorList->setGeometry(1, 31, 220, cy - 31);
    // The chat view stops 25 pixels above the bottom, leaving room for the pager's 24-pixel strip.
    // Example: at height 600 the view spans y 231 to 575 and the pager starts at 576.
    m_chatView->setGeometry(230, 231, cx - 230, cy - 256);
    m_trackList->setGeometry(230, 228, cx - 230, cy - 228);
    m_picture->setGeometry(233, 32, 24, 24);
    m_title->setGeometry(258, 37, 150, 25);
    // Indices 0, 1 and 5 (name, address, note) form the left column at x 260; indices 2 to 4
    // (telephone, mobile, e-mail) form the right column at x 543.
    const int labelX[] = {260, 260, 543, 543, 543, 260};
    const int labelY[] = {70, 100, 70, 100, 130, 130};
    const int labelW[] = {70, 70, 60, 60, 60, 70};
    const int editX[] = {325, 325, 610, 610, 610, 325};
    const int editY[] = {65, 95, 65, 95, 125, 125};
    for (int i = 0; i < 6; ++i) {
        m_labels[i]->setGeometry(labelX[i], labelY[i], labelW[i], 25);
        m_edits[i]->setGeometry(editX[i], editY[i], 200, 25);
    }
    m_save->setGeometry(530, 160, 75, 30);
    // Both export buttons follow the right edge. Example: at width 900 they start at x 633 and
    // 746.
    m_exportInfo->setGeometry(cx - 267, 5, 107, 22);
    m_exportChat->setGeometry(cx - 154, 5, 107, 22);
    m_chatMode->setGeometry(230, 200, 87, 28);
    m_trackMode->setGeometry(320, 200, 87, 28);
    m_pager->setGeometry(cx - 170, cy - 24, 165, 24);
}

} // namespace velmora
