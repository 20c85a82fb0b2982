#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace velmora {

class CDbOperator;
class CxSkinButton;

// What the left-message list hands to a handling form: the texts of one row and its message id.
struct LeaveMsgFormRecord {
    QString name;
    QString title;
    QString content;
    QString email;
    QString phone;
    QString time;
    QString result; // "没处理" or "已处理"
    int id = 0;
    QString note;
};

// The handling form of one left message: a borderless popup with the message's fields (read only),
// the handling choice and the agent's note. Submitting marks the message handled and stores the note
// as one transaction; only when both are stored does the form report the message handled and close.
// Modeless; it deletes itself when closed.
class CDlgLeaveMsgPopDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 345;
    static constexpr int kHeight = 420;
    static constexpr int kEmailLimit = 30;
    static constexpr int kPhoneLimit = 15;
    static constexpr int kNoteLimit = 200;

    // `db` is not owned; without one every submission fails.
    CDlgLeaveMsgPopDlg(CDbOperator* db, QWidget* parent);

    void FillForm(const LeaveMsgFormRecord& record);
    void OnBtnSubmit();

    int MessageId() const { return m_id; }
    QComboBox* Choice() const { return m_choice; }
    QLineEdit* Note() const { return m_noteEdit; }
    CxSkinButton* SubmitButton() const { return m_submit; }
    CxSkinButton* CloseButton() const { return m_close; }
    QLabel* NoteLabel() const { return m_noteLabel; }
    QLineEdit* EmailEdit() const { return m_emailEdit; }

signals:
    // The message was marked handled and its note stored (code 3 of the child notices).
    void LeaveMessageHandled(int messageId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* AddField(const QString& label, int y);
    void PushToControls();
    void ReadFromControls();

    CDbOperator* m_db;
    QImage m_background;

    QString m_name, m_title, m_email, m_phone, m_time, m_content, m_note;
    int m_id = 0;

    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QLineEdit* m_emailEdit = nullptr;
    QLineEdit* m_phoneEdit = nullptr;
    QLineEdit* m_timeEdit = nullptr;
    QTextEdit* m_contentEdit = nullptr;
    QLabel* m_noteLabel = nullptr;
    QComboBox* m_choice = nullptr;
    QLineEdit* m_noteEdit = nullptr;
    CxSkinButton* m_submit = nullptr;
    CxSkinButton* m_close = nullptr;
};

} // namespace velmora
