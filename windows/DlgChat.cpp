/*
 * Builds the agent's chat panel: a conversation list of visitor rows, the current visitor's record
 * view and details, a length-limited input, a phrase tree and an emoticon picker. Calls from other
 * threads come in through the thread-safe entry points, which RunWhole moves onto the panel's
 * thread before they touch any widget. m_currentVisitor decides which lines ShowLine writes, which
 * details are shown and where a send goes, while the right-click menu acts on m_menuVisitor
 * instead. A send queues the line for resend, shows it, and hands it to the backlog and the
 * history. Lines replayed from history are tracked by number, so queued copies are skipped, and
 * three timers erase notices, sweep ended rows and redraw the visitor's typing text.
 */
#include "windows/DlgChat.h"

#include "app/ChatHistoryStore.h"
#include "app/Emoticons.h"
#include "app/Helpers.h"
#include "app/MessageSet.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorTable.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/PhraseTree.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "data/PhraseFile.h"
#include "platform/AnsiCodec.h"
#include "windows/DlgMsgManager.h"
#include "windows/DlgTemplate.h"
#include "windows/FaceDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace velmora {

namespace {

// How a visitor's emoticon tag "[face:N]" is shown: the visitor's side sends tags, which the agent
// reads as names, while the agent's own tags become pictures.
const char16_t* const kFaceNames[kFaceCount] = {
    u"微笑", u"拌嘴", u"色狼", u"发呆",   u"得意", u"流泪",   u"害羞",   u"闭嘴", u"睡",   u"大哭",
    u"发怒", u"怒火", u"调皮", u"呲牙",   u"惊讶", u"难过",   u"酷",     u"冷汗", u"抓狂", u"吐",
    u"偷笑", u"可爱", u"无聊", u"傲慢",   u"饥饿", u"困",     u"惊恐",   u"流汗", u"憨笑", u"大兵",
    u"奋斗", u"咒骂", u"疑问", u"嘘...",  u"晕",   u"折磨",   u"衰",     u"骷髅", u"敲打", u"再见",
    u"擦汗", u"抠鼻", u"鼓掌", u"糗大了", u"坏笑", u"左哼哼", u"右哼哼", u"哈欠", u"鄙视", u"委屈",
};

// These three states count as an open conversation; ChatStarted, OnMenuEndChat and OnBtnSend rely
// on this test.
bool IsConversationState(int state) {
    return state == VISITOR_CHATTING || state == VISITOR_ACTIVE_CHAT || state == VISITOR_ACTIVE_CHAT2;
}

bool IsEnterKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// Line breaks as the input shows them ("\n") and as they are sent ("\r\n").
QString ToWireBreaks(QString text) {
    // Each "\n" becomes "\r\n", so "a\nb" goes out as "a\r\nb", five characters.
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString ToInputBreaks(QString text) {
    // "\r\n" is replaced first so that it yields one break, not two; any lone "\r" left after that
    // also becomes a break. For example, "a\r\nb\rc" gives "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Length as sent: each line break counts twice ("\r\n").
int WireLength(const QString& inputText) {
    // For example, "ab\ncd" has 5 characters and one break, so its wire length is 6.
    return static_cast<int>(inputText.size() + inputText.count(QLatin1Char('\n')));
}

} // namespace

// Replaces each tag in FaceTagTable with the bracketed name at the same index of kFaceNames;
// kFaceCount bounds both tables.
QString FaceTagsToNames(QString text) {
    for (int n = 0; n < kFaceCount; ++n) {
        text.replace(QString::fromUtf16(FaceTagTable[n]),
                     QStringLiteral("[表情:") + QString::fromUtf16(kFaceNames[n]) + QLatin1Char(']'));
    }
    return text;
}

// ---- input ----

CChatInput::CChatInput(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // contentsChange reports each edit's position and added count, which OnContentsChange needs in
    // order to cut only the new text.
    connect(document(), &QTextDocument::contentsChange, this, &CChatInput::OnContentsChange);
    // textEdited fires only for the agent's own changes. ShowProgramText raises m_programChange
    // around its changes, so OnInputChange sends no typing notice for them.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_programChange)
            emit textEdited();
    });
}

QString CChatInput::Text() const {
    // Returns the text as sent, with "\r\n" breaks; OnBtnSend reads this.
    return ToWireBreaks(toPlainText());
}

void CChatInput::SetText(const QString& text) {
    QString shown = ToInputBreaks(text);
    // Chops from the end one character at a time until the wire length fits kMaxLength. A chopped
    // break frees two wire characters.
    while (WireLength(shown) > kMaxLength)
        shown.chop(1);
    ShowProgramText(shown);
}

void CChatInput::AppendWhole(const QString& text) {
    // Unlike SetText, this does no length cut, so the combined text is shown whole.
    ShowProgramText(toPlainText() + ToInputBreaks(text));
}

void CChatInput::ShowProgramText(const QString& shown) {
    // The previous flag is restored rather than cleared, so a call nested inside another program
    // change leaves the outer change still marked.
    const bool was = m_programChange;
    m_programChange = true;
    setPlainText(shown);
    // The cursor goes to the end so typing continues after the shown text.
    moveCursor(QTextCursor::End);
    m_programChange = was;
}

// An edit that would pass the limit keeps only what fits, as a length-limited edit does. Text the
// program sets is not the agent's typing and is never cut here.
void CChatInput::OnContentsChange(int position, int, int added) {
    // Deletions and program changes are never cut.
    if (added <= 0 || m_programChange)
        return;
    // This is measured on the whole document, so the excess is how far the document is over the
    // limit after this edit.
    const int excess = WireLength(toPlainText()) - kMaxLength;
    if (excess <= 0)
        return;
    const bool was = m_programChange;
    m_programChange = true; // the cut belongs to the edit that caused it
    QTextCursor cut(document());
    // Characters are removed backwards from the end of the inserted range, so text outside the
    // edit is kept. For example, with a limit of 10 and a document at 9, pasting "x\ny" (wire 4)
    // gives 13 and an excess of 3. "y" goes (over 2), then the break (over 0), which leaves "x"
    // and a length of 10.
    int end = position + added;
    int over = excess;
    while (over > 0 && end > position) {
        cut.setPosition(end - 1);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        // A removed break counts 2, as in WireLength.
        over -= cut.selectedText() == QChar(QChar::ParagraphSeparator) ? 2 : 1;
        cut.removeSelectedText();
        --end;
    }
    m_programChange = was;
}

// Enter belongs to the input: no shortcut of a window around it may take it first.
bool CChatInput::event(QEvent* e) {
    // Accepting ShortcutOverride makes Qt deliver Enter to this input as a key press instead of to
    // a shortcut.
    if (e->type() == QEvent::ShortcutOverride && IsEnterKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QPlainTextEdit::event(e);
}

void CChatInput::keyPressEvent(QKeyEvent* e) {
    if (!IsEnterKey(e)) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    e->accept(); // handled here once: it must not reach the panel or a window around it
    // Ctrl+Enter inserts a line break; plain Enter asks the panel to send through sendRequested.
    if (e->modifiers() & Qt::ControlModifier)
        insertPlainText(QStringLiteral("\n"));
    else
        emit sendRequested();
}

// ---- construction ----

CDlgChat::CDlgChat(const ChatPanelServices& services, QWidget* parent, const ChatPanelTimings& timings)
    : QWidget(parent), m_services(services), m_timings(timings) {
    setAttribute(Qt::WA_OpaquePaintEvent); // the paint fills everything: no erase first
    m_facePicker = new CFaceDlg(this);
    // The picker emits the chosen face number, and OnFaceSelected appends it to the input as a
    // tag.
    connect(m_facePicker, &CFaceDlg::FaceSelected, this, [this](int number) { OnFaceSelected(number); });
    m_phraseManager = new CDlgMsgManager(this);
    m_phraseManager->hide();
    // When the manager reports edited phrases, the tree is reloaded from the phrase file.
    connect(m_phraseManager, &CDlgMsgManager::PhrasesChanged, this, [this] { LoadPhrases(); });
    // CreateControls must run before LoadPhrases, which fills m_phraseTree.
    CreateControls();
    InitGroupList();
    LoadPhrases();

    m_noticeTimer = new QTimer(this);
    // Single shot: StartNoticeTimer restarts it after each notice, so a notice is erased one
    // noticeErase interval after the last start.
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, &CDlgChat::OnNoticeTimer);
    m_sweepTimer = new QTimer(this);
    connect(m_sweepTimer, &QTimer::timeout, this, &CDlgChat::OnSweepTimer);
    // The sweep and typing timers run for the panel's whole life, at the intervals given in
    // timings.
    m_sweepTimer->start(m_timings.endedSweep);
    m_typingTimer = new QTimer(this);
    connect(m_typingTimer, &QTimer::timeout, this, &CDlgChat::OnTypingTimer);
    m_typingTimer->start(m_timings.typingRedraw);
    resize(802, 470); // the dialog's 401 by 235 units; the owner sizes it
}

CDlgChat::~CDlgChat() {
    // The list refers to the icons and the menu: take them from it before they go.
    if (m_groupList) {
        m_groupList->SetRowIcons(nullptr);
        m_groupList->SetGroupMenu(nullptr);
    }
}

void CDlgChat::CreateControls() {
    m_phraseTree = new QTreeWidget(this);
    m_phraseTree->setObjectName(QStringLiteral("phraseTree1022"));
    m_phraseTree->setHeaderHidden(true);
    m_phraseTree->setRootIsDecorated(true);
    m_phraseTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette treePalette = m_phraseTree->palette();
    // The tree's base colour matches the record view's background, kViewColor.
    treePalette.setColor(QPalette::Base, ColorFromColorRef(kViewColor));
    m_phraseTree->setPalette(treePalette);
    connect(m_phraseTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnPhraseClick(item); });

    m_phraseButton = new CxSkinButton(this);
    m_phraseButton->setObjectName(QStringLiteral("phraseButton1023"));
    m_phraseButton->LoadSkinBitmaps(197, 197, 0, 197);
    m_phraseButton->setCursor(LoadCursorResource(kHandCursorId));
    connect(m_phraseButton, &QPushButton::clicked, this, [this] { OnBtnPhrases(); });

    m_infoList = new QListWidget(this);
    m_infoList->setObjectName(QStringLiteral("infoList1024"));
    m_infoList->setUniformItemSizes(true);
    m_infoList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_input = new CChatInput(this);
    m_input->setObjectName(QStringLiteral("input1026"));
    connect(m_input, &CChatInput::sendRequested, this, [this] { OnBtnSend(); });
    connect(m_input, &CChatInput::textEdited, this, [this] { OnInputChange(); });

    m_sendButton = new CxSkinButton(QStringLiteral("发 送"), this);
    m_sendButton->setObjectName(QStringLiteral("sendButton1027"));
    m_sendButton->LoadSkinBitmaps(144, 145, 145, 144);
    // Tab focus only: clicking the send button leaves focus in the input.
    m_sendButton->setFocusPolicy(Qt::TabFocus);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { OnBtnSend(); });

    m_infoPicture = new QLabel(this);
    m_infoPicture->setObjectName(QStringLiteral("infoPicture1072"));
    m_infoPicture->setPixmap(LoadBitmapResource(235));

    m_faceButton = new CxSkinButton(this);
    m_faceButton->setObjectName(QStringLiteral("faceButton1134"));
    m_faceButton->LoadSkinBitmaps(264, 265, 265, 264);
    connect(m_faceButton, &QPushButton::clicked, this, [this] { OnBtnFace(); });

    m_view = new CZkrRichEdit();
    // The view is created with an empty rect; LayOut gives it its geometry.
    m_view->Create(QRect(), this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->show();
    // The view is read-only; the agent types only in m_input.
    m_view->m_bReadOnly = true;
    m_view->SetBackgroundColor(kViewColor);
}

void CDlgChat::InitGroupList() {
    for (int id : {257, 256, 254, 255}) // indexed by row state
        m_rowIcons.AddIcon(QStringLiteral(":/icon/%1_16.png").arg(id));
    m_groupList = new CHGroupCtrl();
    // LayOut replaces this rect on each resize.
    m_groupList->Create(this, QRect(10, 10, 100, 100),
                        CHWnd::kStyleChild | CHWnd::kStyleVisible | CHWnd::kStyleClipChildren, QString(), 0);
    m_groupList->setObjectName(QStringLiteral("groupList"));
    m_groupList->SetRowIcons(&m_rowIcons);

    m_groupMenu = new QMenu(QStringLiteral("删除访客"), this);
    m_remarkAction = m_groupMenu->addAction(QStringLiteral("备注访客"));
    m_endChatAction = m_groupMenu->addAction(QStringLiteral("结束对话"));
    connect(m_remarkAction, &QAction::triggered, this, [this] { OnMenuRemark(); });
    connect(m_endChatAction, &QAction::triggered, this, [this] { OnMenuEndChat(); });
    // A right click below the rows opens the menu without naming a row: it then acts on the current
    // visitor (none: the commands do nothing), never on a row right-clicked before.
    connect(m_groupMenu, &QMenu::aboutToShow, this, [this] {
        if (!m_rowRightClicked) {
            m_menuVisitor = m_currentVisitor;
            EnableGroupMenu(m_menuVisitor);
        }
        m_rowRightClicked = false;
    });
    // The list moved its selection band to the right-clicked row; the view still shows the current
    // visitor, so the band goes back to it when the menu closes.
    connect(m_groupMenu, &QMenu::aboutToHide, this, [this] {
        m_groupList->SelectGroupByKey(m_currentVisitor);
        m_groupList->update();
    });
    m_groupList->SetGroupMenu(m_groupMenu);

    connect(m_groupList, &CHGroupCtrl::GroupClicked, this, &CDlgChat::OnGroupClick);
    connect(m_groupList, &CHGroupCtrl::GroupRightClicked, this, &CDlgChat::OnGroupRClick);
    connect(m_groupList, &CHGroupCtrl::GroupRemoved, this, &CDlgChat::OnGroupRemoved);
}

// ---- layout and painting ----

void CDlgChat::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Every resize lays the children out again from the new size.
    LayOut(width(), height());
}

void CDlgChat::LayOut(int cx, int cy) {
    // Guards against a resize that comes before CreateControls has made the controls.
    if (!m_input)
        return;
    // The left and middle columns split at two thirds of the height. At 470 pixels, d is 313, so
    // the view is 313 high, and the input starts at 343 and is 470-313-62 = 95 high.
    const int d = 2 * cy / 3;
    if (m_groupList)
        m_groupList->setGeometry(1, 4, 200, d);
    m_faceButton->setGeometry(210, d + 5, 24, 24);
    m_infoList->setGeometry(1, d + 30, 200, cy - d - 32);
    // The middle column is the width less 420 for the side columns, so a width of 802 gives 382.
    m_view->setGeometry(205, 4, cx - 420, d);
    m_input->setGeometry(205, d + 30, cx - 420, cy - d - 62);
    m_phraseTree->setGeometry(cx - 212, 54, 208, cy - 56);
    m_phraseButton->setGeometry(cx - 212, 0, 208, 53);
    m_sendButton->setGeometry(cx - 295, cy - 28, 72, 26);
    m_infoPicture->setGeometry(10, d + 6, 16, 16);
    update();
}

QRect CDlgChat::NoticeRect() const {
    const int d = 2 * height() / 3;
    // Both corners are inclusive points, so the rect spans 555 by 22 pixels.
    return QRect(QPoint(245, d + 8), QPoint(799, d + 29));
}

QRect CDlgChat::TypingRect() const {
    const int h = height();
    // The strip is anchored to the bottom: with a height of 470 it spans rows 440 to 459.
    return QRect(QPoint(215, h - 30), QPoint(449, h - 11));
}

void CDlgChat::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill reaches one pixel past each edge, so no border is left unpainted under
    // WA_OpaquePaintEvent.
    const QRect grown = rect().adjusted(-1, -1, 1, 1);
    painter.fillRect(grown, ColorFromColorRef(kBackgroundColor));

    const int d = 2 * height() / 3;
    const QFont noticeFont = MakePointFont(QStringLiteral("宋体"), 100);
    painter.setFont(noticeFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(28, d + 8), QPoint(159, d + 29)), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("访客基本资料"));

    QPen separator(ColorFromColorRef(kSeparatorColor));
    separator.setWidth(3);
    painter.setPen(separator);
    painter.drawLine(201, 2, 201, grown.width() + 2);

    if (!m_noticeText.isEmpty()) {
        painter.setPen(ColorFromColorRef(kNoticeColor));
        painter.drawText(NoticeRect(), Qt::AlignLeft | Qt::AlignTop, m_noticeText);
    }
    if (!m_typingShown.isEmpty()) {
        const QRect strip = TypingRect();
        const int h = fontMetrics().height(); // measured with the panel's own font
        // The strip's background is cleared one line high before drawing, so the previous typing
        // text is not left behind.
        painter.fillRect(QRect(strip.left(), strip.top(), strip.width(), h),
                         ColorFromColorRef(kBackgroundColor));
        painter.setFont(noticeFont);
        painter.setPen(ColorFromColorRef(kTypingColor));
        const QString text = QStringLiteral("访客正在输入：%1").arg(m_typingShown);
        // Long text is elided on the right to fit one line of the strip.
        painter.drawText(strip, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, strip.width()));
    }
}

// Enter anywhere in the panel sends what the input holds (the input handles its own Enter).
void CDlgChat::keyPressEvent(QKeyEvent* e) {
    // Ctrl+Enter and other keys go to the base handler; plain Enter moves focus to the input and
    // then sends.
    if (!IsEnterKey(e) || (e->modifiers() & Qt::ControlModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    m_input->setFocus(Qt::OtherFocusReason);
    OnBtnSend();
}

// ---- thread-safe entry points ----

template <class F> void CDlgChat::RunWhole(F&& part) {
    // On the panel's thread the callable runs at once. From any other thread it is queued to the
    // panel's event loop, so the widget work runs later, after this call has returned.
    if (QThread::currentThread() == thread())
        part();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(part), Qt::QueuedConnection);
}

void CDlgChat::OnChatStarted(const VisitorEvent& event) {
    // The event is captured by value, so the queued call holds its own copy.
    RunWhole([this, event] { ChatStarted(event); });
}

void CDlgChat::OnChatEnded(const VisitorEvent& event) {
    RunWhole([this, event] { ChatEnded(event); });
}

void CDlgChat::RemoveVisitor(const QString& vid) {
    RunWhole([this, vid] {
        m_groupList->RemoveGroup(vid);
        if (vid == m_currentVisitor)
            m_view->clear(); // the current visitor and its details stay
    });
}

void CDlgChat::ClearIfCurrent(const QString& vid) {
    RunWhole([this, vid] {
        if (vid != m_currentVisitor)
            return;
        m_currentVisitor.clear();
        Session().SetText(SessionText::CurrentVisitor, QString()); // its notices show again
        m_view->clear();
        m_infoList->clear();
    });
}

void CDlgChat::FormatChatLine(const QString& vid, const QString& text, const QString& date,
                              const QString& time, int kind, int historyNo) {
    // All arguments are captured by copy for the queued case.
    RunWhole([=, this] { ShowLine(vid, text, date, time, kind, historyNo); });
}

void CDlgChat::SetTypingText(const QString& vid, const QString& text) {
    // This only stores the values; OnTypingTimer draws them on its next tick.
    RunWhole([this, vid, text] {
        m_typingVisitor = vid;
        m_typingText = text;
    });
}

// ---- conversation list ----

void CDlgChat::SetRowState(const QString& vid, int state) {
    // Each state change is followed by a refresh, so the row shows its new state.
    m_groupList->SetGroupState(vid, state);
    m_groupList->RefreshGroups();
}

void CDlgChat::PostVisitorMoved(int kind, const QString& vid) {
    // This is always queued, even on the panel's thread, so receivers of VisitorMoved run after
    // the current handler has finished.
    QMetaObject::invokeMethod(
        this, [this, kind, vid] { emit VisitorMoved(kind, vid); }, Qt::QueuedConnection);
}

void CDlgChat::ChatStarted(const VisitorEvent& event) {
    // Non-conversation states leave the list untouched.
    if (!IsConversationState(event.state))
        return;
    if (event.servingUid != event.ownUid)
        return; // another agent's conversation gets no row
    // A visitor without a row gets one in the talking state and no VisitorMoved. A visitor with a
    // row is marked talking if current, or new message otherwise, and is reported as moved.
    if (m_groupList->FindGroupIndex(event.vid) < 0) {
        m_groupList->AddGroup(event.vid, event.name, kRowTalking);
        m_groupList->RefreshGroups();
        return;
    }
    SetRowState(event.vid, event.vid == m_currentVisitor ? kRowTalking : kRowNewMessage);
    PostVisitorMoved(kMovedWaiting, event.vid);
}

void CDlgChat::ChatEnded(const VisitorEvent& event) {
    // Only the ended and left states mark the row ended.
    if (event.state != VISITOR_CHAT_ENDED && event.state != VISITOR_LEFT)
        return;
    SetRowState(event.vid, kRowEnded); // nothing changes without a row
    PostVisitorMoved(kMovedLeft, event.vid);
}

void CDlgChat::SetVisitorCaption(const QString& vid, const QString& caption) {
    m_groupList->SetGroupCaption(vid, caption);
}

void CDlgChat::ShowVisitorInfo(const QString& vid) {
    // The list is cleared first, so any early return leaves the details empty.
    m_infoList->clear();
    if (!m_services.visitors)
        return;
    const std::optional<VisitorEvent> visitor = m_services.visitors->GetVisitorCopy(vid);
    if (!visitor)
        return; // a visitor the table no longer knows: the details stay empty
    // The list box of the details is sorted. Its order depends on the collation in use; the panel
    // shows the lines in the one fixed order a Chinese (PRC, pinyin) collation gives them:
    // 地址区域, 访客ID号, 访客名字, 进入时间, 来访次数.
    const QStringList lines{
        QStringLiteral("  地址区域:") + visitor->address,
        QStringLiteral("  访客ID号:") + visitor->vid,
        QStringLiteral("  访客名字:") + visitor->name,
        QStringLiteral("  进入时间:") + visitor->time,
        QStringLiteral("  来访次数:") + QString::asprintf("%d", visitor->count),
    };
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, m_infoList);
        // Each line gets a fixed height of 20 pixels, in line with the uniform item sizes set on
        // the list.
        item->setSizeHint(QSize(0, 20));
    }
}

void CDlgChat::ReplayCurrent() {
    // Reset before each replay; ShowLine raises it to the highest history number it is given while
    // m_replaying is set.
    m_replayedUpTo = 0;
    if (!m_services.history)
        return;
    // Lines that reach ShowLine while this flag is set count as replayed.
    m_replaying = true;
    m_services.history->ReplayForVisitor(m_currentVisitor);
    m_replaying = false;
}

void CDlgChat::MakeCurrent(const QString& vid) {
    // m_currentVisitor is set before the replay because ShowLine drops lines for any other
    // visitor.
    m_currentVisitor = vid;
    ShowVisitorInfo(vid);
    Session().SetText(SessionText::CurrentVisitor, vid);
    m_view->clear();
    ReplayCurrent();
}

void CDlgChat::OnGroupClick(const GroupNotice& notice) {
    // A click outside any row, or on the current visitor, changes nothing.
    if (notice.index < 0 || notice.key == m_currentVisitor)
        return;
    // An empty key clears the current visitor without clearing the view or the details.
    if (notice.key.isEmpty()) {
        m_currentVisitor.clear();
        return;
    }
    MakeCurrent(notice.key);
    // The newly current visitor may receive one typing notice again.
    m_typingNoticeSent = 0;
}

void CDlgChat::SelectVisitor(const QString& vid) {
    MakeCurrent(vid);
    // Unlike a click, this also moves the list's selection band, and it leaves the typing-notice
    // flag as it was.
    m_groupList->SelectGroupByKey(vid);
}

// The menu acts on the right-clicked row; the conversation on screen, and so the send target, stay.
void CDlgChat::OnGroupRClick(const GroupNotice& notice) {
    if (notice.index < 0)
        return;
    m_menuVisitor = notice.key;
    m_rowRightClicked = true; // the menu that opens next is this row's
    EnableGroupMenu(notice.key);
}

void CDlgChat::EnableGroupMenu(const QString& vid) {
    if (!m_services.visitors)
        return;
    const std::optional<VisitorEvent> visitor = m_services.visitors->GetVisitorCopy(vid);
    // End chat is disabled for an ended visitor; a visitor the table does not know leaves the
    // action as it was.
    if (visitor)
        m_endChatAction->setEnabled(visitor->state != VISITOR_CHAT_ENDED);
}

void CDlgChat::OnGroupRemoved(const QString& key) {
    // Only the removal of the current visitor's row clears the view, the details and the session's
    // current visitor.
    if (key != m_currentVisitor)
        return;
    m_view->clear();
    m_currentVisitor.clear();
    Session().SetText(SessionText::CurrentVisitor, QString()); // its notices show again
    m_groupList->RefreshGroups();
    m_infoList->clear();
}

void CDlgChat::OnMenuEndChat() {
    if (m_menuVisitor.isEmpty() || !m_services.visitors)
        return;
    // Only a visitor whose state is a conversation state can be ended.
    if (!IsConversationState(m_services.visitors->GetState(m_menuVisitor)))
        return;
    // The end request is queued for resend under a new id, and the row is marked ended even when
    // there is no resend queue.
    if (m_services.resend)
        m_services.resend->AddRequest(NewGuidString(), RESEND_END_CHAT, m_menuVisitor, QString());
    SetRowState(m_menuVisitor, kRowEnded);
}

// Opens a note editor (it deletes itself) on the stored record, or on a blank one holding the id.
void CDlgChat::OnMenuRemark() {
    if (m_menuVisitor.isEmpty())
        return;
    std::unique_ptr<stVisitorInfo> stored =
        m_services.store ? m_services.store->GetVisitor(m_menuVisitor) : nullptr;
    // A stored record is copied; with none, a blank record that holds only the id is used.
    stVisitorInfo record = stored ? *stored : stVisitorInfo{};
    if (!stored)
        record.vid = m_menuVisitor;
    const SessionInfo& session = Session();
    // The record is stamped with the signed-in agent's uid.
    record.orgUser_id = session.uid.load();
    auto* editor = new CDlgTemplate(this, m_services.store, m_services.database, m_services.noteSink);
    editor->SetAgent(session.uid.load(), session.orgId.load());
    editor->show();
    editor->SetRecord(record);
}

// ---- phrases and emoticons ----

void CDlgChat::LoadPhrases() {
    // The whole tree is reloaded from the phrase file, at construction and after each
    // PhrasesChanged.
    FillPhraseTree(m_phraseTree, CPhraseXml(PhraseFilePath()));
}

void CDlgChat::OnPhraseClick(QTreeWidgetItem* item) {
    if (!item)
        return;
    // A top-level item is a group, so a click toggles it instead of using its text.
    if (!item->parent()) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    // Without a current visitor a phrase click does nothing; with one, the phrase replaces the
    // input's text, cut to the limit by SetText.
    if (!m_currentVisitor.isEmpty())
        m_input->SetText(item->text(0)); // set by the program: no typing notice
}

void CDlgChat::OnBtnPhrases() {
    m_phraseManager->CenterOnOwner();
    m_phraseManager->show();
    // raise and activateWindow bring an already open manager to the front.
    m_phraseManager->raise();
    m_phraseManager->activateWindow();
}

// The picker keeps its size; its left edge is the button's, its bottom 8 pixels above the button.
void CDlgChat::OnBtnFace() {
    if (!m_facePicker)
        return;
    const QPoint buttonTopLeft = m_faceButton->mapToGlobal(QPoint(0, 0));
    // For example, with the button's top at global y 600 and a picker 200 high, the picker's top
    // lands at 392.
    m_facePicker->move(buttonTopLeft.x(), buttonTopLeft.y() - 8 - m_facePicker->height());
    m_facePicker->show();
}

// The tag goes in whole, also near the typing limit: a cut tag would be sent as broken text.
void CDlgChat::OnFaceSelected(int number) {
    // The tag is appended after whatever the input holds, not inserted at the cursor.
    m_input->AppendWhole(QStringLiteral("[face:%1]").arg(number));
}

// ---- timers ----

void CDlgChat::OnNoticeTimer() {
    // The timer is stopped, then the notice is erased.
    m_noticeTimer->stop();
    ShowNotice(QString());
}

void CDlgChat::OnSweepTimer() {
    // Each tick drops the ended rows and redraws the list.
    m_groupList->RemoveEndedGroups();
    m_groupList->RefreshGroups();
}

void CDlgChat::OnTypingTimer() {
    // Redraws from the stored visitor and text, so a SetTypingText call shows within one tick.
    DrawTypingNotice(m_typingVisitor, m_typingText);
}

void CDlgChat::StartNoticeTimer() {
    m_noticeTimer->start(m_timings.noticeErase);
}

// ---- lines ----

void CDlgChat::EmptyTypingText() {
    // Returns early when there is no stored text, so no repaint is requested.
    if (m_typingText.isEmpty())
        return;
    m_typingText.clear();
    m_typingShown.clear();
    update(TypingRect());
}

void CDlgChat::ShowLine(const QString& vid, const QString& text, const QString& date, const QString& time,
                        int kind, int historyNo) {
    // Any incoming line clears the shown typing text, even a line for another visitor.
    EmptyTypingText();
    if (vid != m_currentVisitor)
        return;
    if (m_replaying) {
        m_replayedUpTo = std::max(m_replayedUpTo, historyNo);
    } else if (historyNo > 0 && historyNo <= m_replayedUpTo) {
        return; // queued before the replay that has shown it already
    }
    QString copy = text;
    switch (kind) {
    case CHAT_LINE_SYSTEM:
        // System lines carry their own header and colour and return here, without the common tail.
        m_view->AppendText(QStringLiteral(" 系统消息  (%1 %2 %3)").arg(vid, date, time), kSystemColor);
        m_view->AppendText(QStringLiteral(" "), kSystemColor);
        m_view->AppendText(copy, kSystemColor);
        m_view->AppendText(QStringLiteral("\r"), kSystemColor);
        return;
    case CHAT_LINE_VISITOR: {
        // Visitor tags become bracketed names. The visitor's stored name heads the line, or the id
        // when no name is stored.
        copy = FaceTagsToNames(copy);
        const QString name = m_services.store ? m_services.store->GetVisitorName(vid) : QString();
        m_view->AppendText(QStringLiteral(" 访客[%1] %2").arg(name.isEmpty() ? vid : name, time),
                           kVisitorHeaderColor);
        break;
    }
    case CHAT_LINE_AGENT:
        // Agent lines have their face codes converted in place and are headed by the session
        // nickname.
        FaceCodesToShortcuts(copy);
        m_view->AppendText(QStringLiteral(" %1 %2").arg(Session().Text(SessionText::Nickname), time),
                           kAgentHeaderColor);
        break;
    default:
        // Unknown kinds show nothing.
        return;
    }
    // The common tail is a break with a two-space indent, the text in the text colour, and a
    // closing break.
    m_view->AppendText(QStringLiteral("\r  "), kSystemColor);
    m_view->AppendText(copy, kTextColor);
    m_view->AppendText(QStringLiteral("\r"), kSystemColor);
}

// ---- sending ----

void CDlgChat::ShowNotice(const QString& text) {
    m_noticeText = text;
    // Only the notice strip is repainted.
    update(NoticeRect());
}

void CDlgChat::RefuseSend(const QString& notice) {
    ShowNotice(notice);
    // A refused send drops the typed text, and the notice is erased after noticeErase.
    m_inputText.clear();
    m_input->SetText(QString());
    StartNoticeTimer();
}

void CDlgChat::OnBtnSend() {
    SessionInfo& session = Session();
    if (session.online.load() == 0) {
        // A message box explains, and nothing is queued or shown.
        ShowMessageBox(this, QStringLiteral("Velmora已经下线,发送失败."));
        return; // the input keeps the text
    }
    m_inputText = m_input->Text();
    // Empty input is cleared and the notice timer restarted, which erases any notice shown.
    if (m_inputText.isEmpty()) {
        m_input->SetText(QString());
        StartNoticeTimer();
        return;
    }
    if (m_currentVisitor.isEmpty()) {
        RefuseSend(QStringLiteral("您还没有选择访客,请先选择访客."));
        return;
    }
    const QString vid = m_currentVisitor;
    const QString gone = QStringLiteral("访客 %1 已经离开,向其发送消息不成功!").arg(vid);
    // Without a visitor table the state is -1, which matches none of the checks below, so the send
    // goes ahead.
    const int state = m_services.visitors ? m_services.visitors->GetState(vid) : -1;
    // An ended or departed visitor refuses the send and has its row marked ended.
    if (state == VISITOR_CHAT_ENDED || state == VISITOR_LEFT) {
        RefuseSend(gone);
        SetRowState(vid, kRowEnded);
        return;
    }
    if (IsConversationState(state)) {
        // A conversation served by another agent is refused with the same notice as a departed
        // visitor.
        if (m_services.visitors->GetServingAgent(vid) != session.uid.load()) {
            RefuseSend(gone);
            return;
        }
        // Other states send without changing the row.
        SetRowState(vid, kRowTalking);
    }

    const QString text = m_inputText;
    if (m_services.resend)
        m_services.resend->AddRequest(NewGuidString(), RESEND_CHAT_LINE, vid, text);
    const QString date = GetDateString();
    const QString time = GetTimeString();
    ShowLine(vid, text, date, time, CHAT_LINE_AGENT, 0);
    // The next edit may send a typing notice again.
    m_typingNoticeSent = 0;
    PostVisitorMoved(kMovedHandled, vid);

    const stChatLine line{date, time,           vid, QString(), session.Text(SessionText::Nickname),
                          text, CHAT_LINE_AGENT};
    // A line the history cannot take now is still sent and shown, and stored once it can be, in its
    // place among the visitors' lines.
    if (m_services.backlog)
        m_services.backlog->Write(ChatLineWrite{line, QString()});
    if (m_services.history)
        m_services.history->AddLine(line);

    // The input is cleared only after a send goes through, and focus returns to it for the next
    // line.
    m_inputText.clear();
    m_input->setFocus(Qt::OtherFocusReason);
    m_input->SetText(QString());
}

void CDlgChat::OnInputChange() {
    SessionInfo& session = Session();
    // At most one typing notice is sent per visitor until OnBtnSend or OnGroupClick resets the
    // flag, and online must be exactly 1.
    if (session.online.load() != 1 || m_typingNoticeSent != 0 || m_currentVisitor.isEmpty())
        return;
    if (m_services.socket) {
        const QByteArray bytes =
            BuildTypingNotice(session.orgId.load(), session.uid.load(), m_currentVisitor);
        m_services.socket->SendTo(WideToAnsi(session.Text(SessionText::WebAddress)), bytes,
                                  session.webPort.load() & 0xFFFF);
    }
    m_typingNoticeSent = 1; // whatever the send gave
}

void CDlgChat::DrawTypingNotice(const QString& vid, const QString& text) {
    // Any mismatch clears the shown text; a repaint is requested only when something was shown.
    if (vid != m_currentVisitor || vid.isEmpty() || text.isEmpty()) {
        if (!m_typingShown.isEmpty()) {
            m_typingShown.clear();
            update(TypingRect());
        }
        return;
    }
    // While text is shown, the strip is repainted on each tick, even when the text has not
    // changed.
    m_typingShown = text;
    update(TypingRect());
}

} // namespace velmora
