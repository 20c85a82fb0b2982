#pragma once

#include "app/VisitorTable.h"
#include "controls/Banner.h"
#include "windows/DlgOnLineUser.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <mutex>
#include <vector>

class QComboBox;

namespace velmora {

class CDlgChat;
class CRowKeyIndex;
class CSkinTab;
class CUDPSocket;

// Which of the board's three visitor lists a visitor moves to.
enum VisitorListKind {
    kVisitorLeft = 1,      // visitors who left
    kVisitorHandled = 2,   // conversations the agent has answered
    kVisitorUnhandled = 3, // conversations waiting for an answer
};

// The main window's page the agent works on: a banner strip with the two tabs "在线访客" (the online
// list) and "正在对话" (the conversation panel), and three drop-down lists sorting the visitors met
// in this run into those who left, those answered and those waiting. Picking a visitor in one of the
// lists asks for that visitor's conversation records.
class CDlgChatBoard : public QWidget {
    Q_OBJECT
public:
    enum ListId { kLeftList = 1143, kHandledList = 1144, kUnhandledList = 1145 };

    // The online list and the conversation panel share the services; `socket` carries the panel's
    // typing notices.
    explicit CDlgChatBoard(OnlineListServices services, const CUDPSocket* socket = nullptr,
                           QWidget* parent = nullptr);

    // Shows the online list (0) or the conversation panel (1), even when that tab shows already,
    // records the choice in the session's tab flags and clears the new-message mark. Other values: nothing.
    void OnTabSelected(int tab);
    // A visitor's conversation moved (kind 1, 2 or 3); other kinds are ignored.
    void OnVisitorMoved(int kind, const QString& vid);
    // Takes the visitor out of the two other lists and adds it to the list of `kind` unless there.
    void MoveVisitor(const QString& vid, int kind);

    // The agent picked an item of a list: a visitor opens another record viewer of its own (which
    // deletes itself when closed), the title nothing.
    void OnSelChangeLeft();
    void OnSelChangeHandled();
    void OnSelChangeUnhandled();

    // Safe from any thread: an idle visitor's conversation is over for good. Runs as one step on the
    // UI thread: the panel and the online list drop the visitor, and it moves to the left list.
    void OnVisitorGone(const stVisitorNotice& notice);
    // The same for several notices at once (UI thread), in their order. A departure that no longer
    // stands (the visitor is back) changes nothing. Returns the notices whose departure stands.
    std::vector<stVisitorNotice> VisitorsGone(const std::vector<stVisitorNotice>& notices);

    // Safe from any thread: the conversation panel shows the line when it is the current visitor's.
    void AppendChatLine(const QString& vid, const QString& text, const QString& date, const QString& time,
                        int kind, int historyNo = 0);

    // Safe from any thread (it reads session values only): 0 when the agent is looking at this
    // visitor's conversation, else 1.
    int NeedVisitorNotice(const QString& vid) const;
    // Whether some window has the keyboard foreground; true unless a test says otherwise.
    void SetForegroundCheck(std::function<bool()> check);

    CDlgOnLineUser* OnlineList() const { return m_onlineList; }
    CDlgChat* ConversationPanel() const { return m_panel; }
    CSkinTab* TabStrip() const { return m_tabs; }
    QComboBox* VisitorList(int listId) const;
    const BannerPictures& Banner() const { return m_banner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpTabs();
    void OnSelChange(QComboBox* list);
    int FindVisitorItem(int listId, const QString& vid) const;
    void RemoveFromList(int listId, const QString& vid);
    void Retitle(int listId);
    void LayOutPages();

    CSkinTab* m_tabs;
    QComboBox* m_leftList;
    QComboBox* m_handledList;
    QComboBox* m_unhandledList;
    // The visitor items of each list by their text (the title item has no key).
    CRowKeyIndex* m_leftItems;
    CRowKeyIndex* m_handledItems;
    CRowKeyIndex* m_unhandledItems;
    BannerPictures m_banner;
    HaccessCtr* m_store;
    CDlgChat* m_panel;
    CDlgOnLineUser* m_onlineList;
    mutable std::mutex m_foregroundMutex;
    std::function<bool()> m_foregroundCheck;
};

} // namespace velmora
