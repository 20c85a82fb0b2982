#pragma once

#include "controls/Banner.h"
#include "data/DbOperator.h"

#include <QWidget>

namespace velmora {

class CListCtrlEdit;
class CDlgLeaveMsgPopDlg;

// The left-message page: one row per left message of the organisation under the page banner. A
// double click opens a handling form for the row; a message handled there is marked in the list.
// The page keeps the badge count of the left-message button: the unhandled messages loaded since the
// last ClearRows, less those handled here.
class CDlgLeaveMsg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListId = 1108;
    enum Column { ColId, ColName, ColTheme, ColContent, ColEmail, ColPhone, ColTime, ColResult, ColAction };

    // `db` is not owned; the forms use it to store their submissions.
    explicit CDlgLeaveMsg(CDbOperator* db, QWidget* parent = nullptr);

    // One left message after the last row. Safe on any thread: the row goes to the UI thread whole,
    // rows keep their order.
    void AddRow(const stLeaveMsg& row);
    // Empties the list before a load: no rows, row counter 0, badge count 0. UI thread.
    void ClearRows();
    // Marks the first row of the message "已处理". True when that row was unhandled until now; the
    // badge count then goes down by one.
    bool MarkRowHandled(int messageId);
    // Opens a handling form for row `item`; -1 (no row) opens nothing.
    CDlgLeaveMsgPopDlg* OnDblClkList(int item);

    CListCtrlEdit* List() const { return m_list; }
    int RowCounter() const { return m_rowCounter; }
    int BadgeCount() const { return m_badgeCount; }

signals:
    // The number the left-message button shows.
    void BadgeCountChanged(int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InsertRow(const stLeaveMsg& row);
    void SetBadgeCount(int count);

    CDbOperator* m_db;
    BannerPictures m_banner;
    CListCtrlEdit* m_list;
    int m_rowCounter = 0;
    int m_badgeCount = 0;
};

} // namespace velmora
