/*
 * Sign-in progress window: a fixed-size skinned dialog with rounded corners, a centred status
 * label, a cancel button, a corner close button and a help link. ConnectStatusText turns status
 * numbers into text. PostStatus routes a change from any thread to SetStatus on the UI thread.
 * Both buttons and reject all go through OnBtnCancel, which posts the cancel command to the host
 * and only hides the window.
 */
#include "windows/DlgConnect.h"

#include "app/ServerSettings.h"
#include "app/SignInTexts.h"
#include "controls/HyperLink.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "controls/UiThread.h"
#include "controls/WinColor.h"
#include "controls/WinGeometry.h"
#include "windows/LoginWindowHost.h"

#include <QLabel>
#include <QPainter>

namespace velmora {

CDlgConnect::CDlgConnect(LoginWindowHost* host, QWidget* parent) : SkinnedDialog(parent), m_host(host) {
    setFixedSize(kWidth, kHeight);
    CentreOnScreen();
    SetRoundedOutline(rect(), 7, 7);

    m_close = AddSkinButton(QString(), 141, 140, 140, 138, width() - 37, 1);
    m_close->resize(32, 24);
    m_cancel = AddSkinButton(QStringLiteral("取消"), 144, 145, 145, 134, 0, 0);
    connect(m_close, &QPushButton::clicked, this, &CDlgConnect::OnBtnCancel);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgConnect::OnBtnCancel);

    m_statusText = ConnectInitialText();
    m_statusLabel = AddLabel(m_statusText, QPoint());
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    // The label spans the width less 30 pixels on each side, so long failure texts wrap inside it.
    m_statusLabel->setGeometry(RectFromLTRB(30, 112, kWidth - 30, 180));

    setWindowIcon(LoadIconResource(128));
    setWindowTitle(QStringLiteral("Velmora-连接"));

    m_helpLink = new CHyperLink(QStringLiteral("常见问题帮助?"), this);
    m_helpLink->m_crLink = 0x00B17B1B;
    m_helpLink->m_crHover = 0x000000FF;
    m_helpLink->m_crPressed = 0x00B17B1B;
    m_helpLink->m_crBackground = ColorRefFromColor(palette().color(QPalette::Button));
    m_helpLink->SetURL(ServerSettings::Url(QStringLiteral("information")));
    m_helpLink->move(kWidth - 110, 243);

    m_cancel->move(width() / 2 - m_cancel->width() / 2, height() - m_cancel->height() - 10);
}

void CDlgConnect::SetStatus(int status) {
    const QString text = ConnectStatusText(status);
    // An unknown status number maps to empty text, and both the text and the visibility stay as
    // they were.
    if (text.isEmpty())
        return;
    m_statusText = text;
    m_statusLabel->setText(text);
    if (ConnectStatusHides(status))
        hide();
}

void CDlgConnect::PostStatus(int status) {
    RunOnUiThread(this, [this, status] { SetStatus(status); });
}

void CDlgConnect::OnBtnCancel() {
    PostLoginCommand(m_host, LoginCommand::Cancel, this);
    hide();
}

void CDlgConnect::reject() {
    OnBtnCancel();
}

void CDlgConnect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!Background().isNull())
        painter.drawPixmap(RectFromLTRB(0, 0, 376, 270), Background());
}

void CDlgConnect::resizeEvent(QResizeEvent* event) {
    SkinnedDialog::resizeEvent(event);
    // resizeEvent can run while the constructor sizes the window, before m_cancel exists. The
    // button stays centred, 10 pixels above the bottom.
    if (m_cancel)
        m_cancel->move(width() / 2 - m_cancel->width() / 2, height() - m_cancel->height() - 10);
}

} // namespace velmora
