#pragma once

#include "windows/SkinnedDialog.h"

#include <QTimer>
#include <chrono>
#include <functional>

class QCheckBox;
class QLineEdit;

namespace velmora {

class CHyperLink;
class CxSkinButton;
class LoginWindowHost;

// The sign-in window: organisation id, agent number and password, the remember and automatic
// sign-in boxes, the server settings button and two links. It shows the remembered sign-in of
// xml/login.xml, refuses a second sign-in of an account held on this machine (the lock file) and
// hands the start of the sign-in to the main window. With the automatic flag remembered it presses
// sign-in by itself shortly after it opens.
class CDlgLogin : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 377;
    static constexpr int kHeight = 271;
    static constexpr int kMaxFieldLength = 50;
    // The one-shot timer that presses sign-in for the automatic flag.
    static constexpr int kAutoLoginTimerId = 10;
    static constexpr std::chrono::milliseconds kAutoLoginDelay{100};

    struct Intervals {
        std::chrono::milliseconds encryptWait; // after the first run of "encrypt", before the read
        std::chrono::milliseconds autoLoginDelay;
    };
    static Intervals DefaultIntervals();

    // Makes the window (hidden) and runs its initialisation: settings, links, the remembered sign-in
    // and the one-shot timer. The window deletes nothing itself: its owner keeps it.
    explicit CDlgLogin(LoginWindowHost* host, QWidget* parent = nullptr,
                       Intervals intervals = DefaultIntervals());

    // The sign-in press (button 1003, the automatic timer, the main window's Enter).
    void OnBtnLogin();
    // The server settings button: runs the settings dialog modally.
    void OnBtnNetSet();
    void OnBtnAuto();
    void OnBtnRemember();
    void OnBtnClose();

    // The values the main window reads for the sign-in.
    QString OrgId() const { return m_orgId; }
    QString AgentNo() const { return m_agentNo; }
    QString Password() const { return m_password; }
    int Remember() const { return m_remember; }
    int AutoLogin() const { return m_auto; }
    QString ImsAddress() const { return m_imsAddress; }
    QString ImsPort() const { return m_imsPort; }
    QString LockFilePath() const { return m_lockFilePath; }

    QLineEdit* OrgEdit() const { return m_orgEdit; }
    QLineEdit* AgentEdit() const { return m_agentEdit; }
    QLineEdit* PasswordEdit() const { return m_passwordEdit; }
    QCheckBox* RememberBox() const { return m_rememberBox; }
    QCheckBox* AutoBox() const { return m_autoBox; }
    CxSkinButton* LoginButton() const { return m_login; }
    CxSkinButton* NetSetButton() const { return m_netSet; }
    CxSkinButton* MinimiseButton() const { return m_minimise; }
    CxSkinButton* CloseButton() const { return m_close; }
    CHyperLink* RegisterLink() const { return m_registerLink; }
    CHyperLink* IntroLink() const { return m_introLink; }
    bool AutoLoginTimerActive() const { return m_autoTimer.isActive(); }

    // Tests: called with the settings dialog while it runs modally (instead of waiting for the agent).
    void SetNetSetDriverForTesting(std::function<void(QDialog&)> driver) {
        m_netSetDriver = std::move(driver);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateControls(int clientWidth, int clientHeight);
    void ReadUrls();
    void ReadServerConfig();
    void LoadLoginInfo();
    void OnTimer();
    // Starts the sign-in when the account is free; true when the start was handed over.
    bool CheckAccountLock(const QString& orgId, const QString& agentNo);
    // Hands the start of the sign-in to the host; true.
    bool StartSignIn();
    // The data exchange: controls into the values, or the values into the controls.
    void UpdateData(bool fromControls);

    LoginWindowHost* m_host;
    Intervals m_intervals;
    QString m_orgId, m_agentNo, m_password;
    int m_remember = 0;
    int m_auto = 0;
    QString m_imsAddress, m_imsPort;
    QString m_lockFilePath;

    QLineEdit* m_orgEdit = nullptr;
    QLineEdit* m_agentEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_rememberBox = nullptr;
    QCheckBox* m_autoBox = nullptr;
    CxSkinButton* m_login = nullptr;
    CxSkinButton* m_netSet = nullptr;
    CxSkinButton* m_minimise = nullptr;
    CxSkinButton* m_close = nullptr;
    CHyperLink* m_registerLink = nullptr;
    CHyperLink* m_introLink = nullptr;
    QTimer m_autoTimer;
    std::function<void(QDialog&)> m_netSetDriver;
};

} // namespace velmora
