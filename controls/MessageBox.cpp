/*
 * Turns the style bits of a message box into QMessageBox buttons and an icon, and turns the button
 * that was clicked back into an answer code. While a MessageBoxRecorder exists, the box is
 * recorded instead of shown. The low four bits of the style choose the buttons and the next four
 * choose the icon. ShowMessageBox runs a modal box and waits for its answer. OpenMessageBox opens
 * an OK-only box and returns at once. Only the recorder constructed last is used.
 */
#include "controls/MessageBox.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

namespace velmora {

namespace {

// Set by each recorder's constructor; only that same recorder's destructor clears it.
MessageBoxRecorder* g_recorder = nullptr;

// The answer a recorder gives when its queue is empty: Yes for the two Yes/No styles and OK for
// every other style, so OK/Cancel (0x01) answers IdOk.
int FirstAnswer(int buttons) {
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

// A button code with no case, such as 0x02, falls back to a single OK button.
QMessageBox::StandardButtons ButtonsOf(int buttons) {
    switch (buttons) {
    case MbOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MbYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MbYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(int icon) {
    switch (icon) {
    case MbIconError:
        return QMessageBox::Critical;
    case MbIconQuestion:
        return QMessageBox::Question;
    case MbIconWarning:
        return QMessageBox::Warning;
    case MbIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// When exec() returns none of the four buttons, the box's buttons decide the answer: OK-only gives
// IdOk, Yes/No gives IdNo, and the rest give IdCancel.
int AnswerOf(int clicked, int buttons) {
    switch (clicked) {
    case QMessageBox::Ok:
        return IdOk;
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    case QMessageBox::Cancel:
        return IdCancel;
    default: // closed with Escape or the window's close box
        if (buttons == MbOk)
            return IdOk;
        return buttons == MbYesNo ? IdNo : IdCancel;
    }
}

} // namespace

QString ApplicationName() {
    return QFileInfo(GetModulePath()).completeBaseName();
}

MessageBoxRecorder::MessageBoxRecorder() {
    g_recorder = this;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    if (g_recorder == this)
        g_recorder = nullptr;
}

int MessageBoxRecorder::Answer(ShownMessageBox box) {
    // Masking drops the icon bits: MbYesNo | MbIconQuestion (0x24) becomes 0x04, which gives IdYes
    // unless an answer is queued.
    box.answer = FirstAnswer(box.style & 0x0F);
    if (!m_answers.empty()) {
        box.answer = m_answers.front();
        m_answers.pop_front();
    }
    m_shown.push_back(box);
    return box.answer;
}

void OpenMessageBox(QWidget* parent, const QString& text, const QString& caption, int style) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    const QString title = caption.isEmpty() ? ApplicationName() : caption;
    if (g_recorder != nullptr) {
        // Takes nothing from the answer queue, since no caller waits for an answer.
        g_recorder->m_shown.push_back(ShownMessageBox{title, text, style, IdOk});
        return;
    }
    // Only an OK button, whatever buttons the style names. The box lives on the heap because
    // open() returns before it closes, and WA_DeleteOnClose frees it.
    auto* box = new QMessageBox(IconOf(style & 0xF0), title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, int style) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    const QString title = caption.isEmpty() ? ApplicationName() : caption;
    if (g_recorder != nullptr)
        return g_recorder->Answer(ShownMessageBox{title, text, style, IdOk});

    const int buttons = style & 0x0F;
    QMessageBox box(IconOf(style & 0xF0), title, text, ButtonsOf(buttons), parent);
    box.setTextFormat(Qt::PlainText);
    // exec() blocks in a nested event loop until the box closes.
    return AnswerOf(box.exec(), buttons);
}

} // namespace velmora
