/*
 * Lets the agent change its nickname. LoadNickname fills the edit from the session. OnBtnOk,
 * reached by the button or by Enter, checks the online flag and the text, writes the name to the
 * orgUser row of the session's uid, then sets the session nickname and posts NicknameChanged. Each
 * outcome ends in a message box with the title Tell uses.
 */
#include "windows/DlgSetName.h"

#include "app/Session.h"
#include "controls/EditLimit.h"
#include "controls/MessageBox.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "data/DbOperator.h"
#include "windows/SettingPageLook.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace velmora {

CDlgSetName::CDlgSetName(CDbOperator* db, QWidget* parent)
    : QWidget(parent), m_db(db), m_picture(new QLabel(this)),
      m_label(new QLabel(QStringLiteral("昵称："), this)), m_edit(new QLineEdit(this)),
      m_ok(new CxSkinButton(QStringLiteral("修改"), this)) {
    m_picture->setPixmap(LoadBitmapResource(251));
    m_label->setTextFormat(Qt::PlainText);
    // The edit takes at most kNicknameLimit (20) characters.
    LimitTyping(m_edit, kNicknameLimit);
    m_ok->LoadSkinBitmaps(198, 199, 199, 199, 208, 0);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSetName::OnBtnOk);
}

void CDlgSetName::LoadNickname() {
    m_nickname = Session().Text(SessionText::Nickname);
    m_edit->setText(m_nickname);
}

void CDlgSetName::Tell(const QString& text) {
    ShowMessageBox(this, text, QStringLiteral("Velmora提示"));
}

void CDlgSetName::OnBtnOk() {
    if (Session().online.load() == 0) {
        ShowMessageBox(this, QStringLiteral("Velmora已经下线，操作失败"));
        return;
    }
    const QString typed = m_edit->text();
    if (CheckTextLength(this, typed, kNicknameLimit))
        m_nickname = typed;
    const QString name = m_nickname;
    if (name.isEmpty())
        return Tell(QStringLiteral("昵称不能为空."));
    // Length counts UTF-16 units, so two characters pass.
    if (name.size() < 2)
        return Tell(QStringLiteral("昵称要大于两个字."));
    // An unchanged name is reported as success, with no database write.
    if (name == Session().Text(SessionText::Nickname))
        return Tell(QStringLiteral("修改昵称成功."));
    if (name.contains(u'\'') || name.contains(u'"') || name.contains(QChar(0xFFA1)))
        return Tell(QStringLiteral("昵称里不能包函引号等特殊字符."));
    // Only a changed row is a stored name: an update that matched none changed nothing (a count the
    // driver cannot tell is taken as the change).
    const bool changed =
        m_db != nullptr && CDbOperator::IsChange(m_db->ExecuteUpdate(
                               QStringLiteral("update orgUser set orgUser_name = ? where id = ?"),
                               {name, Session().uid.load()}));
    if (!changed)
        return Tell(QStringLiteral("修改昵称失败."));
    // Only a stored name becomes the session's, so the window, the database and the server agree.
    Session().SetText(SessionText::Nickname, name);
    // Queued, so receivers run from the event loop rather than inside this call, and only after
    // the session holds the new name.
    QMetaObject::invokeMethod(
        this, [this] { emit NicknameChanged(); }, Qt::QueuedConnection);
    Tell(QStringLiteral("修改昵称成功."));
}

void CDlgSetName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSettingPage(painter, size());
    PaintSettingTitle(painter, QPoint(50, 15), QStringLiteral("修改昵称"));
}

void CDlgSetName::resizeEvent(QResizeEvent*) {
    m_picture->setGeometry(25, 10, 24, 24);
    m_label->setGeometry(50, 50, 50, 20);
    m_edit->setGeometry(100, 50, 200, 25);
    m_ok->setGeometry(150, 100, 51, 27);
}

void CDlgSetName::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Enter saves, as the button does.
        OnBtnOk();
        return;
    case Qt::Key_Escape: // the page stays
        event->accept();
        return;
    default:
        // Other keys take the default path, which passes them on to the parent.
        QWidget::keyPressEvent(event);
    }
}

} // namespace velmora
