#pragma once

#include "app/ui/MainFrame.h"
#include "controls/TrayIcon.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

class QMenu;
class QTimer;

namespace velmora {

class CxSkinButton;

// The main window: a frameless, skinned frame with five pages behind five side buttons, the tray icon
// and its menu, the left-message badge, and the routing of an Enter that no window took.
class CDlgMain : public QWidget {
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

    explicit CDlgMain(QWidget* parent = nullptr);
    ~CDlgMain() override;

    // The steps after construction: frame, pages, sign-in window, buttons, popup, the log's start line.
    void OnInitDialog();

    // Shows page 0 to 4 and disables its button; the other side buttons are enabled.
    void ShowPage(int page);
    int CurrentPage() const { return m_page; }
    QWidget* Page(int page) const;
    CxSkinButton* Button(int id) const;

    // The presence text beside the nickname: 1 "[离开]", 2 "[离线]", anything else "[在线]".
    void SetStatusLabel(int presence);
    QString StatusText() const { return m_statusText; }

    // The unhandled left messages shown on button 1109.
    int BadgeCount() const { return m_badgeCount; }

    // The caption buttons.
    void OnBtnClose();
    void OnBtnMinimise();
    void ToggleMaximise();
    bool IsMaximisedByButton() const { return m_maximised; }

    // The desktop's work area (the screen without the task bar); tests set their own.
    QRect WorkArea() const;
    void SetWorkAreaForTesting(const QRect& area) { m_workAreaOverride = area; }

    // An Enter that no window took: by the sign-in state 0 signs in, 1 cancels, 2 sends.
    void RouteEnter();

    // The tray: the icon record, the menu and the flashing (UI thread; other threads use the
    // thread-safe starters below).
    NotifyIconData& TrayData() { return m_tray.data; }
    void OnTrayNotify(int id, TrayMouse mouse);
    QMenu* TrayMenu() const { return m_trayMenu; }
    void OnMenuCommand(int command);
    // Timer 1: after 10 ms the icon blinks between icons 128 and 144 every 500 ms.
    void StartTrayFlashing();
    // Stops the blinking and shows `iconId`.
    void StopTrayFlashing(int iconId);
    int FlashTimerId() const { return m_flashTimerId; }
    void SetFlashIntervalsForTesting(std::chrono::milliseconds startDelay, std::chrono::milliseconds period);

    // The step that moves the window onto the work area after the system maximised it.
    static QRect SystemMaximisedRect(const QRect& workArea);

signals:
    // Enter routed by the sign-in state.
    void LoginRequested();
    void ConnectCancelRequested();
    void SendRequested();
    // Tray menu commands that belong to the connection host.
    void OnlineRequested();
    void AwayRequested();
    void PhrasesRequested();
    // The window was closed by the agent (tray menu "退出Velmora" or the system): the host's close.
    void CloseRequested();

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
    void CreateButtons();
    void CreatePages();
    void CreateTrayMenu();
    void LayOut(QSize client);
    void ApplyRoundedRegion(int corner);
    void OnSideButton(int id);
    void OnFlashStartTimer();
    HitZone ZoneAt(const QPoint& globalPos) const;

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
