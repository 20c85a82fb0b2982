#include "app/ui/DlgMain.h"

#include "app/LogFile.h"
#include "app/Session.h"
#include "controls/Fonts.h"
#include "controls/SkinButton.h"
#include "controls/UiThread.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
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

QImage LoadSkinImage(const QString& baseDir, const char* name) {
    return QImage(baseDir + QString::fromLatin1(name));
}

} // namespace

CDlgMain::CDlgMain(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    Session().online = 0;
    m_baseDir = GetCurrentDir();
    m_skin.left = LoadSkinImage(m_baseDir, "/res/main_top_left.bmp");
    m_skin.right = LoadSkinImage(m_baseDir, "/res/main_top_right.bmp");
    m_skin.middle = LoadSkinImage(m_baseDir, "/res/main_top_mid.bmp");
    m_skin.bottom = LoadSkinImage(m_baseDir, "/res/main_top_button.bmp");
    m_nameFont = MakeFont(QStringLiteral("宋体"), 13, 700);
    m_textFont = MakeFont(QStringLiteral("宋体"), 12);
    m_statusText = QStringLiteral("[在线]");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDlgMain::~CDlgMain() {
    if (m_flashTimerId != 0) {
        KillTrayFlashTimer(m_flashTimerId);
        TrayBlinkMap().erase(m_flashTimerId);
    }
    DeleteTrayIcon(this);
}

void CDlgMain::OnInitDialog() {
    // Nothing of the window shows and it has no task-bar button until the first sign-in.
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(QStringLiteral("Velmora"));
    setGeometry(0, -100, 0, 0);
    ApplyRoundedRegion(7);
    CreateButtons();
    CreatePages();
    CreateTrayMenu();
    m_flashStart = new QTimer(this);
    m_flashStart->setSingleShot(true);
    connect(m_flashStart, &QTimer::timeout, this, &CDlgMain::OnFlashStartTimer);

    CLogFile* log = CLogFile::GetInstance();
    log->Init();
    log->SetTimeStampFlag(true);
    log->Write("%s", "Log Start Here..............\r\n");

    Session().loginState = 0;
    ShowPage(0);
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
    Button(IdClose)->setToolTip(QStringLiteral("关闭"));
    Button(IdMinimise)->setToolTip(QStringLiteral("最小化"));
    Button(IdMaximise)->setToolTip(QStringLiteral("最大化"));
    CxSkinButton* leaveMsg = Button(IdLeaveMsgPage);
    leaveMsg->LoadNumberImages();
    leaveMsg->m_nBadgeCount = 0;
}

void CDlgMain::CreatePages() {
    for (auto& page : m_pages) {
        page = new QWidget(this);
        page->hide();
    }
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
    default:
        break;
    }
    for (int i = 0; i < kPageCount; ++i) {
        if (kPageButtons[static_cast<size_t>(i)] == id) {
            ShowPage(i);
            if (i != 0) {
                Session().onlineTabFlag = 0;
                Session().chatTabFlag = 0;
            }
        }
    }
}

void CDlgMain::SetStatusLabel(int presence) {
    if (presence == 1)
        m_statusText = QStringLiteral("[离开]");
    else if (presence == 2)
        m_statusText = QStringLiteral("[离线]");
    else
        m_statusText = QStringLiteral("[在线]");
    update();
}

void CDlgMain::OnBtnClose() {
    hide();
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
        emit LoginRequested();
        break;
    case 1:
        emit ConnectCancelRequested();
        break;
    case 2:
        emit SendRequested();
        break;
    default:
        break;
    }
}

void CDlgMain::OnTrayNotify(int id, TrayMouse mouse) {
    if (id != kTrayIconId)
        return;
    if (mouse == TrayMouse::LeftButtonDown) {
        showNormal();
        raise();
        activateWindow();
    } else if (mouse == TrayMouse::RightButtonDown) {
        raise();
        activateWindow();
        m_trayMenu->popup(QCursor::pos());
    }
}

void CDlgMain::OnMenuCommand(int command) {
    switch (command) {
    case CmdPhrases:
        emit PhrasesRequested();
        break;
    case CmdOnline:
        emit OnlineRequested();
        break;
    case CmdAway:
        emit AwayRequested();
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
    RunOnUiThread(this, [this] { m_flashStart->start(m_flashDelay); });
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
    event->ignore();
    emit CloseRequested();
}

} // namespace velmora
