/*
 * Keeps three drop-down lists of the visitors met in this run (left, answered, waiting), each
 * holding a title item at row 0 that carries kTitleMark and shows the count, with a CRowKeyIndex
 * per list that finds visitor items by exact text. Moves arrive from the panel's VisitorMoved
 * signal and from departures; MoveVisitor takes the id out of the other two lists and adds it to
 * the target unless it is already there, retitling every list it changes. Tab choice shows either
 * the panel or the online list and stores session flags that NeedVisitorNotice reads later
 * together with the foreground check.
 */
#include "windows/DlgChatBoard.h"

#include "app/Session.h"
#include "controls/Fonts.h"
#include "controls/RowKeyIndex.h"
#include "controls/SkinTab.h"
#include "controls/UiThread.h"
#include "controls/WinColor.h"
#include "controls/WinGeometry.h"
#include "platform/Paths.h"
#include "windows/DlgChat.h"
#include "windows/DlgCombobox.h"

#include <QComboBox>
#include <QPainter>

namespace velmora {

namespace {

constexpr uint32_t kBoardBackground = 0x00FCF4E3;
constexpr uint32_t kBannerLine = 0x00E0D0B6;

struct ListTitles {
    const char16_t* start;
    const char16_t* counted; // "%1" is the number of visitors
};

// Any id other than the left and handled lists, including an unknown one, gets the waiting list's
// titles.
ListTitles TitlesOf(int listId) {
    switch (listId) {
    case CDlgChatBoard::kLeftList:
        return {u"已离开访客", u"已离开的访客(%1)"};
    case CDlgChatBoard::kHandledList:
        return {u"已处理的对话", u"已处理的访客(%1)"};
    default:
        return {u"未处理的对话", u"未处理的访客(%1)"};
    }
}

// The title item carries this as its data; visitor items carry none.
constexpr int kTitleMark = 1;

// Visitor items are found by their whole text; ids compare exactly, so "100" never finds "1001".
CRowKeyIndex* IndexVisitorItems(QComboBox* list, QObject* parent) {
    // The key function gives no key for the title item, so lookups never return row 0; a visitor
    // item's key is its whole display text.
    return new CRowKeyIndex(
        list->model(),
        [](const QModelIndex& item) -> std::optional<QString> {
            if (item.data(Qt::UserRole).toInt() == kTitleMark)
                return std::nullopt;
            return item.data().toString();
        },
        parent);
}

} // namespace

// The indexes are built from the lists in the initialiser list, which works because the header
// declares the three lists before the indexes. The panel gets the board's services plus `socket`;
// the foreground check starts as always true.
CDlgChatBoard::CDlgChatBoard(OnlineListServices services, const CUDPSocket* socket, QWidget* parent)
    : QWidget(parent), m_tabs(new CSkinTab(this)), m_leftList(new QComboBox(this)),
      m_handledList(new QComboBox(this)), m_unhandledList(new QComboBox(this)),
      m_leftItems(IndexVisitorItems(m_leftList, this)),
      m_handledItems(IndexVisitorItems(m_handledList, this)),
      m_unhandledItems(IndexVisitorItems(m_unhandledList, this)),
      m_banner(BannerPictures::Load(GetCurrentDir())), m_store(services.store),
      m_panel(new CDlgChat({services.visitors, services.resend, services.history, services.store, socket,
                            services.database, services.noteSink, services.backlog},
                           this)),
      m_onlineList(new CDlgOnLineUser(services, this)), m_foregroundCheck([] { return true; }) {
    setFont(MakeFont(QStringLiteral("宋体"), 12, 0));
    SetUpTabs();
    for (int listId : {kLeftList, kHandledList, kUnhandledList}) {
        QComboBox* list = VisitorList(listId);
        list->setMaxVisibleItems(30);
        // The title goes in first so it stays at row 0, where Retitle renames it and where count()
        // - 1 leaves out only the title.
        list->addItem(QString::fromUtf16(TitlesOf(listId).start), kTitleMark);
        list->setCurrentIndex(0);
        // Only the agent's choice opens records, not the board's own changes.
        connect(list, &QComboBox::activated, this, [this, list] { OnSelChange(list); });
    }
    // The board opens on the online list with the panel hidden.
    m_panel->hide();
    m_onlineList->show();
    // The panel's MovedKind values 1, 2 and 3 are the same numbers as kVisitorLeft,
    // kVisitorHandled and kVisitorUnhandled.
    connect(m_panel, &CDlgChat::VisitorMoved, this, &CDlgChatBoard::OnVisitorMoved);
    LayOutPages();
}

void CDlgChatBoard::SetUpTabs() {
    m_tabs->InitTabs();
    m_tabs->SetTabRect(0, RectFromLTRB(0, 0, 87, 28));
    m_tabs->SetTabRect(1, RectFromLTRB(90, 0, 182, 28));
    const QString normal = JoinPath(GetModuleDir(), QStringLiteral("res/message1.bmp"));
    const QString selected = JoinPath(GetModuleDir(), QStringLiteral("res/message2.bmp"));
    const QString icon = JoinPath(GetCurrentDir(), QStringLiteral("res/tab_tip.ico"));
    for (int tab = 0; tab < 2; ++tab) {
        m_tabs->SetTabBitmaps(tab, normal, selected, selected);
        m_tabs->SetTabIcon(tab, icon);
    }
    m_tabs->SetTabText(0, QStringLiteral("在线访客"));
    m_tabs->SetTabText(1, QStringLiteral("正在对话"));
    m_tabs->setGeometry(10, 3, 176, 28);
    m_tabs->show();
    connect(m_tabs, &CSkinTab::TabSelected, this, [this](int, int tab) { OnTabSelected(tab); });
}

QComboBox* CDlgChatBoard::VisitorList(int listId) const {
    switch (listId) {
    case kLeftList:
        return m_leftList;
    case kHandledList:
        return m_handledList;
    case kUnhandledList:
        return m_unhandledList;
    default:
        return nullptr;
    }
}

void CDlgChatBoard::OnTabSelected(int tab) {
    // Only tabs 0 and 1 exist; any other value leaves pages, flags and the strip unchanged.
    if (tab != 0 && tab != 1)
        return;
    const bool chat = tab == 1;
    m_panel->setVisible(chat);
    m_onlineList->setVisible(!chat);
    // The two flags are always set to opposite values; NeedVisitorNotice reads chatTabFlag to tell
    // whether the panel is showing.
    Session().chatTabFlag.store(chat ? 1 : 0);
    Session().onlineTabFlag.store(chat ? 0 : 1);
    // Selecting either tab clears the strip's new-message icon.
    m_tabs->m_bShowIcon = 0;
    m_tabs->m_nSelectedTab = tab;
    m_tabs->update();
}

void CDlgChatBoard::OnVisitorMoved(int kind, const QString& vid) {
    if (kind == kVisitorLeft || kind == kVisitorHandled || kind == kVisitorUnhandled)
        MoveVisitor(vid, kind);
}

void CDlgChatBoard::MoveVisitor(const QString& vid, int kind) {
    struct Move {
        int removeFirst, removeSecond, target;
    };
    Move move{};
    // For example, kVisitorHandled takes the id out of the waiting and left lists and adds it to
    // the handled list.
    switch (kind) {
    case kVisitorLeft:
        move = {kUnhandledList, kHandledList, kLeftList};
        break;
    case kVisitorHandled:
        move = {kUnhandledList, kLeftList, kHandledList};
        break;
    case kVisitorUnhandled:
        move = {kHandledList, kLeftList, kUnhandledList};
        break;
    default:
        return;
    }
    // An empty id changes no list.
    if (vid.isEmpty())
        return;
    RemoveFromList(move.removeFirst, vid);
    RemoveFromList(move.removeSecond, vid);
    // The check keeps at most one item per id in the target list, so repeating a move adds
    // nothing.
    if (FindVisitorItem(move.target, vid) < 0) {
        VisitorList(move.target)->addItem(vid);
        Retitle(move.target);
    }
}

int CDlgChatBoard::FindVisitorItem(int listId, const QString& vid) const {
    // Any id other than the left and handled lists uses the waiting list's index, matching
    // TitlesOf.
    const CRowKeyIndex* items = listId == kLeftList      ? m_leftItems
                                : listId == kHandledList ? m_handledItems
                                                         : m_unhandledItems;
    return items->FirstRow(vid);
}

void CDlgChatBoard::RemoveFromList(int listId, const QString& vid) {
    const int index = FindVisitorItem(listId, vid);
    if (index < 0)
        return;
    VisitorList(listId)->removeItem(index);
    Retitle(listId);
}

// The title item is renamed in place: taking it out and in again would move every visitor item twice.
void CDlgChatBoard::Retitle(int listId) {
    QComboBox* list = VisitorList(listId);
    // With the title and three visitor items, count() is 4 and the title reads "(3)". Resetting to
    // row 0 makes the closed box show the title again.
    list->setItemText(0, QString::fromUtf16(TitlesOf(listId).counted).arg(list->count() - 1));
    list->setCurrentIndex(0);
}

void CDlgChatBoard::OnSelChangeLeft() {
    OnSelChange(m_leftList);
}

void CDlgChatBoard::OnSelChangeHandled() {
    OnSelChange(m_handledList);
}

void CDlgChatBoard::OnSelChangeUnhandled() {
    OnSelChange(m_unhandledList);
}

void CDlgChatBoard::OnSelChange(QComboBox* list) {
    // Row 0 is the title and -1 means no item, so neither opens a viewer.
    if (list->currentIndex() <= 0)
        return;
    // Each pick makes a new viewer parented to the board; nothing here reuses an open one.
    auto* viewer = new CDlgCombobox(this, m_store);
    viewer->ShowRecords(list->currentText());
    viewer->move(window()->frameGeometry().center() - viewer->rect().center());
}

void CDlgChatBoard::OnVisitorGone(const stVisitorNotice& notice) {
    // The lambda holds its own copy of the notice, so the caller's object need not outlive the
    // queued step.
    RunOnUiThread(this, [this, notice] { VisitorsGone({notice}); });
}

std::vector<stVisitorNotice> CDlgChatBoard::VisitorsGone(const std::vector<stVisitorNotice>& notices) {
    // Only the departures the online list confirms are passed on; the panel drops each visitor
    // before it moves to the left list.
    std::vector<stVisitorNotice> gone = m_onlineList->RemoveVisitors(notices);
    for (const stVisitorNotice& notice : gone)
        m_panel->RemoveVisitor(notice.text);
    for (const stVisitorNotice& notice : gone)
        MoveVisitor(notice.text, kVisitorLeft);
    return gone;
}

void CDlgChatBoard::AppendChatLine(const QString& vid, const QString& text, const QString& date,
                                   const QString& time, int kind, int historyNo) {
    m_panel->FormatChatLine(vid, text, date, time, kind, historyNo);
}

int CDlgChatBoard::NeedVisitorNotice(const QString& vid) const {
    // The check is copied under the lock and called after the lock is released, so
    // SetForegroundCheck on another thread cannot replace it while it runs.
    std::function<bool()> foreground;
    {
        const std::lock_guard<std::mutex> lock(m_foregroundMutex);
        foreground = m_foregroundCheck;
    }
    // The agent counts as looking only when the id equals the session's current visitor, the chat
    // tab flag is set, and a check exists and returns true. An empty check gives 1.
    const bool looking = vid == Session().Text(SessionText::CurrentVisitor) &&
                         Session().chatTabFlag.load() != 0 && foreground && foreground();
    return looking ? 0 : 1;
}

void CDlgChatBoard::SetForegroundCheck(std::function<bool()> check) {
    const std::lock_guard<std::mutex> lock(m_foregroundMutex);
    m_foregroundCheck = std::move(check);
}

void CDlgChatBoard::LayOutPages() {
    // Both pages fill the board below the banner and take the same rectangle; only one is visible
    // at a time.
    const QRect page(0, kBannerHeight, width(), height() - kBannerHeight);
    m_onlineList->setGeometry(page);
    m_panel->setGeometry(page);
    m_leftList->setGeometry(300, 5, 140, 20);
    m_handledList->setGeometry(460, 5, 140, 20);
    m_unhandledList->setGeometry(620, 5, 140, 20);
}

void CDlgChatBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutPages();
}

void CDlgChatBoard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(ColorFromColorRef(kBoardBackground));
    // The rectangle is one pixel smaller than the widget so its black right and bottom edges fall
    // inside it.
    painter.drawRect(0, 0, width() - 1, height() - 1);
    painter.setPen(ColorFromColorRef(kBannerLine));
    painter.drawLine(0, kBannerHeight, width(), kBannerHeight);
    PaintBanner(painter, width(), m_banner);
}

} // namespace velmora
