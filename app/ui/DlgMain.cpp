#include "app/ui/DlgMain.h"

#include "app/ChatHistoryStore.h"
#include "app/Helpers.h"
#include "app/LogFile.h"
#include "app/MacAddress.h"
#include "app/Session.h"
#include "app/SignInFiles.h"
#include "app/StoreBacklog.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "controls/SkinTab.h"
#include "controls/UiThread.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "platform/Paths.h"
#include "src/HGroupCtrl.h"
#include "windows/DlgChat.h"
#include "windows/DlgChatBoard.h"
#include "windows/DlgCombobox.h"
#include "windows/DlgConnect.h"
#include "windows/DlgLeaveMsg.h"
#include "windows/DlgMsgManager.h"
#include "windows/DlgMsgTip.h"
#include "windows/DlgOnLineUser.h"
#include "windows/DlgRecordEx.h"
#include "windows/DlgSetting.h"
#include "windows/DlgVisitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace velmora {

namespace {

struct ButtonSkin {
    int id, normal, pressed, hovered, disabled, mask;
};

// Bitmap resources of the nine buttons; a disabled id of 0 shows the normal picture.
constexpr std::array<ButtonSkin, 9> kButtonSkins{{
    {CDlgMain::IdClose, 238, 239, 239, 0, 138},
    {CDlgMain::IdMinimise, 242, 243, 243, 0, 138},
    {CDlgMain::IdMaximise, 240, 241, 241, 0, 138},
    {CDlgMain::IdAgentPicture, 151, 151, 151, 0, 148},
    {CDlgMain::IdChatBoardPage, 177, 184, 184, 184, 153},
    {CDlgMain::IdRecordsPage, 179, 178, 178, 178, 153},
    {CDlgMain::IdVisitorsPage, 181, 180, 180, 180, 153},
    {CDlgMain::IdSettingsPage, 183, 182, 182, 182, 153},
    {CDlgMain::IdLeaveMsgPage, 245, 244, 244, 244, 153},
}};

constexpr std::array<int, CDlgMain::kPageCount> kPageButtons{
    CDlgMain::IdChatBoardPage, CDlgMain::IdRecordsPage, CDlgMain::IdVisitorsPage, CDlgMain::IdSettingsPage,
    CDlgMain::IdLeaveMsgPage};

void CentreOnScreen(QWidget* w) {
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
}

// The connecting window's place: the whole screen's width / 2 - its width / 2, and the same for the
// heights, each half rounded toward zero (not the available area's centre).
void PlaceAtScreenCentre(QWidget* w) {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect screen = s->geometry();
    w->move(screen.x() + screen.width() / 2 - w->width() / 2,
            screen.y() + screen.height() / 2 - w->height() / 2);
}

// Whether a message box, dialog or menu runs the UI thread's events inside a loop of its own.
bool InNestedLoop() {
    return QThread::currentThread()->loopLevel() > 1;
}

// Ends every popup menu and modal window that runs a loop of its own, as a cancel would; each loop
// returns once the UI thread gets back to it.
void EndNestedLoops() {
    for (int guard = 0; guard < 16; ++guard) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        } else {
            return;
        }
    }
}

// Whether `object` is `root` or one of its descendants (across child windows too).
bool IsInTree(const QObject* object, const QObject* root) {
    for (; object != nullptr; object = object->parent()) {
        if (object == root)
            return true;
    }
    return false;
}

// The events that carry window work: queued calls, timers and the agent's input.
bool IsWindowWork(QEvent::Type type) {
    switch (type) {
    case QEvent::MetaCall:
    case QEvent::Timer:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

QImage LoadSkinImage(const QString& baseDir, const char* name) {
    return QImage(baseDir + QString::fromLatin1(name));
}

} // namespace

CDlgMain::CDlgMain(QWidget* parent, MainWindowOptions options)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_options(std::move(options)) {
    Session().online = 0;
    m_baseDir = GetCurrentDir();
    m_skin.left = LoadSkinImage(m_baseDir, "/res/main_top_left.bmp");
    m_skin.right = LoadSkinImage(m_baseDir, "/res/main_top_right.bmp");
    m_skin.middle = LoadSkinImage(m_baseDir, "/res/main_top_mid.bmp");
    m_skin.bottom = LoadSkinImage(m_baseDir, "/res/main_top_button.bmp");
    m_nameFont = MakeFont(QStringLiteral("宋体"), 13, 700);
    m_textFont = MakeFont(QStringLiteral("宋体"), 12);
    m_statusText = QStringLiteral("[在线]");
    if (!m_options.support) {
        m_ownSupport = std::make_unique<SignInFiles>();
        m_options.support = m_ownSupport.get();
    }
    m_host = std::make_unique<CConnectionHost>(*this, *m_options.support, CMacAddress().GetMacAddress(),
                                               m_options.hostTiming);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDlgMain::~CDlgMain() {
    qApp->removeEventFilter(this);
    // Every service thread stops and is joined before the windows it reaches go.
    m_host.reset();
    if (m_flashTimerId != 0) {
        KillTrayFlashTimer(m_flashTimerId);
        TrayBlinkMap().erase(m_flashTimerId);
    }
    DeleteTrayIcon(this);
}

void CDlgMain::OnInitDialog() {
    // Nothing of the window shows, and so it has no task-bar button, until the first sign-in. (A tool
    // window turned into a normal one is hidden and shown anew by Qt, and under X it then stayed
    // unmapped: the window stays a normal one that is simply not shown.)
    setWindowTitle(QStringLiteral("Velmora"));
    setGeometry(0, -100, 0, 0);
    ApplyRoundedRegion(7);
    // The services exist before the pages that are given them; their callbacks reach the windows only
    // through queued calls, which run once this initialisation has returned.
    m_host->Start();
    CreatePages();
    // The pages cover the window's surface: its left and right sizing zones are carried over them.
    new CFrameSideGrip(this, HitZone::Left);
    new CFrameSideGrip(this, HitZone::Right);

    m_login = new CDlgLogin(this, this, m_options.loginIntervals);
    CentreOnScreen(m_login);
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
    m_connect = new CDlgConnect(this, this);
    m_connect->hide();

    CreateButtons();
    CreateTrayMenu();
    m_tip = new CDlgMsgTip(HaccessCtr::GetInstance(), this);
    connect(m_tip, &CDlgMsgTip::TipClicked, this,
            [this](int kind, const QString& vid) { OnTipClicked(kind, vid); });
    m_flashStart = new QTimer(this);
    m_flashStart->setSingleShot(true);
    connect(m_flashStart, &QTimer::timeout, this, &CDlgMain::OnFlashStartTimer);

    CLogFile* log = CLogFile::GetInstance();
    if (log) {
        log->Init();
        log->SetTimeStampFlag(true);
        log->Write("%s", "Log Start Here..............\r\n");
    }

    Session().loginState = 0;
    ShowPage(0);
    qApp->installEventFilter(this);
}

void CDlgMain::CreateButtons() {
    for (size_t i = 0; i < kButtonSkins.size(); ++i) {
        const ButtonSkin& s = kButtonSkins[i];
        auto* button = new CxSkinButton(this);
        button->LoadSkinBitmaps(s.normal, s.pressed, s.hovered, s.disabled, s.mask);
        button->setFocusPolicy(Qt::NoFocus);
        m_buttons[i] = button;
        const int id = s.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnSideButton(id); });
    }
    CxSkinButton* picture = Button(IdAgentPicture);
    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture, &QWidget::customContextMenuRequested, this, &CDlgMain::OnAgentPictureMenu);
    Button(IdClose)->setToolTip(QStringLiteral("关闭"));
    Button(IdMinimise)->setToolTip(QStringLiteral("最小化"));
    Button(IdMaximise)->setToolTip(QStringLiteral("最大化"));
    CxSkinButton* leaveMsg = Button(IdLeaveMsgPage);
    leaveMsg->LoadNumberImages();
    leaveMsg->m_nBadgeCount = 0;
    m_statusLine = new QLabel(QStringLiteral("状态:"), this);
    m_statusLine->setAttribute(Qt::WA_TranslucentBackground);
    m_statusLine->setFont(m_textFont);
    LayOut(size());
}

void CDlgMain::CreatePages() {
    OnlineListServices services;
    services.visitors = CVisitorTable::GetInstance();
    services.resend = CResendQueue::GetInstance();
    services.history = CChatHistoryStore::GetInstance();
    services.tracks = CTrackList::GetInstance();
    services.store = HaccessCtr::GetInstance();
    services.blacklist = &Blacklist();
    services.database = CDbOperator::GetInstance();
    services.noteSink = this;
    services.backlog = CStoreBacklog::GetInstance();
    CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance();
    HaccessCtr* store = HaccessCtr::GetInstance();
    CDbOperator* db = CDbOperator::GetInstance();

    m_board = new CDlgChatBoard(services, endpoint ? &endpoint->Socket() : nullptr, this);
    m_records = new CDlgRecordEx(store, services.backlog, this);
    m_visitor = new CDlgVisitor(store, db, this);
    m_setting = new CDlgSetting(db, this);
    m_leaveMsg = new CDlgLeaveMsg(db, this);
    m_pages = {m_board, m_records, m_visitor, m_setting, m_leaveMsg};
    for (QWidget* page : m_pages)
        page->hide();

    connect(m_setting, &CDlgSetting::NicknameChanged, this, [this] { OnChildNotify(0); });
    connect(m_visitor, &CDlgVisitor::VisitorProfileSaved, this,
            [this] { OnChildNotify(1, m_visitor->FormVisitorId(), m_visitor->FormName()); });
    connect(m_leaveMsg, &CDlgLeaveMsg::BadgeCountChanged, this, [this](int count) {
        m_badgeCount = count;
        if (CxSkinButton* button = Button(IdLeaveMsgPage)) {
            button->m_nBadgeCount = count;
            button->update();
        }
    });
}

void CDlgMain::CreateTrayMenu() {
    m_trayMenu = new QMenu(this);
    const std::array<std::pair<int, QString>, 4> items{{
        {CmdPhrases, QStringLiteral("常用语")},
        {CmdOnline, QStringLiteral("上线")},
        {CmdAway, QStringLiteral("离开")},
        {CmdExit, QStringLiteral("退出Velmora")},
    }};
    for (const auto& [command, text] : items) {
        QAction* action = m_trayMenu->addAction(text);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, c = command] { OnMenuCommand(c); });
    }
}

CxSkinButton* CDlgMain::Button(int id) const {
    for (size_t i = 0; i < kButtonSkins.size(); ++i) {
        if (kButtonSkins[i].id == id)
            return m_buttons[i];
    }
    return nullptr;
}

QWidget* CDlgMain::Page(int page) const {
    if (page < 0 || page >= kPageCount)
        return nullptr;
    return m_pages[static_cast<size_t>(page)];
}

void CDlgMain::ShowPage(int page) {
    if (page < 0 || page >= kPageCount)
        return;
    m_page = page;
    for (int i = 0; i < kPageCount; ++i) {
        if (CxSkinButton* button = Button(kPageButtons[static_cast<size_t>(i)]))
            button->setEnabled(i != page);
    }
    for (int i = 0; i < kPageCount; ++i) {
        if (QWidget* w = Page(i))
            w->setVisible(i == page);
    }
}

void CDlgMain::OnSideButton(int id) {
    HaccessCtr* store = HaccessCtr::GetInstance();
    switch (id) {
    case IdClose:
        OnBtnClose();
        return;
    case IdMinimise:
        OnBtnMinimise();
        return;
    case IdMaximise:
        ToggleMaximise();
        return;
    case IdChatBoardPage:
        ShowPage(0);
        return;
    case IdRecordsPage:
        if (store)
            store->LoadVisitorList();
        ShowPage(1);
        m_records->RefreshList();
        m_records->SelectFirstVisitor();
        break;
    case IdVisitorsPage:
        ShowPage(2);
        if (store)
            store->LoadVisitorNames();
        if (m_visitor->CurrentVisitorId().isEmpty() && m_visitor->VisitorList()->GetGroupCount() >= 1)
            m_visitor->VisitorList()->NotifyGroup(0, WM_GROUP_CLICK);
        break;
    case IdSettingsPage:
        ShowPage(3);
        break;
    case IdLeaveMsgPage:
        ShowPage(4);
        m_leaveMsg->ClearRows(); // the badge goes to 0 with the list
        if (CDbOperator* db = CDbOperator::GetInstance())
            db->QueryLeaveMessages(Session().orgId.load());
        Button(IdLeaveMsgPage)->update();
        break;
    default:
        return;
    }
    Session().onlineTabFlag = 0;
    Session().chatTabFlag = 0;
}

void CDlgMain::SetPresenceLabel(int presence) {
    if (presence == 1)
        m_statusText = QStringLiteral("[离开]");
    else if (presence == 2)
        m_statusText = QStringLiteral("[离线]");
    else
        m_statusText = QStringLiteral("[在线]");
    update();
}

void CDlgMain::OnBtnClose() {
    // Hidden, the window comes back only through the tray icon: it hides only once the icon is shown
    // (put into a notification area that appeared since the sign-in now). Without one the close
    // button ends the program instead, as the tray menu's "退出Velmora" does.
    if (ShowTrayIconNow(this))
        hide();
    else
        OnMenuCommand(CmdExit);
}

void CDlgMain::OnBtnMinimise() {
    showMinimized();
}

QRect CDlgMain::WorkArea() const {
    if (m_workAreaOverride.isValid())
        return m_workAreaOverride;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
}

void CDlgMain::ToggleMaximise() {
    if (!m_maximised) {
        m_savedRect = geometry();
        const QRect area = WorkArea();
        setGeometry(0, 0, area.width(), area.height());
        m_maximised = true;
    } else {
        setGeometry(m_savedRect);
        m_maximised = false;
    }
}

QRect CDlgMain::SystemMaximisedRect(const QRect& workArea) {
    return workArea.adjusted(0, 0, 20, 0);
}

void CDlgMain::RouteEnter() {
    switch (Session().loginState.load()) {
    case 0:
        if (m_login)
            m_login->OnBtnLogin();
        break;
    case 1:
        if (m_connect)
            m_connect->OnBtnCancel();
        break;
    case 2:
        if (CDlgChat* panel = ConversationPanel())
            panel->OnBtnSend();
        break;
    default:
        break;
    }
}

// The sign-in and connecting windows give Enter no meaning of their own: the main window takes it
// before them, as it takes an Enter that none of its pages took (keyPressEvent).
bool CDlgMain::eventFilter(QObject* watched, QEvent* event) {
    // From the close on, the services are stopped and then released: window work that was queued for
    // the windows before (a visitor's line, an idle notice), their timers and late input must not reach
    // them. The loop ends right after the close, so nothing of it is lost to the agent.
    if (m_host->IsClosed() && IsWindowWork(event->type()) && IsInTree(watched, this))
        return true;
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (window == m_login || window == m_connect) && window != nullptr) {
            // A held Enter repeats: its repeats would cancel the sign-in its first press started.
            if (!key->isAutoRepeat())
                RouteEnter();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

CDlgChat* CDlgMain::ConversationPanel() const {
    return m_board ? m_board->ConversationPanel() : nullptr;
}

CDlgOnLineUser* CDlgMain::OnlineList() const {
    return m_board ? m_board->OnlineList() : nullptr;
}

void CDlgMain::OnTrayNotify(int id, TrayMouse mouse) {
    if (id != kTrayIconId)
        return;
    if (mouse == TrayMouse::LeftButtonDown) {
        ShowFromTray();
    } else if (mouse == TrayMouse::RightButtonDown) {
        raise();
        activateWindow();
        m_trayMenu->popup(QCursor::pos());
    }
}

void CDlgMain::OnAgentPictureMenu(const QPoint& pos) {
    // The tray menu's only way in where no notification area shows the icon (asked now, and the icon
    // put there now: a tray may have appeared since the sign-in).
    if (ShowTrayIconNow(this))
        return;
    m_trayMenu->popup(Button(IdAgentPicture)->mapToGlobal(pos));
}

void CDlgMain::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void CDlgMain::OnMenuCommand(int command) {
    switch (command) {
    case CmdPhrases:
        if (CDlgChat* panel = ConversationPanel(); panel && panel->PhraseManager()) {
            CDlgMsgManager* manager = panel->PhraseManager();
            manager->CenterOnOwner();
            manager->show();
            manager->raise();
            manager->activateWindow();
        }
        break;
    case CmdOnline:
        m_host->OnMenuOnline();
        break;
    case CmdAway:
        m_host->OnMenuAway();
        break;
    case CmdExit:
        close();
        break;
    default:
        break;
    }
}

void CDlgMain::SetFlashIntervalsForTesting(std::chrono::milliseconds startDelay,
                                           std::chrono::milliseconds period) {
    m_flashDelay = startDelay;
    m_flashPeriod = period;
}

void CDlgMain::StartTrayFlashing() {
    RunOnUiThread(this, [this] {
        if (m_flashStart)
            m_flashStart->start(m_flashDelay);
    });
}

void CDlgMain::OnFlashStartTimer() {
    m_flashStart->stop();
    if (m_flashTimerId != 0) {
        KillTrayFlashTimer(m_flashTimerId);
        TrayBlinkMap().erase(m_flashTimerId);
    }
    m_tray.iconA = kTrayIconId;
    m_tray.iconB = kTrayFlashIconB;
    m_flashTimerId = SetTrayFlashTimer(m_flashPeriod);
    TrayBlinkMap()[m_flashTimerId] = &m_tray;
}

void CDlgMain::StopTrayFlashing(int iconId) {
    RunOnUiThread(this, [this, iconId] {
        if (m_flashStart)
            m_flashStart->stop();
        if (m_flashTimerId != 0) {
            KillTrayFlashTimer(m_flashTimerId);
            TrayBlinkMap().erase(m_flashTimerId);
            m_flashTimerId = 0;
        }
        m_tray.data.iconId = iconId;
        ShellNotifyIcon(TrayMessage::Modify, m_tray.data);
    });
}

void CDlgMain::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const MainTexts texts{Session().Text(SessionText::Nickname), m_statusText,
                          Session().Text(SessionText::OrgName)};
    PaintMainFrame(painter, size(), m_skin, texts, m_nameFont, m_textFont);
}

void CDlgMain::LayOut(QSize client) {
    const MainLayout layout = LayoutForClientSize(client);
    if (CxSkinButton* close = Button(IdClose)) {
        close->setGeometry(layout.close);
        Button(IdMaximise)->setGeometry(layout.maximise);
        Button(IdMinimise)->setGeometry(layout.minimise);
        for (int i = 0; i < kPageCount; ++i)
            Button(kPageButtons[static_cast<size_t>(i)])
                ->setGeometry(layout.sideButtons[static_cast<size_t>(i)]);
        Button(IdAgentPicture)->setGeometry(layout.agentPicture);
    }
    if (m_statusLine)
        m_statusLine->setGeometry(layout.statusLine);
    if (m_pages[0]) {
        for (QWidget* page : m_pages)
            page->setGeometry(layout.page);
    }
}

void CDlgMain::ApplyRoundedRegion(int corner) {
    if (width() <= 0 || height() <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), corner / 2.0, corner / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CDlgMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut(size());
    if (!isMinimized())
        ApplyRoundedRegion(5);
    update();
}

void CDlgMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setGeometry(SystemMaximisedRect(WorkArea()));
}

void CDlgMain::keyPressEvent(QKeyEvent* event) {
    // An Enter that reached the main window was not taken by the page or window it was typed in.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            RouteEnter();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

HitZone CDlgMain::ZoneAt(const QPoint& globalPos) const {
    return MainHitTest(frameGeometry(), globalPos);
}

void CDlgMain::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    const HitZone zone = ZoneAt(global);
    m_dragStart = global;
    m_dragRect = geometry();
    if (zone != HitZone::Client) {
        // The window sizes itself, so that the 800 by 600 limit applies to the side being dragged.
        m_dragSide = SizingSide(zone);
        return;
    }
    if (event->position().y() < kMoveBandHeight) {
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        m_dragMove = true;
    }
}

void CDlgMain::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (m_dragSide != 0) {
        const QPoint d = global - m_dragStart;
        const EdgeRect start{m_dragRect.x(), m_dragRect.y(), m_dragRect.x() + m_dragRect.width(),
                             m_dragRect.y() + m_dragRect.height()};
        const EdgeRect r = ClampSizing(m_dragSide, DragSizing(m_dragSide, start, d.x(), d.y()));
        setGeometry(r.left, r.top, r.Width(), r.Height());
        return;
    }
    if (m_dragMove) {
        move(m_dragRect.topLeft() + (global - m_dragStart));
        return;
    }
    setCursor(CursorForZone(ZoneAt(global)));
}

void CDlgMain::mouseReleaseEvent(QMouseEvent* event) {
    m_dragSide = 0;
    m_dragMove = false;
    QWidget::mouseReleaseEvent(event);
}

void CDlgMain::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < kMaximiseBandHeight) {
        ToggleMaximise();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CDlgMain::closeEvent(QCloseEvent* event) {
    // The host decides: on line it asks first; either way it stops every service and then ends the
    // dialog through EndMainDialog.
    event->ignore();
    RequestClose(CConnectionHost::CloseKind::AskFirst);
}

void CDlgMain::CloseDecided() {
    RequestClose(CConnectionHost::CloseKind::Decided);
}

void CDlgMain::RequestClose(CConnectionHost::CloseKind kind) {
    if (m_ended || m_host->IsClosed())
        return;
    // A box or menu that runs its own loop would go on, after the close, with the services released
    // under it: it is ended first (as a cancel), and the close comes once its loop has returned.
    if (InNestedLoop()) {
        EndNestedLoops();
        QTimer::singleShot(kNestedLoopRetry, this, [this, kind] { RequestClose(kind); });
        return;
    }
    m_host->OnClose(kind);
}

// --- Notices of the pages and the popup -------------------------------------------------------------

int CDlgMain::OnChildNotify(int code, const QString& vid, const QString& name) {
    switch (code) {
    case 0: {
        const QString nickname = Session().Text(SessionText::Nickname);
        ModifyTrayTip(m_tray.data, QStringLiteral("Velmora: ") + nickname);
        update(QRect(0, 0, 500, 100));
        // The WEB server learns the new nickname from the request's own fields.
        if (CResendQueue* queue = CResendQueue::GetInstance())
            queue->AddRequest(NewGuidString(), 11, QString(), QString());
        break;
    }
    case 2:
        m_visitor->RemoveVisitor(vid);
        [[fallthrough]];
    case 1:
        OnlineList()->SetVisitorNote(vid, name);
        ConversationPanel()->SetVisitorCaption(vid, name);
        break;
    default:
        // 3: the left-message page marks its row and lowers the badge itself.
        break;
    }
    return 0;
}

void CDlgMain::OnVisitorNoted(const QString& vid, const QString& name) {
    OnChildNotify(2, vid, name);
}

int CDlgMain::OnTipClicked(int kind, const QString& vid) {
    if (kind == 0) {
        ConversationPanel()->setFocus();
        ConversationPanel()->Input()->setFocus();
        ShowFromTray();
        ConversationPanel()->SelectVisitor(vid);
        ShowPage(0);
        m_board->OnTabSelected(1);
    } else if (kind == 1) {
        ShowPage(0);
        ShowFromTray();
        m_board->OnTabSelected(0);
    }
    return 0;
}

void CDlgMain::SetForegroundCheck(std::function<bool()> check) {
    m_foregroundCheck = check;
    if (m_board)
        m_board->SetForegroundCheck(std::move(check));
}

// --- The connection host's windows ------------------------------------------------------------------

SignInFields CDlgMain::ReadSignInFields() {
    SignInFields fields;
    fields.orgIdText = m_login->OrgId();
    fields.agentNumber = m_login->AgentNo();
    fields.password = m_login->Password();
    fields.imsHost = m_login->ImsAddress();
    fields.imsPortText = m_login->ImsPort();
    fields.remember = m_login->Remember() != 0;
    fields.autoSignIn = m_login->AutoLogin() != 0;
    return fields;
}

void CDlgMain::ShowSignIn(bool show) {
    RunOnUiThread(this, [this, show] {
        if (!show) {
            m_login->hide();
            return;
        }
        m_login->show();
        m_login->raise();
        m_login->activateWindow();
    });
}

void CDlgMain::StartConnecting() {
    m_connect->hide();
    m_connect->SetStatus(0);
    PlaceAtScreenCentre(m_connect);
    m_connect->show();
}

void CDlgMain::SetConnectingStatus(int status) {
    m_connect->PostStatus(status);
}

void CDlgMain::HideConnecting() {
    RunOnUiThread(this, [this] { m_connect->hide(); });
}

void CDlgMain::ShowMainWindow() {
    RunOnUiThread(this, [this] {
        clearMask();
        resize(980, 600);
        CentreOnScreen(this);
        show();
    });
}

void CDlgMain::ActivateMainWindow() {
    RunOnUiThread(this, [this] {
        raise();
        activateWindow();
        setFocus();
    });
}

void CDlgMain::HideMainWindow() {
    RunOnUiThread(this, [this] { hide(); });
}

void CDlgMain::SetAgentToolTip(const QString& tip) {
    RunOnUiThread(this, [this, tip] { Button(IdAgentPicture)->setToolTip(tip); });
}

void CDlgMain::SetStatusLine(const QString& text) {
    RunOnUiThread(this, [this, text] { m_statusLine->setText(text); });
}

void CDlgMain::SetStatusLabel(const QString& text) {
    RunOnUiThread(this, [this, text] {
        m_statusText = text;
        update(QRect(0, 0, 500, 100));
    });
}

void CDlgMain::PostClose() {
    RunOnUiThread(this, [this] { RequestClose(CConnectionHost::CloseKind::AskFirst); });
}

void CDlgMain::EndMainDialog() {
    m_ended = true;
    hide();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->hide();
    emit DialogEnded();
}

void CDlgMain::AddTrayIcon(const QString& tip, int iconId) {
    RunOnUiThread(this, [this, tip, iconId] {
        ::velmora::AddTrayIcon(
            this, [this](int id, TrayMouse mouse) { OnTrayNotify(id, mouse); }, m_tray.data, tip,
            kTrayIconId);
        if (iconId != kTrayIconId) {
            m_tray.data.iconId = iconId;
            ShellNotifyIcon(TrayMessage::Modify, m_tray.data);
        }
    });
}

void CDlgMain::RemoveTrayIcon() {
    const auto remove = [this] {
        if (m_flashTimerId != 0) {
            KillTrayFlashTimer(m_flashTimerId);
            TrayBlinkMap().erase(m_flashTimerId);
            m_flashTimerId = 0;
        }
        DeleteTrayIcon(this);
    };
    // The close removes it on the UI thread before the services go: at once, since no queued work of
    // the windows runs after the close.
    if (IsUiThread())
        remove();
    else
        RunOnUiThread(this, remove);
}

void CDlgMain::SetTrayIcon(int iconId) {
    StopTrayFlashing(iconId);
}

void CDlgMain::SetTrayTip(const QString& tip) {
    RunOnUiThread(this, [this, tip] { ModifyTrayTip(m_tray.data, tip); });
}

int CDlgMain::AskNow(const HostMessageBox& box) {
    return ShowMessageBox(this, box.text, box.caption, box.style);
}

void CDlgMain::AskLater(const HostMessageBox& box, std::function<void(int answer)> answered) {
    RunOnUiThread(this, [this, box, answered = std::move(answered)] {
        answered(ShowMessageBox(this, box.text, box.caption, box.style));
    });
}

void CDlgMain::ShowMessageLater(const HostMessageBox& box) {
    RunOnUiThread(this, [this, box] { OpenMessageBox(this, box.text, box.caption, box.style); });
}

void CDlgMain::ShowTyping(const QString& vid, const QString& text) {
    if (CDlgChat* panel = ConversationPanel())
        panel->SetTypingText(vid, text);
}

void CDlgMain::ClearLeaveMessages() {
    RunOnUiThread(this, [this] { m_leaveMsg->ClearRows(); });
}

void CDlgMain::OnLoginCommand(LoginCommand command, QWidget*) {
    if (command == LoginCommand::Close && InNestedLoop()) {
        RequestClose(CConnectionHost::CloseKind::AskFirst); // ends the loop first, then closes
        SetConnectingStatus(5);
        return;
    }
    m_host->OnLoginCommand(static_cast<int>(command));
}

// --- The services' callbacks ------------------------------------------------------------------------

void CDlgMain::OnQueuedMessage(const stResendNotice& notice) {
    QString failure;
    if (notice.code == QLatin1String("0x0002"))
        failure = QStringLiteral("邀请失败");
    else if (notice.code == QLatin1String("0x0003"))
        failure = QStringLiteral("主动对话失败");
    else if (notice.code == QLatin1String("0x0005"))
        failure = QStringLiteral("结束对话失败");
    if (!failure.isEmpty()) {
        OnlineList()->PostRequestFailed(notice.vid, failure);
        return;
    }
    if (notice.code != QLatin1String("0x0004"))
        return;
    // The given-up line is stored on this thread before the window shows it, with its number for the
    // panel's replay check.
    stChatLine line;
    line.theDate = GetDateString();
    line.theTime = GetTimeString();
    line.vid = notice.vid;
    line.theText = QStringLiteral("[%1]这条消息发送失败").arg(notice.text);
    line.theType = CHAT_LINE_SYSTEM;
    CChatHistoryStore* history = CChatHistoryStore::GetInstance();
    const int number = history ? history->AddLine(line) : 0;
    m_board->AppendChatLine(line.vid, line.theText, line.theDate, line.theTime, CHAT_LINE_SYSTEM, number);
}

namespace {

bool InConversation(int state) {
    return state == 3 || state == 6 || state == 100;
}

int StoreSystemLine(const VisitorEvent& event, const QString& text) {
    CChatHistoryStore* history = CChatHistoryStore::GetInstance();
    return history ? history->AddLine(ChatLineOf(event, text, CHAT_LINE_SYSTEM)) : 0;
}

} // namespace

void CDlgMain::OnVisitorEvent(const VisitorEvent& event) {
    // The history lines are stored on the receive thread, in the order the events came.
    int startNo = 0;
    int endNo = 0;
    if (InConversation(event.state) && event.code == QLatin1String(VISITOR_EVENT_STATE))
        startNo = StoreSystemLine(event, QStringLiteral("对话开始"));
    else if (event.state == 4)
        endNo = StoreSystemLine(event, QStringLiteral("对话结束"));
    // A notice shows the visitor's name: the event's, else the stored one, else the id (as the popup
    // would). The store is read here: on the UI thread the read would wait for the store's lock while
    // the receive thread stores lines, and a burst of chat lines would then stall the windows.
    QString noticeName = event.name;
    const bool mayNotify =
        event.state == 0 || event.state == 5 || event.code == QLatin1String(VISITOR_EVENT_CHAT);
    if (mayNotify && noticeName.isEmpty()) {
        if (HaccessCtr* store = HaccessCtr::GetInstance())
            noticeName = store->GetVisitorName(event.vid);
        if (noticeName.isEmpty())
            noticeName = event.vid;
    }
    RunOnUiThread(this, [this, event, startNo, endNo, noticeName] {
        HandleVisitorEvent(event, startNo, endNo, noticeName);
    });
}

void CDlgMain::HandleVisitorEvent(const VisitorEvent& event, int startNo, int endNo,
                                  const QString& noticeName) {
    // Departures still waiting for this visitor are worked off first, with everything reported before
    // them: the event is newer. The receive thread noted it with the visitor table before it recorded
    // anything, so those departures no longer stand and remove nothing.
    m_departures.FlushThrough(event.vid);
    CDlgOnLineUser* online = OnlineList();
    CDlgChat* panel = ConversationPanel();
    const bool listedBefore = online->AddOrUpdateVisitor(event);
    const bool own = event.servingUid == Session().uid.load();
    if (InConversation(event.state)) {
        online->UpdateVisitor(event);
        panel->OnChatStarted(event);
        if (event.code == QLatin1String(VISITOR_EVENT_STATE) && own)
            m_board->AppendChatLine(event.vid, QStringLiteral("对话开始"), event.date, event.time,
                                    CHAT_LINE_SYSTEM, startNo);
        if (event.code == QLatin1String(VISITOR_EVENT_STATE))
            online->SetVisitorCell(event.vid, CDlgOnLineUser::kColumnAction, CDlgOnLineUser::kActionDisabled);
    } else if (event.state == 1 || event.state == 12) {
        online->SetVisitorCell(event.vid, CDlgOnLineUser::kColumnAction, CDlgOnLineUser::kActionDisabled);
    } else if (event.state == 0) {
        if (!listedBefore)
            RaiseNotice(event.vid, noticeName, event.text);
    } else if (event.state == 4) {
        online->UpdateVisitor(event);
        panel->OnChatEnded(event);
        if (own)
            m_board->AppendChatLine(event.vid, QStringLiteral("对话结束"), event.date, event.time,
                                    CHAT_LINE_SYSTEM, endNo);
    } else if (event.state == 5) {
        panel->OnChatEnded(event);
        RaiseNotice(event.vid, noticeName, QStringLiteral("离开网站"));
    } else {
        panel->RemoveVisitor(event.vid);
    }
    if (event.code == QLatin1String(VISITOR_EVENT_CHAT) && own) {
        m_board->AppendChatLine(event.vid, event.text, GetDateString(), GetTimeString(), event.chatFlag,
                                event.historyNo);
        RaiseNotice(event.vid, noticeName, event.text);
        m_board->TabStrip()->m_bShowIcon = 1;
        m_board->TabStrip()->update();
    }
    if (event.code == QLatin1String(VISITOR_EVENT_PAGE))
        online->UpdateVisitorPage(event);
}

void CDlgMain::RaiseNotice(const QString& vid, const QString& name, const QString& text) {
    const bool someForeground = !m_foregroundCheck || m_foregroundCheck();
    if (!someForeground)
        return;
    const bool mainForeground = QApplication::activeWindow() == this;
    if (mainForeground && m_board->NeedVisitorNotice(vid) != 1)
        return;
    m_tip->ShowNotice(vid, name, text);
    QApplication::alert(this);
}

void CDlgMain::OnConversationEvent(const stVisitorNotice& notice) {
    if (notice.code != QLatin1String("0x0001") && notice.code != QLatin1String("0x0002"))
        return;
    m_departures.Push(notice);
}

void CDlgMain::RemoveDeparted(const std::vector<stVisitorNotice>& notices) {
    // A slice runs on a timer of its own, which the close's filter does not see: after the close the
    // services are released and the loop is ending.
    if (m_host->IsClosed())
        return;
    // Whether each departure still stands is decided once, by the visitor table as the online list
    // ends it; a visitor who is back keeps its conversation on screen.
    for (const stVisitorNotice& notice : m_board->VisitorsGone(notices))
        ConversationPanel()->ClearIfCurrent(notice.text);
}

void CDlgMain::OnAccessResult(VisitorRecord* row) {
    if (!row)
        return;
    if (row->code == QLatin1String("0x0001")) {
        tgListCtrlNode node;
        node.vid = row->vid;
        node.note = row->name;
        node.lastChatTime = row->date_time;
        node.count = row->count;
        m_records->SetListNode(node); // a node the page holds already is dropped here
    } else if (row->code == QLatin1String("0x0002")) {
        m_records->OnChatRow(*row);
    } else if (row->code == QLatin1String("0x0003")) {
        m_visitor->AddTrackRow(*row);
    } else if (row->code == QLatin1String("0x0004")) {
        m_visitor->AddVisitor(*row);
    } else if (row->code == QLatin1String("0x0005")) {
        m_visitor->OnChatRow(*row);
    }
}

void CDlgMain::OnHistoryLine(const stChatLine& line) {
    m_board->AppendChatLine(line.vid, line.theText, line.theDate, line.theTime, line.theType, line.historyNo);
}

void CDlgMain::OnLeaveMessageRow(const stLeaveMsg& row) {
    if (row.code == QLatin1String("0x0001"))
        m_leaveMsg->AddRow(row); // the page counts the unhandled ones on the badge
}

} // namespace velmora
