#pragma once

#include "controls/Banner.h"

#include <QImage>
#include <QWidget>

namespace velmora {

class CDbOperator;
class CDlgSetInfo;
class CDlgSetName;
class CDlgSetSave;
class CxSkinButton;

// The personal settings page: three page buttons on the left and the chosen settings page to their
// right (0 password, 1 information, 2 nickname).
class CDlgSetting : public QWidget {
    Q_OBJECT
public:
    enum Page { PasswordPage = 0, InfoPage = 1, NamePage = 2 };
    enum ButtonId { IdPassword = 1048, IdName = 1049, IdInfo = 1047 };

    // `db` is not owned; the password and nickname pages store their changes through it.
    explicit CDlgSetting(CDbOperator* db, QWidget* parent = nullptr);

    void SelectPage(int index);

    CxSkinButton* Button(int id) const;
    CDlgSetSave* PasswordPageWidget() const { return m_save; }
    CDlgSetInfo* InfoPageWidget() const { return m_info; }
    CDlgSetName* NamePageWidget() const { return m_name; }

signals:
    // The nickname page stored a new nickname (posted).
    void NicknameChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BannerPictures m_banner;
    QImage m_background;
    CxSkinButton* m_passwordButton;
    CxSkinButton* m_nameButton;
    CxSkinButton* m_infoButton;
    CDlgSetSave* m_save;
    CDlgSetInfo* m_info;
    CDlgSetName* m_name;
};

} // namespace velmora
