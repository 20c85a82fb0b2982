#pragma once

#include "windows/SkinnedDialog.h"

class QLabel;

namespace velmora {

class CHyperLink;
class CxSkinButton;
class LoginWindowHost;

// The connecting window: stands in for the sign-in window while a sign-in runs, shows what the
// sign-in is doing or why it failed, lets the agent cancel and links to the help page. Made once,
// hidden; it lives until the program ends (closing only hides it).
class CDlgConnect : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 377;
    static constexpr int kHeight = 271;

    explicit CDlgConnect(LoginWindowHost* host, QWidget* parent = nullptr);

    // Sets the status text of a status number (0..7; others change nothing). 0 and 1 also hide the
    // window; the others leave it as it is. UI thread.
    void SetStatus(int status);
    // The same from any thread: the change reaches the window whole on the UI thread, in call order.
    void PostStatus(int status);

    // Cancel (the 取消 button, the corner button, Escape): posts the cancel to the main window, then
    // hides the window.
    void OnBtnCancel();

    QString StatusText() const { return m_statusText; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    CxSkinButton* CancelButton() const { return m_cancel; }
    CxSkinButton* CloseButton() const { return m_close; }
    CHyperLink* HelpLink() const { return m_helpLink; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    LoginWindowHost* m_host;
    QString m_statusText;
    QLabel* m_statusLabel = nullptr;
    CxSkinButton* m_cancel = nullptr;
    CxSkinButton* m_close = nullptr;
    CHyperLink* m_helpLink = nullptr;
};

} // namespace velmora
