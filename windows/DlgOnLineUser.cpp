/*
 * Keeps a CListCtrlEdit table with one row per visitor; a CRowKeyIndex over its model maps each
 * row's column-0 id to the row. Worker threads call the Post methods, which run
 * AddOrUpdateVisitor, UpdateVisitorPage, SetVisitorCell, MarkRequestFailed or RemoveVisitor on the
 * UI thread. LookOfState turns a state code into column-1 text and the look of the action cell.
 * The viewport's mouse events reach the click, double-click and right-click handlers through the
 * event filter. Those handlers store the chosen visitor in m_rememberedVid, and the menu commands
 * then queue requests for it in the resend queue after checking the session and the visitor's
 * state.
 */
#include "windows/DlgOnLineUser.h"

#include "app/ChatHistoryStore.h"
#include "app/Clock.h"
#include "app/Helpers.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/RowKeyIndex.h"
#include "controls/UiThread.h"
#include "controls/UrlOpener.h"
#include "controls/WinColor.h"
#include "data/AccessStore.h"
#include "data/TextExport.h"
#include "windows/BlackNameManagerDlg.h"
#include "windows/DlgTemplate.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

namespace velmora {

const QString CDlgOnLineUser::kActionEnabled = QStringLiteral("邀请访客 | 主动对话");
// The only difference from kActionEnabled is the leading blank, so the exact comparison in
// OnListClick treats such a cell as not clickable.
const QString CDlgOnLineUser::kActionDisabled = QStringLiteral(" 邀请访客 | 主动对话");
// OnRClickList compares column 1 with this text exactly to tell that a request is pending.
const QString CDlgOnLineUser::kConnecting = QStringLiteral("正在连接...");
const QString CDlgOnLineUser::kOfflineRefusal = QStringLiteral("Velmora已经下线，操作失败");

namespace {

constexpr uint32_t kBackground = 0x00F8EEDB;

enum class ActionLook { Enabled, Disabled, Unchanged };

struct StateLook {
    QString text;
    ActionLook action;
};

// A code not listed here yields empty text and Unchanged: ApplyActionText leaves the cell alone,
// but AddVisitor and UpdateVisitor still write the empty text into column 1.
StateLook LookOfState(int state) {
    switch (state) {
    case VISITOR_ON_SITE:
        return {QStringLiteral("当前在线"), ActionLook::Enabled};
    case VISITOR_INVITED:
    case VISITOR_INVITED2:
        return {QStringLiteral("正在邀请"), ActionLook::Disabled};
    case VISITOR_REFUSED:
        return {QStringLiteral("拒绝邀请"), ActionLook::Enabled};
    case VISITOR_CHATTING:
        return {QStringLiteral("正在对话"), ActionLook::Disabled};
    case VISITOR_CHAT_ENDED:
        return {QStringLiteral("对话结束"), ActionLook::Enabled};
    case VISITOR_LEFT:
        return {QStringLiteral("当前离线"), ActionLook::Disabled};
    case VISITOR_ACTIVE_CHAT:
    case VISITOR_ACTIVE_CHAT2:
        return {QStringLiteral("主动对话"), ActionLook::Disabled};
    case VISITOR_CONNECT_FAILED:
        return {QStringLiteral("连接失败"), ActionLook::Enabled};
    default:
        return {QString(), ActionLook::Unchanged};
    }
}

// The visitor id of a row: its column-0 text before the first "/".
QString VisitorIdOfCell(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    // For example, "v42/(note)" gives "v42", and a text with no slash, such as "v42", is returned
    // whole.
    return slash < 0 ? text : text.left(slash);
}

// Invitations and active conversations start from these states ...
bool CanStartConversation(int state) {
    return state == VISITOR_ON_SITE || state == VISITOR_REFUSED || state == VISITOR_CHAT_ENDED;
}
// ... and a conversation can be ended from these.
bool InConversation(int state) {
    return state == VISITOR_CHATTING || state == VISITOR_ACTIVE_CHAT || state == VISITOR_ACTIVE_CHAT2;
}

struct ColumnSpec {
    const char16_t* title;
    int width;
};
constexpr ColumnSpec kColumns[] = {
    {u"访客ID/备注", 100}, {u"当前状态", 100},     {u"进入时间", 100}, {u"连接客服", 100}, {u"来访次数", 60},
    {u"地址区域", 90},     {u"正在浏览网站", 100}, {u"网络来源", 200}, {u"操作", 120},
};

} // namespace

CDlgOnLineUser::CDlgOnLineUser(OnlineListServices services, QWidget* parent)
    : QWidget(parent), m_services(services), m_list(new CListCtrlEdit(this)) {
    // The order of kColumns must match the Column enum: entry i becomes column i, from
    // kColumnVisitor = 0 to kColumnAction = 8.
    m_list->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList titles;
    for (const ColumnSpec& column : kColumns)
        titles.append(QString::fromUtf16(column.title));
    m_list->setHorizontalHeaderLabels(titles);
    for (int i = 0; i < m_list->columnCount(); ++i)
        m_list->setColumnWidth(i, kColumns[i].width);
    m_list->setShowGrid(true);
    // With sorting off, rows stay in the order they were inserted, and appended rows keep the row
    // numbers returned by rowCount().
    m_list->setSortingEnabled(false);
    // The index watches the model, so the id-to-row map stays correct whoever edits column 0.
    m_rows = new CRowKeyIndex(
        m_list->model(),
        [](const QModelIndex& cell) -> std::optional<QString> {
            return VisitorIdOfCell(cell.data().toString());
        },
        this);
    // Mouse presses and releases arrive at the viewport, not at the table widget itself, so the
    // filter is installed there.
    m_list->viewport()->installEventFilter(this);
    CreateMenu();
}

void CDlgOnLineUser::CreateMenu() {
    m_menu = new QMenu(QStringLiteral("在线访客管理"), this);
    const struct {
        int command;
        const char16_t* text;
        std::function<void(CDlgOnLineUser*)> handler;
    } items[] = {
        {kInviteVisitor, u"邀请访客", &CDlgOnLineUser::OnInviteVisitor},
        {kActiveChat, u"主动对话", &CDlgOnLineUser::OnActiveChat},
        {kEndChat, u"结束对话", &CDlgOnLineUser::OnEndChat},
        {kRemarkVisitor, u"备注访客", [](CDlgOnLineUser* self) { self->OnRemarkVisitor(); }},
        {kRefreshVisitor, u"刷新访客", &CDlgOnLineUser::OnRefreshVisitor},
        {kBlockVisitor, u"屏蔽访客", &CDlgOnLineUser::OnBlockVisitor},
        {kShowBlackList, u"查看屏蔽列表", [](CDlgOnLineUser* self) { self->OnShowBlackList(); }},
    };
    for (const auto& item : items) {
        QAction* action = m_menu->addAction(QString::fromUtf16(item.text));
        // The handler is copied into the lambda, and m_actions is keyed by command so the menu
        // code can enable or disable each entry.
        connect(action, &QAction::triggered, this, [this, handler = item.handler] { handler(this); });
        m_actions.insert(item.command, action);
    }
}

QString CDlgOnLineUser::RowVid(int row) const {
    return VisitorIdOfCell(m_list->GetItemText(row, kColumnVisitor));
}

int CDlgOnLineUser::FindVisitorRow(const QString& vid) const {
    return m_rows->FirstRow(vid);
}

int CDlgOnLineUser::IsVisitorListed(const QString& vid) const {
    return FindVisitorRow(vid) >= 0 ? 1 : 0;
}

// For Unchanged, the cell keeps whatever text it had.
void CDlgOnLineUser::ApplyActionText(int row, int state) {
    const ActionLook action = LookOfState(state).action;
    if (action != ActionLook::Unchanged)
        m_list->SetItemText(row, kColumnAction,
                            action == ActionLook::Enabled ? kActionEnabled : kActionDisabled);
}

// Despite its name, this also rewrites the visitor's action cell when the visitor has a row.
QString CDlgOnLineUser::GetStateText(const QString& vid, int state) {
    const int row = FindVisitorRow(vid);
    if (row >= 0)
        ApplyActionText(row, state);
    return LookOfState(state).text;
}

void CDlgOnLineUser::AddVisitor(const VisitorEvent& event) {
    if (event.vid == QLatin1String("0"))
        return;
    // For example, vid "v42" with name "note" becomes "v42/(note)"; with no name the cell holds
    // just "v42".
    const QString first =
        event.name.isEmpty() ? event.vid : QStringLiteral("%1/(%2)").arg(event.vid, event.name);
    const int row = m_list->rowCount();
    // The row is appended at the bottom, so it gets number rowCount().
    m_list->insertRow(row);
    m_list->SetItemText(row, kColumnVisitor, first);
    ApplyActionText(row, event.state);
    m_list->SetItemText(row, kColumnState, LookOfState(event.state).text);
    m_list->SetItemText(row, kColumnTime, event.time);
    m_list->SetItemText(row, kColumnAgent, event.servingName);
    m_list->SetItemText(row, kColumnCount, IntToString(event.count));
    m_list->SetItemText(row, kColumnAddress, event.address);
    m_list->SetItemText(row, kColumnTitle, event.title);
    m_list->SetItemText(row, kColumnUrl, event.url);
    // A new row offers the actions whatever its state.
    m_list->SetItemText(row, kColumnAction, kActionEnabled);
}

void CDlgOnLineUser::UpdateVisitor(const VisitorEvent& event) {
    const int row = FindVisitorRow(event.vid);
    if (row < 0)
        return;
    ApplyActionText(row, event.state);
    m_list->SetItemText(row, kColumnState, LookOfState(event.state).text);
    m_list->SetItemText(row, kColumnAgent, event.servingName);
    // Only a visitor-information event replaces the page title and address; other events leave
    // them as they are.
    if (event.code == QLatin1String(VISITOR_EVENT_INFO)) {
        m_list->SetItemText(row, kColumnTitle, event.title);
        m_list->SetItemText(row, kColumnUrl, event.url);
    }
}

void CDlgOnLineUser::UpdateVisitorPage(const VisitorEvent& event) {
    const int row = FindVisitorRow(event.vid);
    if (row < 0)
        return;
    m_list->SetItemText(row, kColumnTitle, event.title);
    m_list->SetItemText(row, kColumnUrl, event.url);
}

void CDlgOnLineUser::SetVisitorCell(const QString& vid, int column, const QString& text) {
    const int row = FindVisitorRow(vid);
    if (row >= 0)
        m_list->SetItemText(row, column, text);
}

void CDlgOnLineUser::SetVisitorNote(const QString& vid, const QString& name) {
    SetVisitorCell(vid, kColumnVisitor, name.isEmpty() ? vid : QStringLiteral("%1/(%2)").arg(vid, name));
}

void CDlgOnLineUser::RemoveVisitor(const stVisitorNotice& notice) {
    RemoveVisitors({notice});
}

std::vector<stVisitorNotice> CDlgOnLineUser::RemoveVisitors(const std::vector<stVisitorNotice>& notices) {
    std::vector<stVisitorNotice> standing;
    std::vector<int> rows;
    QSet<QString> taken;
    for (const stVisitorNotice& notice : notices) {
        // taken holds the ids whose rows wait in rows; a repeat id flushes them first, so the
        // lookup sees the list as it is after those removals.
        if (notice.state == VISITOR_LEFT && taken.contains(notice.text)) {
            // A second notice for a visitor takes its next row, as it would one notice at a time.
            RemoveRows(rows);
            taken.clear();
        }
        // A notice that is not a departure (state VISITOR_LEFT), or whose visitor has no row,
        // removes nothing. It is still returned when the visitor table, or the lack of one, says
        // the departure stands.
        const int row = notice.state == VISITOR_LEFT ? FindVisitorRow(notice.text) : -1;
        if (row < 0) {
            if (DepartureStands(notice))
                standing.push_back(notice);
            continue;
        }
        // When EndDeparture refuses, the notice is left out of the result as well.
        if (!EndDeparture(notice))
            continue; // the visitor is back: its row and everything it brought stay
        rows.push_back(row);
        taken.insert(notice.text);
        standing.push_back(notice);
    }
    // Removes the rows still waiting; for example, departures at rows 2 and 3 go together in a
    // single removeRows(2, 2).
    RemoveRows(rows);
    return standing;
}

bool CDlgOnLineUser::DepartureStands(const stVisitorNotice& notice) const {
    // With no visitor table, every departure counts as standing.
    return m_services.visitors == nullptr || m_services.visitors->DepartureStands(notice);
}

bool CDlgOnLineUser::EndDeparture(const stVisitorNotice& notice) {
    // The visitor table decides whether to run removeRest; without a table it runs at once and the
    // departure always ends.
    const auto removeRest = [this, &notice] {
        if (m_services.history != nullptr)
            m_services.history->RemoveForVisitor(notice.text);
        if (m_services.tracks != nullptr)
            m_services.tracks->RemoveForVisitor(notice.text);
    };
    if (m_services.visitors != nullptr)
        return m_services.visitors->EndDeparture(notice, removeRest);
    removeRest();
    return true;
}

void CDlgOnLineUser::RemoveRows(std::vector<int>& rows) {
    // From the bottom up, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (size_t end = 0; end < rows.size();) {
        size_t first = end;
        while (first + 1 < rows.size() && rows[first + 1] == rows[first] - 1)
            ++first;
        m_list->model()->removeRows(rows[first], static_cast<int>(first - end + 1));
        end = first + 1;
    }
    rows.clear();
}

bool CDlgOnLineUser::AddOrUpdateVisitor(const VisitorEvent& event) {
    // Listing is checked before the change, so the return value describes the list as it was.
    const bool listed = IsVisitorListed(event.vid) != 0;
    if (listed)
        UpdateVisitor(event);
    else
        AddVisitor(event);
    return listed;
}

void CDlgOnLineUser::MarkRequestFailed(const QString& vid, const QString& failureText) {
    SetVisitorCell(vid, kColumnState, failureText);
    SetVisitorCell(vid, kColumnAction, kActionEnabled);
}

void CDlgOnLineUser::PostVisitorEvent(const VisitorEvent& event) {
    // The event is captured by value, so the caller's object may go away before the UI thread runs
    // the step.
    RunOnUiThread(this, [this, event] { AddOrUpdateVisitor(event); });
}

void CDlgOnLineUser::PostVisitorPage(const VisitorEvent& event) {
    RunOnUiThread(this, [this, event] { UpdateVisitorPage(event); });
}

void CDlgOnLineUser::PostVisitorCell(const QString& vid, int column, const QString& text) {
    RunOnUiThread(this, [this, vid, column, text] { SetVisitorCell(vid, column, text); });
}

void CDlgOnLineUser::PostRequestFailed(const QString& vid, const QString& failureText) {
    RunOnUiThread(this, [this, vid, failureText] { MarkRequestFailed(vid, failureText); });
}

void CDlgOnLineUser::PostRemoveVisitor(const stVisitorNotice& notice) {
    RunOnUiThread(this, [this, notice] { RemoveVisitor(notice); });
}

void CDlgOnLineUser::OnListClick(const QPoint& viewportPos) {
    const int row = m_list->rowAt(viewportPos.y());
    if (row < 0)
        return;
    // A row with an empty column 0 leaves the previously remembered visitor in place.
    if (!m_list->GetItemText(row, kColumnVisitor).isEmpty())
        m_rememberedVid = RowVid(row);
    const int column = m_list->columnAt(viewportPos.x());
    if (column < 0)
        return;
    const QString text = m_list->GetItemText(row, column);
    if (text.startsWith(QLatin1String("http://"))) {
        OpenUrl(text);
        return;
    }
    if (text != kActionEnabled)
        return;
    // The left half of the action cell invites, the right half opens an active conversation.
    const QRect cell = m_list->visualRect(m_list->model()->index(row, column));
    // Example: x = 800 and width = 121 give split = 800 + 121 - 60 = 861, so the left half gets
    // the odd pixel.
    const int split = cell.x() + cell.width() - cell.width() / 2;
    if (viewportPos.x() < cell.x() || viewportPos.x() >= cell.x() + cell.width())
        return;
    // The state checked belongs to m_rememberedVid, which this row set above when its column 0 was
    // not empty.
    if (m_services.visitors == nullptr ||
        !CanStartConversation(m_services.visitors->GetState(m_rememberedVid)))
        return;
    OnVisitorAction(viewportPos.x() < split ? 1 : 0);
}

void CDlgOnLineUser::OnVisitorAction(int invite) {
    if (invite == 1)
        OnInviteVisitor();
    else
        OnActiveChat();
}

bool CDlgOnLineUser::RefuseWhenOffline() {
    // Any non-zero value of the session's online flag counts as online.
    if (Session().online.load() != 0)
        return false;
    ShowMessageBox(this, kOfflineRefusal);
    return true;
}

void CDlgOnLineUser::MarkConnecting(const QString& vid) {
    SetVisitorCell(vid, kColumnAction, kActionDisabled);
    SetVisitorCell(vid, kColumnState, kConnecting);
}

// The row shows "正在连接..." only once the request is really queued: a refused request leaves the
// row as it was, so it is not stuck until the visitor's next event.
void CDlgOnLineUser::QueueRequest(int type) {
    if (RefuseWhenOffline())
        return;
    const QString vid = m_rememberedVid;
    // Without a visitor table the state is -1, which neither check accepts, so nothing is queued.
    const int state = m_services.visitors != nullptr ? m_services.visitors->GetState(vid) : -1;
    // Ending a chat needs a conversation in progress; inviting and active chat need a state
    // CanStartConversation accepts.
    const bool allowed = type == RESEND_END_CHAT ? InConversation(state) : CanStartConversation(state);
    if (!allowed || m_services.resend == nullptr)
        return;
    MarkConnecting(vid);
    // Each request gets a fresh GUID, and its last argument is an empty string.
    m_services.resend->AddRequest(NewGuidString(), type, vid, QString());
}

void CDlgOnLineUser::OnInviteVisitor() {
    QueueRequest(RESEND_INVITE);
}

void CDlgOnLineUser::OnActiveChat() {
    QueueRequest(RESEND_ACTIVE_CHAT);
}

void CDlgOnLineUser::OnEndChat() {
    QueueRequest(RESEND_END_CHAT);
}

void CDlgOnLineUser::OnRefreshVisitor() {
    // Refresh checks only that the agent is online; the visitor's state is not checked.
    if (RefuseWhenOffline() || m_services.resend == nullptr)
        return;
    m_services.resend->AddRequest(NewGuidString(), RESEND_REFRESH, m_rememberedVid, QString());
}

void CDlgOnLineUser::OnRClickList(const QPoint& viewportPos, const QPoint& globalPos) {
    const int row = m_list->rowAt(viewportPos.y());
    if (row < 0)
        return;
    m_rememberedVid = RowVid(row);
    // Only this handler sets m_rememberedRow, so OnRemarkVisitor refuses until a right click has
    // landed on a row.
    m_rememberedRow = row;
    EnableMenuByState(m_rememberedVid);
    // While column 1 shows kConnecting, the three request commands are switched off on top of what
    // EnableMenuByState chose.
    const bool pending = m_list->GetItemText(row, kColumnState) == kConnecting;
    for (int command : {kInviteVisitor, kActiveChat, kEndChat})
        if (pending)
            m_actions[command]->setEnabled(false);
    // EnableMenuByState never touches these two, so each right click sets them again here.
    m_actions[kRemarkVisitor]->setEnabled(!pending);
    m_actions[kRefreshVisitor]->setEnabled(!pending);
    m_menu->popup(globalPos);
}

void CDlgOnLineUser::EnableMenuByState(const QString& vid) {
    for (int command : {kInviteVisitor, kActiveChat, kEndChat})
        m_actions[command]->setEnabled(false);
    // A visitor the table does not know offers none of the three.
    const std::optional<VisitorEvent> entry =
        m_services.visitors != nullptr ? m_services.visitors->GetVisitorCopy(vid) : std::nullopt;
    if (entry) {
        const int state = entry->state;
        if (InConversation(state)) {
            // Only the agent serving the visitor (servingUid equal to ownUid) may end the
            // conversation.
            m_actions[kEndChat]->setEnabled(entry->servingUid == entry->ownUid);
        } else if (state != VISITOR_INVITED && state != VISITOR_LEFT && state != VISITOR_INVITED2) {
            m_actions[kInviteVisitor]->setEnabled(true);
            m_actions[kActiveChat]->setEnabled(true);
        }
    }
    // These two are enabled for every visitor, whether or not the table knows it.
    m_actions[kBlockVisitor]->setEnabled(true);
    m_actions[kShowBlackList]->setEnabled(true);
}

CDlgTemplate* CDlgOnLineUser::OnRemarkVisitor() {
    if (RefuseWhenOffline() || m_rememberedRow == -1)
        return nullptr;
    // The visitor chosen when the menu opened, even if rows moved meanwhile.
    return OpenNoteEditor(m_rememberedVid);
}

CDlgTemplate* CDlgOnLineUser::OnDblClkList(const QPoint& viewportPos) {
    const int row = m_list->rowAt(viewportPos.y());
    return row >= 0 ? OpenNoteEditor(RowVid(row)) : nullptr;
}

// Every request opens another editor; each deletes itself when it closes.
CDlgTemplate* CDlgOnLineUser::OpenNoteEditor(const QString& vid) {
    std::unique_ptr<stVisitorInfo> stored =
        m_services.store != nullptr ? m_services.store->GetVisitor(vid) : nullptr;
    // An unknown visitor gets a default record that carries only its id.
    stVisitorInfo record = stored ? *stored : stVisitorInfo{};
    if (!stored)
        record.vid = vid;
    // The record always takes the signed-in agent's uid, whoever stored it.
    record.orgUser_id = Session().uid.load();

    auto* editor = new CDlgTemplate(this, m_services.store, m_services.database, m_services.noteSink);
    editor->SetOnlineList(m_list);
    editor->SetAgent(Session().uid.load(), Session().orgId.load());
    editor->show();
    editor->SetRecord(record);
    return editor;
}

void CDlgOnLineUser::OnBlockVisitor() {
    if (m_rememberedVid.isEmpty())
        return;
    // Any answer other than IdYes leaves the blacklist untouched.
    if (ShowMessageBox(this, QStringLiteral("您是否要屏蔽此访客？"), QStringLiteral("提示"), MbYesNo) !=
        IdYes)
        return;
    if (m_services.blacklist == nullptr)
        return;
    // A visitor blocked already stays blocked with its first time; nothing is said.
    m_services.blacklist->Add(m_rememberedVid,
                              CurrentClock().LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

CBlackNameManagerDlg* CDlgOnLineUser::OnShowBlackList() {
    if (m_services.blacklist == nullptr)
        return nullptr;
    // The dialog has no parent; WA_DeleteOnClose frees it when it closes.
    auto* dialog = new CBlackNameManagerDlg(*m_services.blacklist);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    if (const QScreen* screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    return dialog;
}

void CDlgOnLineUser::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromColorRef(kBackground));
}

void CDlgOnLineUser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list fills the page except for the rightmost 2 pixels.
    m_list->setGeometry(0, 0, width() - 2, height());
}

bool CDlgOnLineUser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            // The release that ends a double click is no second click.
            if (mouse->button() == Qt::LeftButton && !std::exchange(m_inDoubleClick, false))
                OnListClick(pos);
            else if (mouse->button() == Qt::RightButton)
                OnRClickList(pos, mouse->globalPosition().toPoint());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_inDoubleClick = true;
                // The double click opens a note editor; the returned pointer is not kept.
                OnDblClkList(mouse->position().toPoint());
            }
        }
    }
    // Returns the base result, so the viewport still handles every event it sees.
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
