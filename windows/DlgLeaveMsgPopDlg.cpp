/*
 * A frameless, draggable pop-up form for one left message. Read-only fields show its data; for an
 * unhandled message, a choice box and a note field let the agent mark it handled. FillForm copies
 * the record into members, adapts the controls to the message's state and pushes the members into
 * the controls. Submit needs an online session. It reads the note back, and when the choice is 已处理
 * it stores the status change and a remark in one transaction, emits LeaveMessageHandled with the
 * id, and closes the form, which deletes it.
 */
#include "windows/DlgLeaveMsgPopDlg.h"

#include "app/Session.h"
#include "controls/EditLimit.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "data/DbOperator.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>

namespace velmora {

namespace {

const QString kHandled = QStringLiteral("已处理");
const QString kAskForChoice = QStringLiteral("请选择处理方式");

// Layout grid shared by AddField and the content and note rows: labels start at x 22, fields at x
// 96.
constexpr int kLabelX = 22;
constexpr int kLabelWidth = 72;
constexpr int kFieldX = 96;
constexpr int kFieldWidth = 224;
constexpr int kFieldHeight = 24;

} // namespace

CDlgLeaveMsgPopDlg::CDlgLeaveMsgPopDlg(CDbOperator* db, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_db(db),
      m_background(JoinPath(GetCurrentDir(), QStringLiteral("res/info_tip_bk.bmp"))) {
    // Closing, whether by the corner button or after a successful submit, deletes the form.
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(0, 0, kWidth, kHeight);
    setFixedSize(kWidth, kHeight);

    setMask(RoundedWindowRegion(QSize(kWidth, kHeight), 7));
    new WindowDragger(this);

    m_nameEdit = AddField(QStringLiteral("访客姓名："), 40);
    m_titleEdit = AddField(QStringLiteral("标题："), 72);
    m_emailEdit = AddField(QStringLiteral("EMail："), 104);
    m_phoneEdit = AddField(QStringLiteral("电话："), 136);
    m_timeEdit = AddField(QStringLiteral("留言时间："), 168);

    auto* contentLabel = new QLabel(QStringLiteral("内容："), this);
    contentLabel->setGeometry(kLabelX, 204, kLabelWidth, kFieldHeight);
    m_contentEdit = new QTextEdit(this);
    m_contentEdit->setGeometry(kFieldX, 200, kFieldWidth, 110);
    m_contentEdit->setReadOnly(true);
    m_contentEdit->setAcceptRichText(false);

    // The label's ampersand is a character, not a mnemonic.
    m_noteLabel = new QLabel(this);
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setText(QStringLiteral("备注&处理："));
    m_noteLabel->setGeometry(kLabelX, 324, kLabelWidth, kFieldHeight);
    m_choice = new QComboBox(this);
    // The box is editable, but typing adds no item, so currentText can be any typed text;
    // OnBtnSubmit acts only on exact matches.
    m_choice->setEditable(true);
    m_choice->setInsertPolicy(QComboBox::NoInsert);
    m_choice->setGeometry(kFieldX, 320, 90, kFieldHeight);
    m_noteEdit = new QLineEdit(this);
    m_noteEdit->setGeometry(kFieldX + 94, 320, kFieldWidth - 94, kFieldHeight);
    // Typing is capped at kNoteLimit, the same limit ReadFromControls checks on submit.
    LimitTyping(m_noteEdit, kNoteLimit);

    m_submit = new CxSkinButton(QStringLiteral("提交"), this);
    m_submit->LoadSkinBitmaps(144, 145, 145, 0, 134, 0);
    m_submit->setGeometry(width() / 2 - 33, height() - 30, 72, 26);
    m_close = new CxSkinButton(this);
    m_close->LoadSkinBitmaps(141, 140, 140, 0, 138, 0);
    m_close->setGeometry(width() - 33, 2, 32, 24);

    connect(m_submit, &QPushButton::clicked, this, &CDlgLeaveMsgPopDlg::OnBtnSubmit);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

QLineEdit* CDlgLeaveMsgPopDlg::AddField(const QString& label, int y) {
    auto* caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    // Each label sits 2 pixels lower than its edit so that the texts line up.
    caption->setGeometry(kLabelX, y + 2, kLabelWidth, kFieldHeight);
    auto* edit = new QLineEdit(this);
    edit->setGeometry(kFieldX, y, kFieldWidth, kFieldHeight);
    edit->setReadOnly(true);
    return edit;
}

void CDlgLeaveMsgPopDlg::FillForm(const LeaveMsgFormRecord& record) {
    m_name = record.name;
    m_title = record.title;
    m_email = record.email;
    m_phone = record.phone;
    m_time = record.time;
    m_content = record.content;
    m_id = record.id;
    m_note = record.note;
    // Any result other than 已处理, including an empty one, makes the message submittable with 已处理
    // preselected.
    if (record.result != kHandled) {
        m_choice->insertItem(0, kHandled);
        m_choice->setCurrentIndex(0);
    } else {
        // A handled message: a read-only view with only the close button.
        m_choice->addItem(QStringLiteral("已经处理"));
        m_choice->setCurrentIndex(m_choice->count() - 1);
        m_choice->hide();
        m_noteLabel->hide();
        m_noteEdit->hide();
        m_submit->hide();
    }
    PushToControls();
}

void CDlgLeaveMsgPopDlg::PushToControls() {
    m_nameEdit->setText(m_name);
    m_titleEdit->setText(m_title);
    m_emailEdit->setText(m_email);
    m_phoneEdit->setText(m_phone);
    m_timeEdit->setText(m_time);
    m_contentEdit->setPlainText(m_content);
    m_noteEdit->setText(m_note);
}

void CDlgLeaveMsgPopDlg::ReadFromControls() {
    // The fields from the database are read only: they are taken as they are, whatever their length,
    // so a long e-mail address cannot keep the agent's note from being read.
    const QString note = m_noteEdit->text();
    // When CheckTextLength returns false, m_note keeps the value set by FillForm or by an earlier
    // submit.
    if (CheckTextLength(this, note, kNoteLimit))
        m_note = note;
}

void CDlgLeaveMsgPopDlg::OnBtnSubmit() {
    // An offline session stops the submit before anything is read or stored.
    if (Session().online.load() == 0) {
        ShowMessageBox(this, QStringLiteral("Velmora连接服务器失败！"));
        return;
    }
    ReadFromControls();
    const QString choice = m_choice->currentText();
    if (choice == kHandled) {
        // The mark and the note are stored together or not at all; the form stays open on a failure,
        // so the note typed is not lost.
        const std::vector<DbStatement> statements{
            {QString::asprintf("update leave_message set statu=0 where id='%d'", m_id), {}},
            {QStringLiteral("insert into remark (re_content, re_name, re_time, lm_id, statu) "
                            "values (?, ?, CURRENT_TIMESTAMP, ?, '1')"),
             {m_note, Session().Text(SessionText::Nickname), m_id}}};
        // ExecuteTransaction returns 1 on success; a missing database shows the same error.
        if (m_db == nullptr || m_db->ExecuteTransaction(statements) != 1) {
            ShowMessageBox(this, QStringLiteral("提交出错"));
            return;
        }
        // The list page marks its row and lowers the badge before close deletes this form.
        emit LeaveMessageHandled(m_id);
        close();
        return;
    }
    // Only this exact text brings up a prompt; any other text besides 已处理 does nothing.
    if (choice == kAskForChoice)
        ShowMessageBox(this, kAskForChoice);
}

void CDlgLeaveMsgPopDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without the bitmap, the form keeps its default background.
    if (!m_background.isNull())
        painter.drawImage(QRect(0, 0, 344, 419), m_background);
}

} // namespace velmora
