#pragma once

#include "app/VisitorEvent.h"
#include "src/HGroupCtrl.h"
#include "src/HImageList.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>

class QAction;
class QListWidget;
class QMenu;
class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class CChatHistoryStore;
class CDbOperator;
class CDlgMsgManager;
class CFaceDlg;
class CResendQueue;
class CStoreBacklog;
class CUDPSocket;
class CVisitorTable;
class CxSkinButton;
class CZkrRichEdit;
class HaccessCtr;
class VisitorNoteSink;

// The services the panel works with. None is owned; each must outlive the panel. A missing one
// (nullptr) makes the steps that need it do nothing.
struct ChatPanelServices {
    CVisitorTable* visitors = nullptr;
    CResendQueue* resend = nullptr;
    CChatHistoryStore* history = nullptr;
    HaccessCtr* store = nullptr;         // the agent's local store: visitor names
    const CUDPSocket* socket = nullptr;  // the endpoint's socket: typing notices go out on it
    CDbOperator* database = nullptr;     // the organisation database: the note editor saves there
    VisitorNoteSink* noteSink = nullptr; // told by the note editor of a visitor's new name
    CStoreBacklog* backlog = nullptr;    // writes the agent's lines to the store, keeping those it refuses
};

// A visitor's text as the agent reads it: every emoticon tag "[face:N]" (N 0 to 49) becomes
// "[表情:" + the emoticon's name + "]".
QString FaceTagsToNames(QString text);

// The panel's three timers (tests shorten them).
struct ChatPanelTimings {
    std::chrono::milliseconds noticeErase{1500};  // the red notice is erased this long after a send
    std::chrono::milliseconds endedSweep{30000};  // rows of ended conversations are swept this often
    std::chrono::milliseconds typingRedraw{1000}; // the visitor's typing is drawn this often
};

// The input of the panel: Enter asks for a send, Ctrl+Enter breaks the line, and typing stops at
// kMaxLength characters of text as sent ("\r\n" line breaks); only text the program appends whole
// may pass it. textEdited() fires for the agent's own edits only, never when the program sets text.
class CChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 600;

    explicit CChatInput(QWidget* parent = nullptr);

    // The text as sent: line breaks as "\r\n".
    QString Text() const;
    // Sets the text (line breaks "\r\n" or "\n"), cut to the limit; no textEdited().
    void SetText(const QString& text);
    // Appends text whole, also past the limit (which limits typing only); no textEdited().
    void AppendWhole(const QString& text);

signals:
    void sendRequested();
    void textEdited();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnContentsChange(int position, int removed, int added);
    void ShowProgramText(const QString& shown);

    bool m_programChange = false;
};

// The conversation page of the chat board: the list of the visitors the agent talks with, the
// selected visitor's details, the conversation view, the input with its send and emoticon buttons,
// the red notice and typing strips, and the canned-phrase tree with the button of the phrase manager.
//
// Threads: the entry points marked thread-safe may be called from any thread. Called on the UI
// thread they run at once; called on another thread their whole window part is queued to the UI
// thread with copies, so the calls of one thread keep their order. The current visitor and the
// typing members are read and written on the UI thread only.
class CDlgChat : public QWidget {
    Q_OBJECT
public:
    // Row states of the conversation list (the list draws the prefix and the icon).
    enum RowState { kRowTalking = 0, kRowEnded = 1, kRowNewMessage = 2, kRowPlain = 3 };
    // What VisitorMoved says about the visitor.
    enum MovedKind { kMovedLeft = 1, kMovedHandled = 2, kMovedWaiting = 3 };

    static constexpr uint32_t kBackgroundColor = 0x00FCF4E3;
    static constexpr uint32_t kViewColor = 0x00FDFAF2;
    static constexpr uint32_t kSeparatorColor = 0x00E4DDCA;
    static constexpr uint32_t kSystemColor = 0x000085F9;
    static constexpr uint32_t kVisitorHeaderColor = 0x00FF0000;
    static constexpr uint32_t kAgentHeaderColor = 0x004A860A;
    static constexpr uint32_t kTextColor = 0x00000000;
    static constexpr uint32_t kNoticeColor = 0x000000FF;
    static constexpr uint32_t kTypingColor = 0x00C0C0C0;

    explicit CDlgChat(const ChatPanelServices& services, QWidget* parent = nullptr,
                      const ChatPanelTimings& timings = {});
    ~CDlgChat() override;

    // ---- thread-safe entry points ----
    // A conversation event (states 3, 6, 100) of a visitor: adds its row or marks it.
    void OnChatStarted(const VisitorEvent& event);
    // The conversation ended (4) or the visitor left (5).
    void OnChatEnded(const VisitorEvent& event);
    // Removes the visitor's row; the view is emptied when it shows that visitor.
    void RemoveVisitor(const QString& vid);
    // Forgets the visitor when it is the current one (view, details and the session's value too).
    void ClearIfCurrent(const QString& vid);
    // Appends one line to the view when `vid` is the current visitor. `historyNo` is the line's
    // number in the chat-history store (0 for a line not stored): a line that the last replay has
    // shown already is skipped.
    void FormatChatLine(const QString& vid, const QString& text, const QString& date, const QString& time,
                        int kind, int historyNo = 0);
    // What the WEB server says the visitor is typing (the datagram dispatcher).
    void SetTypingText(const QString& vid, const QString& text);

    // ---- UI thread ----
    void SetVisitorCaption(const QString& vid, const QString& caption);
    // Makes the visitor current (the notice popup was clicked).
    void SelectVisitor(const QString& vid);
    // The send button, and Enter in the panel.
    void OnBtnSend();
    // Draws (empty: erases) the red notice under the view.
    void ShowNotice(const QString& text);
    // Draws the visitor's typing when `vid` is the current visitor.
    void DrawTypingNotice(const QString& vid, const QString& text);
    // Refills the phrase tree from the phrase file (at start and when the manager changed it).
    void LoadPhrases();
    // Appends the emoticon's tag to the input (the picker chose emoticon `number`).
    void OnFaceSelected(int number);
    // The emoticon button: the picker opens just above it.
    void OnBtnFace();
    // The phrase button: the phrase manager opens centred on the panel.
    void OnBtnPhrases();

    QString CurrentVisitor() const { return m_currentVisitor; }
    QString MenuVisitor() const { return m_menuVisitor; }
    int TypingNoticeSent() const { return m_typingNoticeSent; }
    QString NoticeText() const { return m_noticeText; }
    QString TypingShown() const { return m_typingShown; }

    // The child controls, for the owner's layout checks and for tests.
    CHGroupCtrl* GroupList() const { return m_groupList; }
    QListWidget* InfoList() const { return m_infoList; }
    CChatInput* Input() const { return m_input; }
    CZkrRichEdit* View() const { return m_view; }
    QTreeWidget* PhraseTree() const { return m_phraseTree; }
    CxSkinButton* SendButton() const { return m_sendButton; }
    CxSkinButton* PhraseButton() const { return m_phraseButton; }
    CxSkinButton* FaceButton() const { return m_faceButton; }
    QLabel* InfoPicture() const { return m_infoPicture; }
    QMenu* GroupMenu() const { return m_groupMenu; }
    QAction* RemarkAction() const { return m_remarkAction; }
    QAction* EndChatAction() const { return m_endChatAction; }
    CFaceDlg* FacePicker() const { return m_facePicker; }
    CDlgMsgManager* PhraseManager() const { return m_phraseManager; }

    // The strips the red notice and the typing text are drawn in.
    QRect NoticeRect() const;
    QRect TypingRect() const;

signals:
    // Queued: what happened to the visitor's conversation (MovedKind) and a copy of its id.
    void VisitorMoved(int kind, const QString& vid);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    template <class F> void RunWhole(F&& part);

    void CreateControls();
    void InitGroupList();
    void LayOut(int cx, int cy);

    void ChatStarted(const VisitorEvent& event);
    void ChatEnded(const VisitorEvent& event);
    void ShowLine(const QString& vid, const QString& text, const QString& date, const QString& time, int kind,
                  int historyNo);
    void EmptyTypingText();
    void ShowVisitorInfo(const QString& vid);
    void MakeCurrent(const QString& vid);
    void ReplayCurrent();
    void PostVisitorMoved(int kind, const QString& vid);
    void SetRowState(const QString& vid, int state);
    void StartNoticeTimer();
    void RefuseSend(const QString& notice);

    void OnGroupClick(const GroupNotice& notice);
    void OnGroupRClick(const GroupNotice& notice);
    void EnableGroupMenu(const QString& vid);
    void OnGroupRemoved(const QString& key);
    void OnMenuEndChat();
    void OnMenuRemark();
    void OnPhraseClick(QTreeWidgetItem* item);
    void OnInputChange();
    void OnNoticeTimer();
    void OnSweepTimer();
    void OnTypingTimer();

    const ChatPanelServices m_services;
    const ChatPanelTimings m_timings;

    QListWidget* m_infoList = nullptr;
    CChatInput* m_input = nullptr;
    QTreeWidget* m_phraseTree = nullptr;
    CxSkinButton* m_sendButton = nullptr;
    CxSkinButton* m_phraseButton = nullptr;
    CxSkinButton* m_faceButton = nullptr;
    QLabel* m_infoPicture = nullptr;
    CHGroupCtrl* m_groupList = nullptr;
    CHImageList m_rowIcons;
    QMenu* m_groupMenu = nullptr;
    QAction* m_remarkAction = nullptr;
    QAction* m_endChatAction = nullptr;
    CZkrRichEdit* m_view = nullptr;
    CFaceDlg* m_facePicker = nullptr;          // owned through the Qt parent
    CDlgMsgManager* m_phraseManager = nullptr; // owned through the Qt parent
    QTimer* m_noticeTimer = nullptr;
    QTimer* m_sweepTimer = nullptr;
    QTimer* m_typingTimer = nullptr;

    QString m_currentVisitor;       // the conversation on screen and the send target
    QString m_menuVisitor;          // the visitor the context menu acts on
    bool m_rowRightClicked = false; // the menu about to open was opened on a row
    QString m_inputText;
    QString m_typingVisitor;
    QString m_typingText;
    QString m_typingShown; // what the typing strip shows now
    QString m_noticeText;  // what the notice strip shows now
    int m_typingNoticeSent = 0;
    bool m_replaying = false;
    int m_replayedUpTo = 0; // the highest history number the last replay showed
};

} // namespace velmora
