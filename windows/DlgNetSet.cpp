/*
 * Builds the fixed-size, modal server settings dialog with its buttons and two edits, then fills
 * the edits from ServerSettings through LoadConfig. 确定 runs OnBtnOk, which calls SaveConfig to
 * copy both edits into m_ip and m_portText and write them through ServerSettings::SaveIms. It then
 * reports the result and closes with accept whether or not the write worked. 取消 and the close
 * button both reject without writing anything.
 */
#include "windows/DlgNetSet.h"

#include "app/ServerSettings.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "controls/WinGeometry.h"

#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace velmora {
CDlgNetSet::CDlgNetSet(QWidget* parent) : SkinnedDialog(parent) {
    setFixedSize(kWidth, kHeight);
    CentreOnScreen();
    setModal(true);

    // Inside the background's bottom strip (below its line at y = 230), as on the sign-in window.
    m_ok = AddSkinButton(QStringLiteral("确定"), 144, 145, 145, 134, 100, 237);
    m_cancel = AddSkinButton(QStringLiteral("取消"), 144, 145, 145, 134, 205, 237);
    // This comes after setFixedSize, so width() is already kWidth and the button's left edge is
    // 377 - 37 = 340.
    m_close = AddSkinButton(QString(), 141, 140, 140, 138, width() - 37, 1);
    m_close->resize(32, 24);
    connect(m_ok, &QPushButton::clicked, this, &CDlgNetSet::OnBtnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    // The outline follows rect(), which already has the fixed size.
    SetRoundedOutline(rect(), 7, 7);
    SetDragArea([](const QPoint& pos) { return pos.y() < 25; });

    AddLabel(QStringLiteral("服务器地址："), QPoint(62, 124));
    AddLabel(QStringLiteral("服务器端口："), QPoint(62, 162));
    m_address = AddEdit(QRect(150, 119, 160, 24), kMaxAddressLength);
    m_port = new QLineEdit(this);
    m_port->setGeometry(150, 157, 160, 24);
    // This pattern accepts any string of digits, including an empty one, with no bound on length
    // or value.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));

    // This must come after both edits exist, because LoadConfig writes into them.
    LoadConfig();
    setWindowTitle(QStringLiteral("网络设置"));
}

void CDlgNetSet::LoadConfig() {
    m_ip = ServerSettings::ImsIp();
    m_portText = ServerSettings::ImsPort();
    m_address->setText(m_ip);
    m_port->setText(m_portText);
}

int CDlgNetSet::SaveConfig() {
    m_ip = m_address->text();
    m_portText = m_port->text();
    return ServerSettings::SaveIms(m_ip, m_portText) ? 1 : 0;
}

void CDlgNetSet::OnBtnOk() {
    const bool saved = SaveConfig() == 1;
    ShowMessageBox(this, saved ? QStringLiteral("配置成功") : QStringLiteral("配置失败"));
    accept();
}

void CDlgNetSet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Until a background is loaded, the window stays plain white.
    if (!Background().isNull())
        painter.drawPixmap(RectFromLTRB(0, 0, 376, 270), Background());
}

} // namespace velmora
