#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace velmora {

// Buttons and icon of a message box, combined with |, as the windows name them.
enum MessageBoxStyle : int {
    MbOk = 0x00,
    MbOkCancel = 0x01,
    MbYesNoCancel = 0x03,
    MbYesNo = 0x04,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
};

// The button the user chose; closing the box counts as Cancel (or No, or OK, when the box has no Cancel).
enum MessageBoxAnswer : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

// Shows a modal message box on the UI thread and returns the answer. Text and caption are shown as
// plain text. An empty caption shows the application's name (ApplicationName()).
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString(),
                   int style = MbOk);

// Opens a message box with an OK button and returns at once (window-modal to `parent`, nothing waits for
// the answer); it deletes itself when closed. On the UI thread only.
void OpenMessageBox(QWidget* parent, const QString& text, const QString& caption = QString(),
                    int style = MbOk);

// The executable's file name without its extension: the caption of boxes that name none.
QString ApplicationName();

// One box that was shown while a MessageBoxRecorder was alive.
struct ShownMessageBox {
    QString caption;
    QString text;
    int style = MbOk;
    int answer = IdOk;
};

// Tests: while one exists, boxes are not shown but recorded, and answered from the queue; with the
// queue empty a box gets its first button (OK or Yes). Boxes that nothing waits for are recorded with
// the answer OK. Use on the UI thread only.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    const std::vector<ShownMessageBox>& Shown() const { return m_shown; }
    void Clear() { m_shown.clear(); }

private:
    friend int ShowMessageBox(QWidget*, const QString&, const QString&, int);
    friend void OpenMessageBox(QWidget*, const QString&, const QString&, int);
    int Answer(ShownMessageBox box);

    std::deque<int> m_answers;
    std::vector<ShownMessageBox> m_shown;
};

} // namespace velmora
