#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
struct sqlite3;

namespace velmora {

class CZkrRichEdit;
class HaccessCtr;

// The conversation record viewer: one visitor's stored conversation, ten lines a page, newest lines
// first, with buttons for the previous and the next page. It reads the agent's local store
// (Users/<uid>/UserData.mdb under the executable's folder) over a read-only connection of its own and
// asks the store only for visitor names. Esc or Enter closes it; a closed viewer deletes itself, which
// releases its connection.
//
// Usage: auto* viewer = new CDlgCombobox(board, store); viewer->ShowRecords(vid); then centre it.
class CDlgCombobox : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IdPrev = 1144, IdNext = 1145 };
    static constexpr int kLinesPerPage = 10;
    // The view's background, 0x00BBGGRR.
    static constexpr uint32_t kBackground = 0x00FDFAF2;

    // `store` (not owned, may be null) gives the visitors' names.
    CDlgCombobox(QWidget* parent, HaccessCtr* store);
    ~CDlgCombobox() override;

    // Shows the visitor's first page (the newest lines) and the window; an empty id does nothing.
    void ShowRecords(const QString& vid);
    void OnBtnPrev();
    void OnBtnNext();

    int RowCount() const { return m_rowCount; }
    int PageCount() const { return m_pageCount; }
    // Counted from 0.
    int CurrentPage() const { return m_currentPage; }
    CZkrRichEdit* View() const { return m_view; }
    QPushButton* Button(int id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Line {
        QString vid, text, date, time;
        int kind = 0;
    };

    bool OpenDatabase(const QString& path);
    void CountPages();
    void LoadPage(int page);
    void AppendPageHeader(int page);
    void AppendChatLine(const Line& line);
    QString VisitorHeading(const QString& vid) const;

    HaccessCtr* m_store;
    sqlite3* m_db = nullptr;
    QString m_openError;
    int m_rowCount = 0;
    int m_pageCount = 0;
    int m_currentPage = 0;
    QString m_vid;
    CZkrRichEdit* m_view;
    QPushButton* m_prev;
    QPushButton* m_next;
};

} // namespace velmora
