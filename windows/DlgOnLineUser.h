#pragma once

#include "app/VisitorEvent.h"
#include "app/VisitorTable.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QAction;
class QMenu;

namespace velmora {

class CBlackNameManagerDlg;
class CRowKeyIndex;
class CBlacklist;
class CChatHistoryStore;
class CDbOperator;
class CDlgTemplate;
class CListCtrlEdit;
class CResendQueue;
class CStoreBacklog;
class CTrackList;
class HaccessCtr;
class VisitorNoteSink;

// The services the online-visitor list works with; none is owned. Any may be null in a test that
// does not need it (the operations that need a missing one do nothing).
struct OnlineListServices {
    CVisitorTable* visitors = nullptr;
    CResendQueue* resend = nullptr;
    CChatHistoryStore* history = nullptr;
    CTrackList* tracks = nullptr;
    HaccessCtr* store = nullptr;
    CBlacklist* blacklist = nullptr;
    CDbOperator* database = nullptr;     // the organisation's notes (note editor)
    VisitorNoteSink* noteSink = nullptr; // told of every saved note (the main window)
    CStoreBacklog* backlog = nullptr;    // writes the agent's lines to the store (chat board)
};

// The page "在线访客" of the chat board: one row for every visitor the server reported in this run,
// with the visitor's state, page and an action cell whose left half invites the visitor and whose
// right half opens an active conversation. Requests are not sent from here: they go into the resend
// queue, whose owner sends them and reports failures back (MarkRequestFailed).
//
// A row is found by the text of column 0 before its first "/" compared exactly with the visitor id;
// the first such row from the top wins. A hash from that text to the row answers without walking the
// rows, whoever changes the list.
//
// The methods without "Post" belong to the UI thread. Worker threads use the Post methods, which hand
// the whole step, with copies, to the UI thread in the order they were called.
class CDlgOnLineUser : public QWidget {
    Q_OBJECT
public:
    // Menu commands of "在线访客管理".
    enum Command {
        kInviteVisitor = 32780,
        kActiveChat = 32782,
        kEndChat = 32796,
        kRemarkVisitor = 32784,
        kRefreshVisitor = 32814,
        kBlockVisitor = 32815,
        kShowBlackList = 32817,
    };
    enum Column {
        kColumnVisitor = 0,
        kColumnState = 1,
        kColumnTime = 2,
        kColumnAgent = 3,
        kColumnCount = 4,
        kColumnAddress = 5,
        kColumnTitle = 6,
        kColumnUrl = 7,
        kColumnAction = 8,
    };
    static const QString kActionEnabled;  // "邀请访客 | 主动对话"
    static const QString kActionDisabled; // the same behind one blank, drawn grey
    static const QString kConnecting;     // "正在连接..."
    static const QString kOfflineRefusal; // "Velmora已经下线，操作失败"

    explicit CDlgOnLineUser(OnlineListServices services, QWidget* parent = nullptr);

    // Row operations (UI thread).
    int IsVisitorListed(const QString& vid) const;
    int FindVisitorRow(const QString& vid) const;
    // Appends a row for the event's visitor; nothing for the visitor "0".
    void AddVisitor(const VisitorEvent& event);
    // The visitor's state and serving agent; page title and address too for a visitor-information event.
    void UpdateVisitor(const VisitorEvent& event);
    void UpdateVisitorPage(const VisitorEvent& event);
    void SetVisitorCell(const QString& vid, int column, const QString& text);
    // Column 0 := "id/(name)", or the bare id for an empty name.
    void SetVisitorNote(const QString& vid, const QString& name);
    // The state's text; sets the row's action cell as the state asks.
    QString GetStateText(const QString& vid, int state);
    // A watchdog notice: a visitor in state 5 that has a row loses it and leaves the history store,
    // the page tracks and the visitor table. Anything else removes nothing. A departure that no longer
    // stands (the visitor was heard of since the watchdog's mark, see CVisitorTable::EndDeparture)
    // removes nothing either, and the row stays.
    void RemoveVisitor(const stVisitorNotice& notice);
    // The same for each notice in turn, as one step: the rows go in runs of neighbours, each run in
    // one removal, so that many departures do not move the rows below them once each. Returns the
    // notices whose departure stands, in their order.
    std::vector<stVisitorNotice> RemoveVisitors(const std::vector<stVisitorNotice>& notices);
    // Updates the visitor's row when it has one, else adds one: the look-up and the change in one
    // step. Returns whether the visitor was listed before.
    bool AddOrUpdateVisitor(const VisitorEvent& event);
    // A request given up: the action cell becomes available again and column 1 shows `failureText`.
    void MarkRequestFailed(const QString& vid, const QString& failureText);

    // The same steps from any thread.
    void PostVisitorEvent(const VisitorEvent& event);
    void PostVisitorPage(const VisitorEvent& event);
    void PostVisitorCell(const QString& vid, int column, const QString& text);
    void PostRequestFailed(const QString& vid, const QString& failureText);
    void PostRemoveVisitor(const stVisitorNotice& notice);

    // Mouse handlers of the list, at a point of its viewport.
    void OnListClick(const QPoint& viewportPos);
    CDlgTemplate* OnDblClkList(const QPoint& viewportPos);
    void OnRClickList(const QPoint& viewportPos, const QPoint& globalPos);

    // Commands of the popup menu.
    void OnInviteVisitor();
    void OnActiveChat();
    void OnEndChat();
    // The note editor of the remembered visitor (null when refused); it deletes itself when closed.
    CDlgTemplate* OnRemarkVisitor();
    void OnRefreshVisitor();
    void OnBlockVisitor();
    CBlackNameManagerDlg* OnShowBlackList();

    CListCtrlEdit* List() const { return m_list; }
    QMenu* PopupMenu() const { return m_menu; }
    QAction* MenuAction(int command) const { return m_actions.value(command); }
    const QString& RememberedVid() const { return m_rememberedVid; }
    int RememberedRow() const { return m_rememberedRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenu();
    QString RowVid(int row) const;
    // Removes the rows (numbers as they are now), each run of neighbours at once; empties `rows`.
    void RemoveRows(std::vector<int>& rows);
    // The visitor table's verdict on a departure; the second also ends it (see RemoveVisitor).
    bool DepartureStands(const stVisitorNotice& notice) const;
    bool EndDeparture(const stVisitorNotice& notice);
    void ApplyActionText(int row, int state);
    void OnVisitorAction(int invite);
    void QueueRequest(int type);
    void MarkConnecting(const QString& vid);
    void EnableMenuByState(const QString& vid);
    CDlgTemplate* OpenNoteEditor(const QString& vid);
    bool RefuseWhenOffline();

    OnlineListServices m_services;
    CListCtrlEdit* m_list;
    CRowKeyIndex* m_rows;
    QMenu* m_menu = nullptr;
    QMap<int, QAction*> m_actions;
    QString m_rememberedVid;
    int m_rememberedRow = -1;
    bool m_inDoubleClick = false;
};

} // namespace velmora
