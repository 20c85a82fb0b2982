#include "windows/DlgLogin.h"

#include "app/AccountLock.h"
#include "app/LogFile.h"
#include "app/LoginXml.h"
#include "app/ServerSettings.h"
#include "app/Session.h"
#include "controls/Fonts.h"
#include "controls/HyperLink.h"
#include "controls/MessageBox.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "platform/AnsiCodec.h"
#include "windows/DlgNetSet.h"
#include "windows/LoginWindowHost.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <cstring>
#include <thread>

namespace velmora {
namespace {

// The window's layout is given in dialog units of its template; these are the pixel sizes of one
// horizontal and one vertical unit's base (7 by 14 pixels for 4 by 8 units) for its 9-point font.
int dluX(int x) {
    return (x * 7 * 2 + 4) / (4 * 2);
}
int dluY(int y) {
    return (y * 14 * 2 + 8) / (8 * 2);
}
QRect dluRect(int x, int y, int w, int h) {
    return QRect(dluX(x), dluY(y), dluX(w), dluY(h));
}

// The template's client size, before the window is resized.
constexpr int kTemplateWidth = 214;
constexpr int kTemplateHeight = 159;

CHyperLink* addLink(const QString& text, QWidget* parent, const QPoint& where) {
    auto* link = new CHyperLink(text, parent);
    link->m_crLink = 0x00B17B1B;
    link->m_crHover = 0x000000FF;
    link->m_crPressed = 0x00B17B1B;
    link->m_crBackground = ColorRefFromColor(parent->palette().color(QPalette::Button));
    link->move(where);
    return link;
}

} // namespace

CDlgLogin::Intervals CDlgLogin::DefaultIntervals() {
    return {LoginXml::kEncryptWait, kAutoLoginDelay};
}

CDlgLogin::CDlgLogin(LoginWindowHost* host, QWidget* parent, Intervals intervals)
    : SkinnedDialog(parent), m_host(host), m_intervals(intervals) {
    setWindowIcon(LoadIconResource(128));
    const int w = dluX(kTemplateWidth);
    const int h = dluY(kTemplateHeight);
    move(0, 0);
    setFixedSize(kWidth, kHeight);
    SetRoundedOutline(QRect(0, 0, w, h - 5), 10, 8);
    SetDragArea([](const QPoint& pos) { return pos.y() < 25; });
    CreateControls(w, h);
    setWindowTitle(QStringLiteral("Velmora-登录"));

    ReadUrls();
    ReadServerConfig();
    LoadLoginInfo();

    m_autoTimer.setSingleShot(true);
    m_autoTimer.setInterval(m_intervals.autoLoginDelay);
    connect(&m_autoTimer, &QTimer::timeout, this, &CDlgLogin::OnTimer);
    m_autoTimer.start();
}

void CDlgLogin::CreateControls(int w, int h) {
    // The template's boxes, widened where the text needs more room in our font.
    const auto addLabel = [this](const QString& text, const QRect& where) {
        QLabel* label = AddLabel(text, where.topLeft());
        label->resize(qMax(where.width(), label->sizeHint().width()), where.height());
    };
    addLabel(QStringLiteral("机构："), dluRect(33, 61, 22, 8));
    addLabel(QStringLiteral("工号："), dluRect(33, 79, 21, 8));
    addLabel(QStringLiteral("密码："), dluRect(33, 100, 23, 8));
    // The links' column moves left as far as the longer text needs to stay inside the window, and the
    // edits end a few pixels before it.
    const QString registerText = QStringLiteral("注册账号");
    const QString introText = QStringLiteral("Velmora介绍");
    const QFontMetrics linkMetrics(MakeFont(QStringLiteral("Arial"), 14, 400));
    const int linkWidth =
        qMax(linkMetrics.horizontalAdvance(registerText), linkMetrics.horizontalAdvance(introText)) + 3;
    const int linkX = qMin(dluX(170), w - 4 - linkWidth);
    const auto editRect = [linkX](int x, int y, int cx, int cy) {
        QRect r = dluRect(x, y, cx, cy);
        r.setWidth(qMin(r.width(), linkX - 6 - r.x()));
        return r;
    };
    m_orgEdit = AddEdit(editRect(57, 60, 107, 14), kMaxFieldLength);
    m_agentEdit = AddEdit(editRect(57, 78, 107, 12), kMaxFieldLength);
    m_passwordEdit = AddEdit(editRect(57, 99, 107, 12), kMaxFieldLength);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->installEventFilter(this);

    m_rememberBox = new QCheckBox(this);
    m_rememberBox->setGeometry(dluRect(57, 120, 8, 8));
    addLabel(QStringLiteral("记住密码"), dluRect(66, 119, 40, 8));
    m_autoBox = new QCheckBox(this);
    m_autoBox->setGeometry(dluRect(132, 119, 8, 8));
    addLabel(QStringLiteral("自动登录"), dluRect(142, 118, 40, 8));
    connect(m_autoBox, &QCheckBox::clicked, this, &CDlgLogin::OnBtnAuto);
    connect(m_rememberBox, &QCheckBox::clicked, this, &CDlgLogin::OnBtnRemember);

    m_registerLink = addLink(registerText, this, QPoint(linkX, dluY(81)));
    m_introLink = addLink(introText, this, QPoint(linkX, dluY(99)));

    // Our button pictures carry no lettering, so the two large buttons say what they do.
    m_login = AddSkinButton(QStringLiteral("登录"), 131, 132, 132, 134, w - 82, h - 40);
    m_login->SetTextColor(0x00FFFFFF);
    m_login->setDefault(true);
    m_netSet = AddSkinButton(QStringLiteral("网络设置"), 135, 136, 136, 236, 10, h - 40);
    m_minimise = AddSkinButton(QString(), 139, 142, 142, 138, w - 68, 1);
    m_close = AddSkinButton(QString(), 141, 140, 140, 138, w - 37, 1);
    connect(m_login, &QPushButton::clicked, this, &CDlgLogin::OnBtnLogin);
    connect(m_netSet, &QPushButton::clicked, this, &CDlgLogin::OnBtnNetSet);
    connect(m_minimise, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_close, &QPushButton::clicked, this, &CDlgLogin::OnBtnClose);
}

void CDlgLogin::ReadUrls() {
    m_registerLink->SetURL(ServerSettings::Url(QStringLiteral("register")));
    m_introLink->SetURL(ServerSettings::Url(QStringLiteral("forget")));
}

void CDlgLogin::ReadServerConfig() {
    m_imsAddress = ResolveHostIp(ServerSettings::ImsIp());
    m_imsPort = ServerSettings::ImsPort();
}

void CDlgLogin::LoadLoginInfo() {
    LoginXml::RunEncrypt();
    std::this_thread::sleep_for(m_intervals.encryptWait);
    if (const std::optional<RememberedLogin> login = LoginXml::Read()) {
        m_orgId = login->orgId;
        m_agentNo = login->agentNo;
        m_remember = login->remember;
        if (m_remember != 0)
            m_password = login->password;
        m_auto = login->autoLogin;
        UpdateData(false);
    }
    LoginXml::RunEncrypt();
}

void CDlgLogin::UpdateData(bool fromControls) {
    if (fromControls) {
        m_orgId = m_orgEdit->text();
        m_agentNo = m_agentEdit->text();
        m_password = m_passwordEdit->text();
        m_remember = m_rememberBox->isChecked() ? 1 : 0;
        m_auto = m_autoBox->isChecked() ? 1 : 0;
        return;
    }
    m_orgEdit->setText(m_orgId);
    m_agentEdit->setText(m_agentNo);
    m_passwordEdit->setText(m_password);
    m_rememberBox->setChecked(m_remember != 0);
    m_autoBox->setChecked(m_auto != 0);
}

void CDlgLogin::OnTimer() {
    m_autoTimer.stop();
    if (m_auto != 0)
        OnBtnLogin();
}

void CDlgLogin::OnBtnLogin() {
    UpdateData(true);
    ReadServerConfig();
    if (!m_orgId.isEmpty() && !m_password.isEmpty() && !m_agentNo.isEmpty()) {
        // The state moves on only when a start was really handed over; a refused press leaves the
        // sign-in window in charge of Enter.
        if (CheckAccountLock(m_orgId, m_agentNo))
            Session().loginState = 1;
        return;
    }
    if (m_orgId.isEmpty())
        ShowMessageBox(this, QStringLiteral("请输入机构ID"));
    else if (m_agentNo.isEmpty())
        ShowMessageBox(this, QStringLiteral("请输入用户ID"));
    else
        ShowMessageBox(this, QStringLiteral("请输入密码"));
}

bool CDlgLogin::CheckAccountLock(const QString& orgId, const QString& agentNo) {
    const std::optional<AccountLock::Paths> paths = AccountLock::PathsFor(orgId, agentNo);
    if (!paths)
        return false;
    m_lockFilePath = paths->file;
    int error = 0;
    switch (AccountLock::Probe(paths->file, &error)) {
    case AccountLock::kFree:
    case AccountLock::kMissing:
        AccountLock::Create(paths->folder, paths->file);
        return StartSignIn();
    case AccountLock::kUnavailable:
        // Not held by anyone, only out of reach (another local user's folder, for one): the sign-in
        // goes on without a lock file, as it does when the file cannot be made.
        if (CLogFile* log = CLogFile::GetInstance())
            log->Write("Account lock %s not taken (%s): signing in without it",
                       WideToAnsi(paths->file).constData(), std::strerror(error));
        return StartSignIn();
    case AccountLock::kHeld:
        ShowMessageBox(this, QStringLiteral("已经登录了相同账号!"));
        return false;
    default:
        return false;
    }
}

bool CDlgLogin::StartSignIn() {
    if (m_host)
        m_host->OnLoginCommand(LoginCommand::Start, this);
    return true;
}

void CDlgLogin::OnBtnNetSet() {
    CDlgNetSet dialog(this);
    if (m_netSetDriver)
        QTimer::singleShot(0, &dialog, [this, &dialog] { m_netSetDriver(dialog); });
    dialog.exec();
}

void CDlgLogin::OnBtnAuto() {
    UpdateData(true);
    if (!m_password.isEmpty() && !m_orgId.isEmpty() && !m_agentNo.isEmpty())
        m_remember = 1;
    else
        m_auto = 0;
    UpdateData(false);
}

void CDlgLogin::OnBtnRemember() {
    UpdateData(true);
    if (m_password.isEmpty() || m_orgId.isEmpty() || m_agentNo.isEmpty())
        m_auto = m_remember = 0;
    else if (m_auto == 1)
        m_remember = 1;
    UpdateData(false);
}

void CDlgLogin::OnBtnClose() {
    PostLoginCommand(m_host, LoginCommand::Close, this);
    hide();
}

bool CDlgLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_passwordEdit) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // No context menu (and with it no paste) from the right button.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
            break;
        case QEvent::ContextMenu:
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse)
                return true;
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void CDlgLogin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect().adjusted(-1, -1, 1, 1), ColorFromColorRef(0x00D6B78A));
    const QPixmap& background = Background();
    if (!background.isNull())
        painter.drawPixmap(QRect(0, 0, background.width() - 2, background.height() + 1), background);
}

void CDlgLogin::showEvent(QShowEvent* event) {
    // Shown again (at start or after a cancel): Enter signs in again.
    Session().loginState = 0;
    SkinnedDialog::showEvent(event);
}

void CDlgLogin::reject() {
    // Escape would only hide the window and leave the program running unseen: it does nothing here.
}

void CDlgLogin::closeEvent(QCloseEvent* event) {
    // Closed from outside (the window manager): the same as the close button.
    event->ignore();
    if (isVisible())
        OnBtnClose();
}

} // namespace velmora
