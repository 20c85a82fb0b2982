/*
 * Changes the agent's password. The confirm button checks that the session is online and then runs
 * OnBtnOk. OnBtnOk validates the three masked fields and writes the new password to the orgUser
 * row of the session's uid. The clear button empties the fields. Each attempt ends in one message
 * box, and the fields keep their text afterwards.
 */
#include "windows/DlgSetSave.h"

#include "app/Session.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "data/DbOperator.h"
#include "windows/PagePaint.h"
#include "windows/SettingPageLook.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace velmora {

CDlgSetSave::CDlgSetSave(CDbOperator* db, QWidget* parent)
    : QWidget(parent), m_db(db), m_picture(new QLabel(this)), m_old(new QLineEdit(this)),
      m_new(new QLineEdit(this)), m_confirm(new QLineEdit(this)),
      m_ok(new CxSkinButton(QStringLiteral("确定"), this)),
      m_clear(new CxSkinButton(QStringLiteral("取消"), this)) {
    m_picture->setPixmap(LoadBitmapResource(251));
    const QString labels[] = {QStringLiteral("原始密码："), QStringLiteral("新建密码："),
                              QStringLiteral("再次确认：")};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(labels[i], this);
        m_labels[i]->setTextFormat(Qt::PlainText);
    }
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        edit->setEchoMode(QLineEdit::Password);
    for (CxSkinButton* button : {m_ok, m_clear})
        button->LoadSkinBitmaps(198, 199, 199, 199, 208, 0);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSetSave::OnBtnConfirm);
    connect(m_clear, &QPushButton::clicked, this, &CDlgSetSave::OnBtnClear);
}

void CDlgSetSave::OnBtnConfirm() {
    if (Session().online.load() == 0) {
        ShowMessageBox(this, QStringLiteral("Velmora已经下线，操作失败"));
        return;
    }
    // Called directly, OnBtnOk skips this online check.
    OnBtnOk();
}

void CDlgSetSave::OnBtnOk() {
    const QString oldPassword = m_old->text();
    const QString newPassword = m_new->text();
    const QString confirmation = m_confirm->text();
    QString message;
    // The checks run in order, and the first that fails decides the message: empty fields, then a
    // wrong old password, then a mismatch. For new abc and confirmation abd, the mismatch message
    // is shown and nothing is written.
    if (oldPassword.isEmpty() || newPassword.isEmpty() || confirmation.isEmpty())
        message = QStringLiteral("内容不能为空");
    // The password typed at sign-in, also after a change: a change does not alter it in memory.
    else if (oldPassword != Session().Text(SessionText::Password))
        message = QStringLiteral("原始密码错误");
    else if (newPassword != confirmation)
        message = QStringLiteral("新建密码与确认密码不一致");
    // Only a changed row is a changed password: an update that matched none changed nothing (a count
    // the driver cannot tell is taken as the change).
    else if (m_db != nullptr && CDbOperator::IsChange(m_db->ExecuteUpdate(
                                    QStringLiteral("update orgUser set orguser_pwd = ? where id = ?"),
                                    {newPassword, Session().uid.load()})))
        message = QStringLiteral("修改密码成功");
    else
        message = QStringLiteral("修改密码失败");
    // With no database, or when no row changed, this shows the failure message.
    ShowMessageBox(this, message);
}

void CDlgSetSave::OnBtnClear() {
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        edit->clear();
}

void CDlgSetSave::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSettingPage(painter, size());
    PaintSettingTitle(painter, QPoint(55, 15), QStringLiteral("修改密码"));
}

void CDlgSetSave::resizeEvent(QResizeEvent*) {
    m_picture->setGeometry(28, 10, 24, 24);
    QLineEdit* edits[] = {m_old, m_new, m_confirm};
    for (int i = 0; i < 3; ++i) {
        // Rows are 30 pixels apart, each label 5 pixels below its edit; row 2 puts the label at y
        // 115 and the edit at y 110.
        m_labels[i]->setGeometry(55, 55 + 30 * i, 60, 25);
        edits[i]->setGeometry(115, 50 + 30 * i, 200, 25);
    }
    // Both buttons sit below the third row, which ends at y 135.
    m_ok->setGeometry(155, 168, 51, 27);
    m_clear->setGeometry(215, 168, 51, 27);
}

void CDlgSetSave::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing here, and no window above takes it either.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Other keys take the default path.
    QWidget::keyPressEvent(event);
}

} // namespace velmora
