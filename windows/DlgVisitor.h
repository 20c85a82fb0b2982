#pragma once

#include "app/Records.h"
#include "controls/Banner.h"
#include "src/HGroupCtrl.h"
#include "src/HImageList.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;

namespace velmora {

class CDbOperator;
class CPagingDialog;
class CxSkinButton;
class CZkrRichEdit;
class HaccessCtr;

// The visitor profile page: the visitors with a saved note on the left; for the chosen one an editable
// profile, the stored conversation in pages of 15 lines and the pages the visitor browsed. Saving
// stores the profile locally and the note in the organisation database; both the profile and the
// conversation can be exported to a text file.
class CDlgVisitor : public QWidget {
    Q_OBJECT
public:
    enum ControlId {
        IdVid = 1026,
        IdName = 1027,
        IdAddress = 1028,
        IdTel = 1029,
        IdMobile = 1030,
        IdEmail = 1031,
        IdNote = 1032,
        IdSave = 1071,
        IdExportChat = 1072,
        IdExportInfo = 1073,
        IdTrackMode = 1074,
        IdChatMode = 1075,
    };
    static constexpr int kOpenPageCommand = 32788;

    // `store` (required) and `db` are not owned and outlive the page. The store's rows reach the page through
    // the owner, which hands them to AddVisitor, AddTrackRow and OnChatRow.
    CDlgVisitor(HaccessCtr* store, CDbOperator* db, QWidget* parent = nullptr);

    void AddVisitor(const VisitorRecord& record);
    void RemoveVisitor(const QString& vid);
    void AddTrackRow(const VisitorRecord& record);
    void OnChatRow(const VisitorRecord& record);

    // A click on a row of the visitor list; null for no row.
    int OnSelectVisitor(const GroupNotice* row);
    void OnPageRequest(int page, int kind);
    void OnBtnSave();
    void OnBtnExportInfo();
    void OnBtnExportChat();
    void OnBtnChatMode();
    void OnBtnTrackMode();
    // A left or right click on the track list: row -1 is no row.
    void OnClickTrackList(int row, const QPoint& globalPos);
    void OnOpenPage();

    QString CurrentVisitorId() const { return m_currentVid; }
    QString FormVisitorId() const { return m_vid; }
    QString FormName() const { return m_name; }

    CHGroupCtrl* VisitorList() const { return m_visitorList.get(); }
    CZkrRichEdit* ChatView() const { return m_chatView; }
    QTableWidget* TrackList() const { return m_trackList; }
    CPagingDialog* PagerBar() const { return m_pager; }
    QMenu* TrackMenu() const { return m_trackMenu; }
    QLineEdit* Edit(int id) const;
    CxSkinButton* Button(int id) const;

signals:
    // Posted after a save (code 1 of the child notices): the owner shows the new name elsewhere.
    void VisitorProfileSaved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowChatLine(const VisitorRecord& row);
    void CopyRecord(const stVisitorInfo& info);
    void WriteForm();
    void ReadForm();
    // The form's seven last values: visitor id, name, address, telephone, mobile, e-mail, note.
    std::array<QString, 7> FormValues() const;
    void SetFormValues(const std::array<QString, 7>& values);
    void SaveRemark(const stVisitorInfo& record);
    QString ProfileText() const;

    HaccessCtr* m_store;
    CDbOperator* m_db;
    BannerPictures m_banner;
    QImage m_background;

    QString m_vid, m_name, m_address, m_tel, m_mobile, m_email, m_note;
    QString m_currentVid;
    int m_trackRow = -1;

    CHImageList m_rowImages;
    std::unique_ptr<CHGroupCtrl> m_visitorList; // ends before the row images it draws with
    CZkrRichEdit* m_chatView = nullptr;
    QTableWidget* m_trackList = nullptr;
    CPagingDialog* m_pager = nullptr;
    QMenu* m_trackMenu = nullptr;
    QLabel* m_vidStatic = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_labels[6] = {}; // of the edits 1027 to 1032
    QLineEdit* m_edits[6] = {};
    CxSkinButton* m_save = nullptr;
    CxSkinButton* m_exportInfo = nullptr;
    CxSkinButton* m_exportChat = nullptr;
    CxSkinButton* m_chatMode = nullptr;
    CxSkinButton* m_trackMode = nullptr;
};

} // namespace velmora
