#pragma once

#include "app/ConnectionHost.h"
#include "app/HostWindows.h"
#include "app/ui/MainFrame.h"
#include "controls/SlicedQueue.h"
#include "controls/TrayIcon.h"
#include "windows/DlgLogin.h"
#include "windows/DlgTemplate.h"
#include "windows/LoginWindowHost.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QTimer;

namespace velmora {

class CDlgChat;
class CDlgChatBoard;
class CDlgConnect;
class CDlgLeaveMsg;
class CDlgMsgTip;
class CDlgOnLineUser;
class CDlgRecordEx;
class CDlgSetting;
class CDlgVisitor;
class CListCtrlEdit;
class CxSkinButton;

// How the main window is made: the host's intervals, the sign-in window's, the slices in which it
// works off the idle watchdog's notices, and the sign-in support (the program's own when none is
// given). Tests shorten the intervals and record the support.
struct MainWindowOptions {
    HostTiming hostTiming;
    CDlgLogin::Intervals loginIntervals = CDlgLogin::DefaultIntervals();
    CSlicedQueue<stVisitorNotice>::Timing departureSlices;
    ISignInSupport* support = nullptr;
};

// The main window: a frameless, skinned frame with five pages behind five side buttons, the tray icon
// and its menu, the left-message badge, and the routing of an Enter that no window took.
//
// As the windows' side of the connection host it implements IHostWindows: every call that comes from a
// worker thread carries its whole window part to the UI thread with copies, in arrival order.
class CDlgMain : public QWidget, public IHostWindows, public LoginWindowHost, public VisitorNoteSink {
    Q_OBJECT
public:
    // Button ids of the frame, as the window's resources name them.
    enum ButtonId {
        IdClose = 1017,
        IdMinimise = 1018,
        IdMaximise = 1019,
        IdAgentPicture = 1033,
        IdChatBoardPage = 1034,
        IdRecordsPage = 1035,
        IdVisitorsPage = 1036,
        IdSettingsPage = 1037,
        IdLeaveMsgPage = 1109,
    };
    // Tray menu commands.
    enum MenuCommand { CmdPhrases = 32805, CmdOnline = 32794, CmdAway = 32793, CmdExit = 32786 };
    static constexpr int kPageCount = 5;
    // The tray icon shown while blinking with icon 128.
    static constexpr int kTrayFlashIconB = 144;
    // Delay of the timer that starts the tray's flashing.
    static constexpr std::chrono::milliseconds kFlashStartDelay{10};

    explicit CDlgMain(QWidget* parent = nullptr, MainWindowOptions options = {});
    ~CDlgMain() override;

    // The steps after construction: the services, frame, pages, sign-in window, buttons, popup and the
    // log's start line.
    void OnInitDialog();

    // Shows page 0 to 4 and disables its button; the other side buttons are enabled.
    void ShowPage(int page);
    int CurrentPage() const { return m_page; }
    QWidget* Page(int page) const;
    CxSkinButton* Button(int id) const;

    // The presence text beside the nickname: 1 "[离开]", 2 "[离线]", anything else "[在线]".
    void SetPresenceLabel(int presence);
    QString StatusText() const { return m_statusText; }

    // The unhandled left messages shown on button 1109.
    int BadgeCount() const { return m_badgeCount; }

    // The caption buttons. Close hides the window to the tray; where the desktop has no notification
    // area it acts as the tray menu's "退出Velmora".
    void OnBtnClose();
    void OnBtnMinimise();
    void ToggleMaximise();
    bool IsMaximisedByButton() const { return m_maximised; }

    // The desktop's work area (the screen without the task bar); tests set their own.
    QRect WorkArea() const;
    void SetWorkAreaForTesting(const QRect& area) { m_workAreaOverride = area; }

    // An Enter that no window took: by the sign-in state 0 signs in, 1 cancels, 2 sends.
    void RouteEnter();

    // Notices of the pages: 0 nickname changed, 1 visitor profile saved, 2 visitor note saved (the
    // editor's id and name), 3 left message handled (the page marks its row itself).
    int OnChildNotify(int code, const QString& vid = QString(), const QString& name = QString());
    // The notice popup was clicked: 0 a chat line (opens the conversation), 1 an arrival or departure.
    int OnTipClicked(int kind, const QString& vid);
    // Whether some window is in the foreground (other programs' windows cannot be seen here).
    void SetForegroundCheck(std::function<bool()> check);

    // The windows and the host, for tests.
    CConnectionHost* Host() const { return m_host.get(); }
    CDlgLogin* LoginWindow() const { return m_login; }
    CDlgConnect* ConnectWindow() const { return m_connect; }
    CDlgChatBoard* ChatBoard() const { return m_board; }
    CDlgChat* ConversationPanel() const;
    CDlgOnLineUser* OnlineList() const;
    CDlgRecordEx* RecordsPage() const { return m_records; }
    CDlgVisitor* VisitorPage() const { return m_visitor; }
    CDlgSetting* SettingsPage() const { return m_setting; }
    CDlgLeaveMsg* LeaveMessagePage() const { return m_leaveMsg; }
    CDlgMsgTip* NoticePopup() const { return m_tip; }
    QLabel* StatusLine() const { return m_statusLine; }

    // IHostWindows.
    SignInFields ReadSignInFields() override;
    void ShowSignIn(bool show) override;
    void StartConnecting() override;
    void SetConnectingStatus(int status) override;
    void HideConnecting() override;
    void ShowMainWindow() override;
    void ActivateMainWindow() override;
    void HideMainWindow() override;
    void SetAgentToolTip(const QString& tip) override;
    void SetStatusLine(const QString& text) override;
    void SetStatusLabel(const QString& text) override;
    void PostClose() override;
    void EndMainDialog() override;
    void AddTrayIcon(const QString& tip, int iconId) override;
    void RemoveTrayIcon() override;
    void SetTrayIcon(int iconId) override;
    void SetTrayTip(const QString& tip) override;
    void StartTrayFlashing() override;
    int AskNow(const HostMessageBox& box) override;
    void AskLater(const HostMessageBox& box, std::function<void(int answer)> answered) override;
    void ShowMessageLater(const HostMessageBox& box) override;
    void ShowTyping(const QString& vid, const QString& text) override;
    void ClearLeaveMessages() override;
    void OnQueuedMessage(const stResendNotice& notice) override;
    void OnVisitorEvent(const VisitorEvent& event) override;
    void OnConversationEvent(const stVisitorNotice& notice) override;
    void OnAccessResult(VisitorRecord* row) override;
    void OnHistoryLine(const stChatLine& line) override;
    void OnLeaveMessageRow(const stLeaveMsg& row) override;

    // LoginWindowHost.
    void OnLoginCommand(LoginCommand command, QWidget* sender) override;
    // VisitorNoteSink.
    void OnVisitorNoted(const QString& vid, const QString& name) override;

    // A close that the user or the session has already decided (a termination signal): on line it
    // signs out as the confirmed close does, without the question; off line the program ends at once.
    void CloseDecided();

    // The tray: the icon record, the menu and the flashing (UI thread; other threads use the
    // thread-safe starters below). Without a notification area the menu opens from a right click on
    // the agent picture.
    NotifyIconData& TrayData() { return m_tray.data; }
    void OnTrayNotify(int id, TrayMouse mouse);
    QMenu* TrayMenu() const { return m_trayMenu; }
    void OnMenuCommand(int command);
    // Stops the blinking and shows `iconId`.
    void StopTrayFlashing(int iconId);
    int FlashTimerId() const { return m_flashTimerId; }
    void SetFlashIntervalsForTesting(std::chrono::milliseconds startDelay, std::chrono::milliseconds period);

    // The step that moves the window onto the work area after the system maximised it.
    static QRect SystemMaximisedRect(const QRect& workArea);

signals:
    // The main dialog ended: every service has stopped; the program ends.
    void DialogEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Every close goes through here: a box or menu running its own loop is ended first.
    void RequestClose(CConnectionHost::CloseKind kind);
    static constexpr std::chrono::milliseconds kNestedLoopRetry{10};
    void OnAgentPictureMenu(const QPoint& pos);
    void CreateButtons();
    void CreatePages();
    void CreateTrayMenu();
    void LayOut(QSize client);
    void ApplyRoundedRegion(int corner);
    void OnSideButton(int id);
    void OnFlashStartTimer();
    HitZone ZoneAt(const QPoint& globalPos) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void HandleVisitorEvent(const VisitorEvent& event, int startNo, int endNo, const QString& noticeName);
    void RaiseNotice(const QString& vid, const QString& name, const QString& text);
    // Idle visitors leave the conversation panel, the chat board and the online list (UI thread).
    void RemoveDeparted(const std::vector<stVisitorNotice>& notices);
    void ShowFromTray();

    MainWindowOptions m_options;
    std::unique_ptr<ISignInSupport> m_ownSupport;
    std::unique_ptr<CConnectionHost> m_host;
    std::function<bool()> m_foregroundCheck;
    CDlgLogin* m_login = nullptr;
    CDlgConnect* m_connect = nullptr;
    CDlgChatBoard* m_board = nullptr;
    CDlgRecordEx* m_records = nullptr;
    CDlgVisitor* m_visitor = nullptr;
    CDlgSetting* m_setting = nullptr;
    CDlgLeaveMsg* m_leaveMsg = nullptr;
    CDlgMsgTip* m_tip = nullptr;
    QLabel* m_statusLine = nullptr;
    // The idle watchdog's notices: one pass may report thousands of visitors at once, so they are
    // worked off in slices between which the windows stay responsive.
    CSlicedQueue<stVisitorNotice> m_departures{
        this, [this](const std::vector<stVisitorNotice>& notices) { RemoveDeparted(notices); },
        [](const stVisitorNotice& notice) { return notice.text; }, m_options.departureSlices};
    bool m_ended = false;

    QString m_baseDir;
    MainSkin m_skin;
    QFont m_nameFont;
    QFont m_textFont;
    QString m_statusText;
    int m_badgeCount = 0;
    int m_page = -1;

    std::array<CxSkinButton*, 9> m_buttons{};
    std::array<QWidget*, kPageCount> m_pages{};

    CTray m_tray;
    int m_flashTimerId = 0;
    QTimer* m_flashStart = nullptr;
    std::chrono::milliseconds m_flashDelay = kFlashStartDelay;
    std::chrono::milliseconds m_flashPeriod = kTrayFlashInterval;
    QMenu* m_trayMenu = nullptr;

    bool m_maximised = false;
    QRect m_savedRect;
    QRect m_workAreaOverride;

    // A drag of the window's edge or caption that the window carries out itself.
    int m_dragSide = 0;
    bool m_dragMove = false;
    QPoint m_dragStart;
    QRect m_dragRect;
};

} // namespace velmora
