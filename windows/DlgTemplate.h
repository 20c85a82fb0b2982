#pragma once

#include "app/Records.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace velmora {

class CDbOperator;
class CListCtrlEdit;
class CxSkinButton;
class HaccessCtr;

// What the note editor tells the main window when "确认" is pressed (the child notice of code 2), before
// anything is saved: the visitor's id and new name, for its rows in the online list, the conversation
// list and the profile page. The call is synchronous: the editor still exists while it runs.
class VisitorNoteSink {
public:
    virtual ~VisitorNoteSink() = default;
    virtual void OnVisitorNoted(const QString& vid, const QString& name) = 0;
};

// The visitor note editor: a small popup in which the agent names a visitor. Only the name can be
// edited; the rest of the visitor's stored profile is held in hidden fields and written back as it
// was loaded. "确认" (also Enter) tells the main window, saves the record in the local store and in the
// organisation's notes, and closes; the close button and "取消" close without saving. The editor
// deletes itself when it is closed.
//
// Usage: auto* editor = new CDlgTemplate(opener, store, database, mainWindow);
//        editor->SetAgent(Session().uid, Session().orgId); [editor->SetOnlineList(list);]
//        editor->show(); editor->SetRecord(visitor);
class CDlgTemplate : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IdName = 1028,
        IdEmail = 1029,
        IdTel = 1030,
        IdPhone = 1031,
        IdAddress = 1032,
        IdNote = 1033,
        IdClose = 1071,
        IdOk = 1073,
        IdCancel = 1074,
        IdSexMale = 1076,
        IdVisitorId = 1078,
    };
    static constexpr int kWidth = 285;
    static constexpr int kHeight = 150;

    // The services are the caller's and must outlive the editor; any of them may be null (that part
    // of the save is skipped).
    CDlgTemplate(QWidget* parent, HaccessCtr* store, CDbOperator* database, VisitorNoteSink* mainWindow);
    ~CDlgTemplate() override;

    // The signed-in agent's user id and organisation id, written into the saved record.
    void SetAgent(int userId, int organisationId);
    // Set only by the online list: its visitor row is given the new name as well.
    void SetOnlineList(CListCtrlEdit* list);
    // Fills the fields from the visitor's stored record.
    void SetRecord(const stVisitorInfo& visitor);

    void OnBtnOk();

    QLineEdit* NameEdit() const { return m_name; }
    CxSkinButton* Button(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* AddHiddenEdit(int limit);
    CxSkinButton* AddButton(int id, const QString& text);
    void PushToControls();
    void ReadFromControls();
    stVisitorInfo BuildRecord() const;
    void SaveLocally(const stVisitorInfo& record);
    void UpdateOnlineRow(const stVisitorInfo& record);
    void SaveInOrganisation(const stVisitorInfo& record);

    HaccessCtr* m_store;
    CDbOperator* m_database;
    VisitorNoteSink* m_mainWindow;
    QPointer<CListCtrlEdit> m_onlineList;
    int m_userId = 0;
    int m_organisationId = 0;

    // The record's values, as the fields hold them.
    QString m_vid;
    QString m_nameText;
    QString m_email;
    QString m_tel;
    QString m_address;
    QString m_phone;
    QString m_note;
    int m_sex = 0;

    QImage m_background;
    QLabel* m_visitorId;
    QLineEdit* m_name;
    QLineEdit* m_emailEdit;
    QLineEdit* m_telEdit;
    QLineEdit* m_addressEdit;
    QLineEdit* m_phoneEdit;
    QLineEdit* m_noteEdit;
    QRadioButton* m_male;
    std::vector<std::pair<int, CxSkinButton*>> m_buttons;
};

} // namespace velmora
