/*
 * Hosts the password, info and nickname pages in one area to the right of a one-pixel line, with
 * three buttons on the left that switch between them. SelectPage shows one page, disables that
 * page's button and reloads the nickname page. The info button also refills the info page on each
 * click. The nickname page's NicknameChanged is passed on as this widget's own signal.
 */
#include "windows/DlgSetting.h"

#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"
#include "windows/DlgSetInfo.h"
#include "windows/DlgSetName.h"
#include "windows/DlgSetSave.h"
#include "windows/PagePaint.h"
#include "windows/SettingPageLook.h"

#include <QPainter>

namespace velmora {

CDlgSetting::CDlgSetting(CDbOperator* db, QWidget* parent)
    : QWidget(parent), m_banner(BannerPictures::Load(GetCurrentDir())),
      m_background(JoinPath(GetCurrentDir(), QStringLiteral("res/info_bk.bmp"))),
      m_passwordButton(new CxSkinButton(QStringLiteral("修改密码"), this)),
      m_nameButton(new CxSkinButton(QStringLiteral("修改昵称"), this)),
      m_infoButton(new CxSkinButton(QStringLiteral("个人信息"), this)), m_save(new CDlgSetSave(db, this)),
      m_info(new CDlgSetInfo(this)), m_name(new CDlgSetName(db, this)) {
    // paintEvent covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_passwordButton->LoadSkinBitmaps(247, 246, 246, 246);
    m_nameButton->LoadSkinBitmaps(248, 246, 246, 246);
    m_infoButton->LoadSkinBitmaps(248, 246, 246, 246);
    m_save->show();
    m_info->hide();
    m_name->hide();
    connect(m_passwordButton, &QPushButton::clicked, this, [this] { SelectPage(PasswordPage); });
    connect(m_nameButton, &QPushButton::clicked, this, [this] { SelectPage(NamePage); });
    connect(m_infoButton, &QPushButton::clicked, this, [this] {
        SelectPage(InfoPage);
        // The page is filled on each click, so it shows the session values of that moment.
        m_info->FillInfo();
    });
    // Signal to signal: the owner sees the change without knowing about the subpage.
    connect(m_name, &CDlgSetName::NicknameChanged, this, &CDlgSetting::NicknameChanged);
    // Sets the buttons and the visibility together, so the start matches a click on the password
    // button.
    SelectPage(PasswordPage);
}

CxSkinButton* CDlgSetting::Button(int id) const {
    switch (id) {
    case IdPassword:
        return m_passwordButton;
    case IdName:
        return m_nameButton;
    case IdInfo:
        return m_infoButton;
    default:
        return nullptr;
    }
}

void CDlgSetting::SelectPage(int index) {
    // An index outside PasswordPage to NamePage leaves the shown page as it is.
    if (index < PasswordPage || index > NamePage)
        return;
    // The disabled button marks the page shown.
    m_passwordButton->setEnabled(index != PasswordPage);
    m_infoButton->setEnabled(index != InfoPage);
    m_nameButton->setEnabled(index != NamePage);
    m_save->setVisible(index == PasswordPage);
    m_info->setVisible(index == InfoPage);
    m_name->setVisible(index == NamePage);
    if (index == NamePage)
        m_name->LoadNickname();
}

void CDlgSetting::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawFilledRectangle(painter, 0, 0, width(), height(), kSettingHostColor);
    PaintBanner(painter, width(), m_banner);
    // Below the banner, the background image is tiled only when there is room for it.
    if (height() > kBannerHeight)
        TileDown(painter, m_background, kBannerHeight, height());
    // The line at x 224 falls between the buttons, which span x 1 to 223, and the pages, which
    // start at x 225.
    painter.fillRect(QRect(224, kBannerHeight, 1, height() - kBannerHeight),
                     ColorFromColorRef(kSettingSeparatorColor));
}

void CDlgSetting::resizeEvent(QResizeEvent*) {
    m_passwordButton->setGeometry(1, 31, 223, 40);
    m_nameButton->setGeometry(1, 72, 223, 40);
    m_infoButton->setGeometry(1, 113, 223, 40);
    // For a width of 800 the pages are 575 wide.
    const QRect pageArea(225, kBannerHeight, width() - 225, height() - kBannerHeight);
    for (QWidget* page :
         {static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_info), static_cast<QWidget*>(m_name)})
        page->setGeometry(pageArea);
}

} // namespace velmora
