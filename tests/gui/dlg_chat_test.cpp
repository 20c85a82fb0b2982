/*
 * Drives CDlgChat through the ChatPanelTest helpers: MakePanel builds it, Converse and Click add
 * and choose rows, Row and RowState read the list, and Moved and QueuedRequests return the posts
 * and outgoing requests. The tests call Moved and QueuedRequests as draining reads; a bare Moved()
 * throws earlier posts away. The groups cover layout, row states and their posts, which visitor
 * the context menu acts on, line formats and colours, send checks, input limits, phrases and
 * emoticons, typing notices over UDP to fake servers, and lines arriving from worker threads while
 * the agent clicks.
 */
#include "ChatPanelFixture.h"

#include "app/Helpers.h"
#include "app/MessageSet.h"
#include "app/VisitorMsgCtr.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "controls/ZkrRichEdit.h"
#include "platform/AnsiCodec.h"
#include "windows/DlgMsgManager.h"
#include "windows/DlgTemplate.h"
#include "windows/FaceDlg.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The two visitor ids most tests converse with.
const QString A = QStringLiteral("1001");
const QString B = QStringLiteral("1002");

// Returns an invalid QColor when the piece is not in the view's text. Otherwise it sets the cursor
// one past the match, because charFormat() reports the character before the cursor, and that gives
// the piece's first character.
QColor ColorAt(const CZkrRichEdit& view, const QString& piece) {
    const int at = view.toPlainText().indexOf(piece);
    if (at < 0)
        return QColor();
    QTextCursor c(view.document());
    c.setPosition(at + 1);
    return c.charFormat().foreground().color();
}

// In toPlainText() an inserted picture shows as this object replacement character, so agent lines
// with pictures are compared against it.
const QChar kPicture(QChar::ObjectReplacementCharacter);

} // namespace

// ---- layout ----

TEST_F(ChatPanelTest, LayoutFollowsTheHeightThirdsAndTheWidth) {
    MakePanel();
    const struct { int cx, cy; } sizes[] = {{745, 300}, {802, 470}, {1200, 701}};
    for (const auto& s : sizes) {
        panel->resize(s.cx, s.cy);
        // For 802 by 470, d = 313, the view is 802 - 420 = 382 wide and the phrase tree starts at
        // x 590. For 1200 by 701, d = 467.
        const int d = 2 * s.cy / 3;
        SCOPED_TRACE(testing::Message() << s.cx << "x" << s.cy);
        EXPECT_EQ(panel->GroupList()->geometry(), QRect(1, 4, 200, d));
        EXPECT_EQ(panel->FaceButton()->geometry(), QRect(210, d + 5, 24, 24));
        EXPECT_EQ(panel->InfoList()->geometry(), QRect(1, d + 30, 200, s.cy - d - 32));
        EXPECT_EQ(panel->View()->geometry(), QRect(205, 4, s.cx - 420, d));
        EXPECT_EQ(panel->Input()->geometry(), QRect(205, d + 30, s.cx - 420, s.cy - d - 62));
        EXPECT_EQ(panel->PhraseTree()->geometry(), QRect(s.cx - 212, 54, 208, s.cy - 56));
        EXPECT_EQ(panel->PhraseButton()->geometry(), QRect(s.cx - 212, 0, 208, 53));
        EXPECT_EQ(panel->SendButton()->geometry(), QRect(s.cx - 295, s.cy - 28, 72, 26));
        EXPECT_EQ(panel->InfoPicture()->geometry(), QRect(10, d + 6, 16, 16));
        EXPECT_EQ(panel->NoticeRect(), QRect(QPoint(245, d + 8), QPoint(799, d + 29)));
        // The notice and typing rectangles have fixed left and right edges, so only their vertical
        // position follows the height.
        EXPECT_EQ(panel->TypingRect(), QRect(QPoint(215, s.cy - 30), QPoint(449, s.cy - 11)));
    }
    // The documented 745 by 300 case: d = 200, a view 325 wide, the input from y 230, 38 high.
    panel->resize(745, 300);
    EXPECT_EQ(panel->View()->width(), 325);
    EXPECT_EQ(panel->Input()->geometry().top(), 230);
    EXPECT_EQ(panel->Input()->height(), 38);
}

// ---- conversation list ----

TEST_F(ChatPanelTest, ConversationEventsAddAndMarkRows) {
    MakePanel();
    Converse(A);
    EXPECT_EQ(Row(A), 0);
    // The row text joins the state's prefix with the caption; Converse leaves the caption as "访客"
    // plus the id.
    EXPECT_EQ(GroupDisplayText(RowState(A), A, panel->GroupList()->FindGroup(A)->m_caption),
              QStringLiteral("[对话] 访客1001"));
    EXPECT_TRUE(Moved().empty()) << "a new row posts nothing";

    Converse(B);
    Click(B);
    panel->OnChatStarted(Event(A, VISITOR_CHATTING)); // a chat line of A while B is current
    EXPECT_EQ(RowState(A), CDlgChat::kRowNewMessage);
    // A single post, code 3 for A, comes from the event on the non-current row.
    EXPECT_EQ(Moved(), (std::vector<std::pair<int, QString>>{{3, A}}));

    Click(A); // the mark stays until the next event or a send
    EXPECT_EQ(RowState(A), CDlgChat::kRowNewMessage);
    // A start event with a different chat state clears the mark back to talking and posts the same
    // code again.
    panel->OnChatStarted(Event(A, VISITOR_ACTIVE_CHAT2));
    EXPECT_EQ(RowState(A), CDlgChat::kRowTalking);
    EXPECT_EQ(Moved(), (std::vector<std::pair<int, QString>>{{3, A}}));

    // Another agent's conversation, and states outside a conversation, change nothing.
    panel->OnChatStarted(Event(QStringLiteral("2001"), VISITOR_CHATTING, kUid + 1));
    panel->OnChatStarted(Event(B, VISITOR_ON_SITE));
    panel->OnChatStarted(Event(B, VISITOR_CHAT_ENDED));
    EXPECT_EQ(Row(QStringLiteral("2001")), -1);
    EXPECT_EQ(RowState(B), CDlgChat::kRowTalking);
    EXPECT_TRUE(Moved().empty());
}

TEST_F(ChatPanelTest, EndsMarkRowsAndAlwaysPost) {
    MakePanel();
    Converse(A);
    // OnChatEnded marks an existing row ended and posts code 1 for the visitor.
    panel->OnChatEnded(Event(A, VISITOR_CHAT_ENDED));
    EXPECT_EQ(RowState(A), CDlgChat::kRowEnded);
    panel->OnChatEnded(Event(B, VISITOR_LEFT));     // no row
    panel->OnChatEnded(Event(A, VISITOR_CHATTING)); // not an end
    EXPECT_EQ(Row(B), -1);
    // Both end events post, including the one for B, which has no row; the chatting event given to
    // OnChatEnded posts nothing.
    EXPECT_EQ(Moved(), (std::vector<std::pair<int, QString>>{{1, A}, {1, B}}));
}

TEST_F(ChatPanelTest, ClickReplaysOnceAndClickingTheCurrentRowChangesNothing) {
    MakePanel();
    Converse(A);
    // The line is stored before the click, so the click has something to replay into the view.
    history.AddLine(
        stChatLine{"2013-5-7", "09:00:00", A, "", "", QStringLiteral("第一句"), CHAT_LINE_VISITOR});
    Click(A);
    EXPECT_EQ(panel->CurrentVisitor(), A);
    // The click also records the visitor in the session as the one on screen.
    EXPECT_EQ(Session().Text(SessionText::CurrentVisitor), A);
    EXPECT_TRUE(panel->View()->toPlainText().contains(QStringLiteral("第一句")));
    ASSERT_EQ(panel->InfoList()->count(), 5);
    // The five detail lines come from 1001's table entry, each with two leading spaces.
    EXPECT_EQ(panel->InfoList()->item(0)->text(), QStringLiteral("  地址区域:浙江省杭州市"));
    EXPECT_EQ(panel->InfoList()->item(1)->text(), QStringLiteral("  访客ID号:1001"));
    EXPECT_EQ(panel->InfoList()->item(2)->text(), QStringLiteral("  访客名字:访客1001"));
    EXPECT_EQ(panel->InfoList()->item(3)->text(), QStringLiteral("  进入时间:09:05:00"));
    EXPECT_EQ(panel->InfoList()->item(4)->text(), QStringLiteral("  来访次数:3"));

    // The typing notice went out; a click on the same row neither replays nor resets the flag.
    panel->Input()->setFocus();
    // The first key typed for the current visitor sends the typing notice and sets the flag to 1.
    QTest::keyClick(panel->Input(), Qt::Key_A);
    ASSERT_EQ(panel->TypingNoticeSent(), 1);
    // The view is emptied by hand so any replay from the second click would show.
    panel->View()->clear();
    Click(A);
    EXPECT_TRUE(panel->View()->toPlainText().isEmpty());
    EXPECT_EQ(panel->TypingNoticeSent(), 1);

    // A visitor the table does not know: the details stay empty, nothing fails.
    panel->OnChatStarted(Event(B, VISITOR_CHATTING));
    Click(B);
    EXPECT_EQ(panel->CurrentVisitor(), B);
    EXPECT_EQ(panel->InfoList()->count(), 0);
    // Choosing a different visitor resets the typing flag, so B's first keystroke will send a
    // notice again.
    EXPECT_EQ(panel->TypingNoticeSent(), 0);
}

TEST_F(ChatPanelTest, RemovalsAndClearsOfTheCurrentVisitor) {
    MakePanel();
    Converse(A);
    Converse(B);
    Click(A);
    // The line is drawn because A is current; RemoveVisitor must then empty the view.
    panel->FormatChatLine(A, QStringLiteral("hi"), "2013-5-7", "09:00:00", CHAT_LINE_SYSTEM);
    panel->RemoveVisitor(A); // the view empties; the current visitor and its details stay
    EXPECT_EQ(Row(A), -1);
    EXPECT_TRUE(panel->View()->toPlainText().isEmpty());
    EXPECT_EQ(panel->CurrentVisitor(), A);
    EXPECT_EQ(panel->InfoList()->count(), 5);

    panel->ClearIfCurrent(B); // not current: nothing
    EXPECT_EQ(panel->CurrentVisitor(), A);
    panel->ClearIfCurrent(A);
    EXPECT_EQ(panel->CurrentVisitor(), QString());
    // Clearing the current visitor also empties its details.
    EXPECT_EQ(panel->InfoList()->count(), 0);
    EXPECT_EQ(Session().Text(SessionText::CurrentVisitor), QString()) << "its notices show again";

    // SetVisitorCaption replaces the row's caption that GroupDisplayText uses.
    panel->SetVisitorCaption(B, QStringLiteral("老客户"));
    EXPECT_EQ(panel->GroupList()->FindGroup(B)->m_caption, QStringLiteral("老客户"));
    // SelectVisitor does by code what a click does: it sets the current visitor and the session,
    // and moves the selection band.
    panel->SelectVisitor(B);
    EXPECT_EQ(panel->CurrentVisitor(), B);
    EXPECT_EQ(Session().Text(SessionText::CurrentVisitor), B);
    EXPECT_TRUE(panel->GroupList()->FindGroup(B)->IsSelected());
}

// The sweep asks the process-wide visitor table, as the list does.
TEST_F(ChatPanelTest, SweepRemovesEndedRowsAndForgetsTheCurrentVisitor) {
    CVisitorTable* global = CVisitorTable::GetInstance();
    ChatPanelTimings timings;
    // A 20 ms sweep period lets the sweep run several times inside WaitUntil.
    timings.endedSweep = std::chrono::milliseconds(20);
    MakePanel(QSize(745, 300), timings);
    // Each row's state goes into the global table. `stays` says whether the sweep keeps that row;
    // only 4, 7, 9 and 10 are kept.
    const struct {
        const char* vid;
        int state;
        bool stays;
    } rows[] = {{"1", 0, false}, {"2", 1, false}, {"3", 2, false},  {"4", 3, true},   {"5", 4, false},
                {"6", 5, false}, {"7", 6, true},  {"8", 12, false}, {"9", 100, true}, {"10", 110, true}};
    for (const auto& r : rows) {
        const QString vid = QString::fromLatin1(r.vid);
        global->AddOrUpdate(Event(vid, r.state));
        // Every row is added by the same chatting event, so only the state in the global table
        // decides what the sweep does.
        panel->OnChatStarted(Event(vid, VISITOR_CHATTING));
    }
    // 5 is among the rows the sweep removes, so removing it also clears the current visitor.
    Click(QStringLiteral("5"));
    ASSERT_TRUE(WaitUntil([&] { return panel->GroupList()->GetGroupCount() == 4; }));
    for (const auto& r : rows)
        EXPECT_EQ(Row(QString::fromLatin1(r.vid)) >= 0, r.stays) << r.vid;
    EXPECT_TRUE(WaitUntil([&] { return panel->CurrentVisitor().isEmpty(); }));
    EXPECT_EQ(Session().Text(SessionText::CurrentVisitor), QString());
    EXPECT_EQ(panel->InfoList()->count(), 0);
    // The panel is destroyed before the table it queries, then the table is destroyed.
    panel.reset();
    CVisitorTable::Destroy();
}

// ---- the context menu ----

TEST_F(ChatPanelTest, RightClickLeavesTheSendTargetAndTheMenuActsOnTheClickedRow) {
    MakePanel();
    Converse(A);
    Converse(B);
    Click(A);
    // A right click records the menu visitor without changing the current visitor.
    RightClick(B);
    EXPECT_EQ(panel->CurrentVisitor(), A);
    EXPECT_EQ(panel->MenuVisitor(), B);
    // The list moved its band to the right-clicked row; it returns to A when the menu closes.
    panel->GroupList()->SelectGroup(Row(B));
    // The signal is emitted directly in place of a real menu close.
    emit panel->GroupMenu()->aboutToHide();
    EXPECT_TRUE(panel->GroupList()->FindGroup(A)->IsSelected());
    EXPECT_FALSE(panel->GroupList()->FindGroup(B)->IsSelected());

    panel->Input()->SetText(QStringLiteral("给A的话"));
    // The send goes to the current visitor A, not to the menu's B.
    panel->OnBtnSend();
    auto sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].vid, A);
    EXPECT_TRUE(panel->View()->toPlainText().contains(QStringLiteral("给A的话")));

    // The end command acts on the menu visitor: it queues one end request with empty text and
    // marks only that row ended.
    panel->EndChatAction()->trigger();
    sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, RESEND_END_CHAT);
    EXPECT_EQ(sent[0].vid, B);
    EXPECT_EQ(sent[0].text, QString());
    EXPECT_EQ(RowState(B), CDlgChat::kRowEnded);
    EXPECT_EQ(RowState(A), CDlgChat::kRowTalking);

    // "备注访客" opens a note editor on the right-clicked visitor: the stored record, or a blank one.
    stVisitorInfo named;
    named.vid = B;
    named.name = QStringLiteral("李四");
    // Only B has a stored record; A will get a blank editor.
    ASSERT_EQ(store.InsertVisitor(named), 1);
    panel->RemarkAction()->trigger();
    RightClick(A);
    panel->RemarkAction()->trigger();
    // The editors are listed in the order they were created: B's first, then A's.
    const auto editors = panel->findChildren<CDlgTemplate*>();
    ASSERT_EQ(editors.size(), 2);
    EXPECT_EQ(editors[0]->NameEdit()->text(), QStringLiteral("李四"));
    EXPECT_EQ(editors[1]->NameEdit()->text(), QString());
    EXPECT_TRUE(editors[0]->isVisible());
    for (CDlgTemplate* e : editors)
        e->close(); // they delete themselves
    EXPECT_TRUE(WaitUntil([&] { return panel->findChildren<CDlgTemplate*>().isEmpty(); }));
}

// A real right click on the conversation list at `at`: the list opens its menu, and `choice` is chosen
// from it by the keyboard (none: the menu is closed without a choice).
void RightClickList(CDlgChat& panel, QPoint at, QAction* choice) {
    // The list opens the menu from inside the click, so the choice has to be made while the menu
    // is showing.
    QMenu* menu = panel.GroupMenu();
    // The zero-delay timer defers the choice until the menu's own event loop is running, after
    // aboutToShow has returned.
    const QMetaObject::Connection opened = QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, choice] {
        QTimer::singleShot(0, menu, [menu, choice] {
            if (!choice) {
                menu->close();
                return;
            }
            // Return on the active action triggers it, the same way a keyboard user would.
            menu->setActiveAction(choice);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    });
    QTest::mouseClick(panel.GroupList(), Qt::RightButton, {}, at);
    // Disconnecting keeps later openings of the same menu from being driven by this choice.
    QObject::disconnect(opened);
}

TEST_F(ChatPanelTest, MenuOpenedBelowTheRowsActsOnTheCurrentVisitor) {
    MakePanel();
    Converse(A);
    Converse(B);
    stVisitorInfo named;
    named.vid = A;
    named.name = QStringLiteral("张三");
    ASSERT_EQ(store.InsertVisitor(named), 1);
    ASSERT_EQ(Row(B), 1);
    // The second row spans kRowHeight to 2 * kRowHeight, so this point is inside B's row.
    const QPoint rowB(100, CHGroupCtrl::kRowHeight + 12);
    // Ten pixels above the bottom of the list lies below both rows, where no row is hit.
    const QPoint belowTheRows(100, panel->GroupList()->height() - 10);
    const auto editors = [&] { return panel->findChildren<CDlgTemplate*>(); };

    // B is right-clicked and the menu closed; A is then chosen and the menu opened below the rows.
    RightClickList(*panel, rowB, nullptr);
    Click(A);
    // With no row under the click, the end command acts on the current visitor A.
    RightClickList(*panel, belowTheRows, panel->EndChatAction());
    auto sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, RESEND_END_CHAT);
    EXPECT_EQ(sent[0].vid, A);
    EXPECT_EQ(RowState(A), CDlgChat::kRowEnded);
    EXPECT_EQ(RowState(B), CDlgChat::kRowTalking);

    RightClickList(*panel, rowB, nullptr);
    // The note editor below the rows also opens on the current visitor, showing A's stored name.
    RightClickList(*panel, belowTheRows, panel->RemarkAction());
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors()[0]->NameEdit()->text(), QStringLiteral("张三"));
    editors()[0]->close();
    ASSERT_TRUE(WaitUntil([&] { return editors().isEmpty(); }));

    // Without a current visitor both commands do nothing; a right click on a row still names it.
    panel->ClearIfCurrent(A);
    RightClickList(*panel, rowB, nullptr);
    // With no current visitor, a click below the rows leaves both commands with nothing to act on,
    // even though B was right-clicked just before.
    for (QAction* command : {panel->EndChatAction(), panel->RemarkAction()})
        RightClickList(*panel, belowTheRows, command);
    EXPECT_TRUE(QueuedRequests().empty());
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(RowState(B), CDlgChat::kRowTalking);
    // A right click on a row still targets that row when nothing is current.
    RightClickList(*panel, rowB, panel->EndChatAction());
    sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].vid, B);
}

TEST_F(ChatPanelTest, EndChatItemFollowsTheVisitorsState) {
    MakePanel();
    Converse(A);
    table.SetState(A, VISITOR_CHAT_ENDED);
    RightClick(A);
    // The item is disabled for a visitor whose chat has ended.
    EXPECT_FALSE(panel->EndChatAction()->isEnabled());

    table.SetState(A, VISITOR_LEFT);
    RightClick(A);
    // The item is enabled for a visitor who has left, but triggering it sends nothing because the
    // row is not in a conversation.
    EXPECT_TRUE(panel->EndChatAction()->isEnabled());
    panel->EndChatAction()->trigger(); // only conversations are ended
    EXPECT_TRUE(QueuedRequests().empty());

    table.SetState(A, VISITOR_CHAT_ENDED);
    RightClick(A);
    ASSERT_FALSE(panel->EndChatAction()->isEnabled());
    table.Remove(A); // no entry: the item keeps its last setting
    RightClick(A);
    EXPECT_FALSE(panel->EndChatAction()->isEnabled());
    Converse(B);
    // B's conversation enables the item. A, which has no table entry, keeps that setting on the
    // next right click.
    RightClick(B);
    ASSERT_TRUE(panel->EndChatAction()->isEnabled());
    RightClick(A);
    EXPECT_TRUE(panel->EndChatAction()->isEnabled());
}

// ---- lines ----

TEST_F(ChatPanelTest, LineFormatsAndColours) {
    // With pictures loaded, agent lines show emoticon images, while visitor lines show named text
    // tags.
    UseFacePictures();
    MakePanel();
    stVisitorInfo named;
    named.vid = A;
    named.name = QStringLiteral("张三");
    ASSERT_EQ(store.InsertVisitor(named), 1);
    Converse(A);
    Click(A);
    CZkrRichEdit& view = *panel->View();

    panel->FormatChatLine(A, QStringLiteral("你好[face:0][face:13]"), "2013-5-7", "10:00:00",
                          CHAT_LINE_VISITOR);
    // Visitor lines have the form " 访客[name] time", a break, two spaces of indent, then the text.
    // Known tags become "[表情:name]".
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" 访客[张三] 10:00:00\n  你好[表情:微笑][表情:呲牙]\n"));
    EXPECT_EQ(ColorAt(view, QStringLiteral("访客[张三]")), QColor(0, 0, 255));
    EXPECT_EQ(ColorAt(view, QStringLiteral("你好")), QColor(0, 0, 0));
    EXPECT_EQ(ColorAt(view, QStringLiteral("\n  你好")), QColor(249, 133, 0)) << "break and indent";

    view.clear();
    panel->FormatChatLine(A, QStringLiteral("<b>[face:33]</b>[face:50]"), "2013-5-7", "10:00:01",
                          CHAT_LINE_VISITOR);
    // The tag inside the markup is still converted; the markup stays literal text and "[face:50]"
    // is left as typed.
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" 访客[张三] 10:00:01\n  <b>[表情:嘘...]</b>[face:50]\n"));

    view.clear();
    panel->FormatChatLine(A, QStringLiteral("好的[face:0][face:13]"), "2013-5-7", "10:00:02",
                          CHAT_LINE_AGENT);
    // Agent lines are headed by the agent's nickname in green, and each tag becomes one picture.
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" 客服小王 10:00:02\n  好的%1%1\n").arg(kPicture));
    EXPECT_EQ(ColorAt(view, QStringLiteral("客服小王")), QColor(10, 134, 74));

    view.clear();
    panel->FormatChatLine(A, QStringLiteral("对话开始"), "2013-5-7", "10:00:03", CHAT_LINE_SYSTEM);
    // System lines sit on one line in the form "系统消息  (vid date time) text", in orange.
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" 系统消息  (1001 2013-5-7 10:00:03) 对话开始\n"));
    EXPECT_EQ(ColorAt(view, QStringLiteral("对话开始")), QColor(249, 133, 0));

    view.clear();
    // Type 3 is not one of the drawn line types, so nothing is added.
    panel->FormatChatLine(A, QStringLiteral("x"), "2013-5-7", "10:00:04", 3);
    EXPECT_TRUE(view.toPlainText().isEmpty());

    // No stored name: the id stands in the header.
    Converse(B);
    Click(B);
    panel->FormatChatLine(B, QStringLiteral("在吗"), "2013-5-7", "10:00:05", CHAT_LINE_VISITOR);
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" 访客[1002] 10:00:05\n  在吗\n"));
}

TEST_F(ChatPanelTest, AnyLineEndsTheTypingDisplay) {
    ChatPanelTimings timings;
    timings.typingRedraw = std::chrono::milliseconds(5);
    MakePanel(QSize(745, 300), timings);
    Converse(A);
    Click(A);
    // The call is made from another thread; the text is only drawn later by the redraw timer.
    std::thread([&] { panel->SetTypingText(A, QStringLiteral("我想问")); }).join();
    ASSERT_TRUE(WaitUntil([&] { return panel->TypingShown() == QStringLiteral("我想问"); }));
    // A line for a visitor who is not current still clears the typing display but is not drawn.
    panel->FormatChatLine(B, QStringLiteral("别人的话"), "2013-5-7", "10:00:00", CHAT_LINE_VISITOR);
    EXPECT_EQ(panel->TypingShown(), QString());
    EXPECT_TRUE(panel->View()->toPlainText().isEmpty()) << "another visitor's line is not shown";
    QTest::qWait(30); // several redraw periods: the text is gone, so nothing comes back
    EXPECT_EQ(panel->TypingShown(), QString());

    // Typing text for a visitor who is not current is stored but never drawn.
    panel->SetTypingText(B, QStringLiteral("别人"));
    QTest::qWait(30);
    EXPECT_EQ(panel->TypingShown(), QString()) << "only the current visitor's typing is drawn";
}

TEST_F(ChatPanelTest, ReplayAndQueuedLinesShowEachLineOnce) {
    MakePanel();
    Converse(A);
    Converse(B);
    Click(B);
    // The receive thread stores a line of A and queues its display; the agent clicks A before the
    // queued display runs.
    const int first = history.AddLine(stChatLine{"2013-5-7", "10:00:00", A, "", "", "一", CHAT_LINE_VISITOR});
    std::thread([&] {
        panel->FormatChatLine(A, "一", "2013-5-7", "10:00:00", CHAT_LINE_VISITOR, first);
    }).join();
    // The click replays "一" from the history while its queued display from the thread is still
    // pending.
    Click(A);
    const int second =
        history.AddLine(stChatLine{"2013-5-7", "10:00:01", A, "", "", "二", CHAT_LINE_VISITOR});
    std::thread([&] {
        panel->FormatChatLine(A, "二", "2013-5-7", "10:00:01", CHAT_LINE_VISITOR, second);
        // History number 0 marks a line that was never stored, so only its queued display can show
        // it.
        panel->FormatChatLine(A, "未存", "2013-5-7", "10:00:02", CHAT_LINE_SYSTEM, 0);
    }).join();
    // This runs the queued displays. The counts then prove that the replayed line was not drawn a
    // second time and that the unstored one was drawn.
    QCoreApplication::processEvents();
    const QString text = panel->View()->toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("  一\n")), 1);
    EXPECT_EQ(text.count(QStringLiteral("  二\n")), 1);
    EXPECT_EQ(text.count(QStringLiteral("未存")), 1);
    EXPECT_LT(text.indexOf(QStringLiteral("一")), text.indexOf(QStringLiteral("二")));
}

// ---- sending ----

TEST_F(ChatPanelTest, SendChecksTheirNoticesAndWhatStaysInTheInput) {
    MakePanel();
    MessageBoxRecorder boxes;
    const QString gone = QStringLiteral("访客 %1 已经离开,向其发送消息不成功!");
    // "41" has ended, "51" has left, and "31" is chatting with another agent. All three get rows.
    table.AddOrUpdate(Event(QStringLiteral("41"), VISITOR_CHAT_ENDED));
    table.AddOrUpdate(Event(QStringLiteral("51"), VISITOR_LEFT));
    table.AddOrUpdate(Event(QStringLiteral("31"), VISITOR_CHATTING, kUid + 1));
    for (const char* vid : {"41", "51", "31"})
        panel->OnChatStarted(Event(QString::fromLatin1(vid), VISITOR_CHATTING));
    const struct {
        int online;
        const char* current; // nullptr: none chosen
        QString input;
        QString notice;
        QString inputAfter;
        int rowAfter; // -100: no such row
    } cases[] = {
        {0, "41", QStringLiteral("你好"), QString(), QStringLiteral("你好"), 0},
        {1, nullptr, QStringLiteral("你好"), QStringLiteral("您还没有选择访客,请先选择访客."), QString(),
         -100},
        {1, "41", QString(), QString(), QString(), 0},
        {1, "41", QStringLiteral("你好"), gone.arg("41"), QString(), CDlgChat::kRowEnded},
        {1, "51", QStringLiteral("你好"), gone.arg("51"), QString(), CDlgChat::kRowEnded},
        {1, "31", QStringLiteral("你好"), gone.arg("31"), QString(), CDlgChat::kRowTalking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "none");
        Session().online = c.online;
        boxes.Clear();
        // The notice is cleared before each case so that NoticeText reflects only this send.
        panel->ShowNotice(QString());
        if (c.current) {
            panel->SelectVisitor(QString::fromLatin1(c.current));
            panel->OnChatStarted(Event(QString::fromLatin1(c.current), VISITOR_CHATTING)); // row "[对话]"
        } else
            panel->ClearIfCurrent(panel->CurrentVisitor());
        panel->Input()->SetText(c.input);
        panel->OnBtnSend();
        // When offline, a message box reports the failure, no notice is shown, and the input keeps
        // the text.
        if (c.online == 0) {
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Velmora已经下线,发送失败."));
            EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
        } else {
            EXPECT_TRUE(boxes.Shown().empty());
        }
        EXPECT_EQ(panel->NoticeText(), c.notice);
        EXPECT_EQ(panel->Input()->Text(), c.inputAfter);
        // The rows of "41" and "51" are marked ended by the failed send; "31", which belongs to
        // another agent, stays talking.
        if (c.current) {
            EXPECT_EQ(RowState(QString::fromLatin1(c.current)), c.rowAfter);
        }
    }
    // None of the cases queues a request.
    EXPECT_TRUE(QueuedRequests().empty());
    const auto posted = Moved();
    EXPECT_FALSE(posted.empty()); // the row resets above posted; no send posted 2
    for (const auto& m : posted)
        EXPECT_NE(m.first, CDlgChat::kMovedHandled);
}

TEST_F(ChatPanelTest, NoticeIsErasedByItsTimer) {
    ChatPanelTimings timings;
    // A 10 ms erase period makes the notice disappear inside the wait.
    timings.noticeErase = std::chrono::milliseconds(10);
    MakePanel(QSize(745, 300), timings);
    panel->Input()->SetText(QStringLiteral("x"));
    panel->OnBtnSend();
    EXPECT_EQ(panel->NoticeText(), QStringLiteral("您还没有选择访客,请先选择访客."));
    EXPECT_TRUE(WaitUntil([&] { return panel->NoticeText().isEmpty(); }));
}

TEST_F(ChatPanelTest, SendQueuesShowsPostsAndStoresTheLine) {
    MakePanel();
    Converse(A);
    table.AddOrUpdate(Event(B, VISITOR_ON_SITE));
    panel->OnChatStarted(Event(B, VISITOR_CHATTING));
    panel->OnChatStarted(Event(B, VISITOR_CHATTING)); // "[新消息]"
    // Discards the posts made while the rows were set up.
    Moved();
    const struct {
        QString vid;
        QString typed; // as the input shows it
        QString sent;  // as it goes out
        int rowAfter;
    } cases[] = {
        {A, QStringLiteral("   "), QStringLiteral("   "), CDlgChat::kRowTalking},
        {A, QStringLiteral("第一行\n第二行[face:7]"), QStringLiteral("第一行\r\n第二行[face:7]"),
         CDlgChat::kRowTalking},
        {B, QStringLiteral("在吗"), QStringLiteral("在吗"),
         CDlgChat::kRowNewMessage}, // state 0: row unchanged
        {QStringLiteral("9999"), QStringLiteral("未知访客"), QStringLiteral("未知访客"), -100}, // state -1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        panel->SelectVisitor(c.vid);
        table.AddOrUpdate(Event(A, VISITOR_CHATTING)); // keep A's state in conversation
        panel->Input()->SetText(c.typed);
        // Counts the stored lines first, so each case checks that exactly one line was added.
        const int storedBefore = store.CountChatLines(c.vid);
        panel->OnBtnSend();
        const auto sent = QueuedRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, RESEND_CHAT_LINE);
        EXPECT_EQ(sent[0].vid, c.vid);
        // Breaks typed as "\n" go out as "\r\n"; blanks are sent as typed.
        EXPECT_EQ(sent[0].text, c.sent);
        // The request carries a fresh GUID string as its sid; only its length can be compared.
        EXPECT_EQ(sent[0].sid.size(), NewGuidString().size());
        // Every send posts kMovedHandled for the visitor it went to, even for an id with no row.
        EXPECT_EQ(Moved(), (std::vector<std::pair<int, QString>>{{CDlgChat::kMovedHandled, c.vid}}));
        EXPECT_EQ(panel->Input()->Text(), QString());
        // The header shows the agent's nickname and the clock time the tests run under, 09:05:00.
        EXPECT_TRUE(panel->View()->toPlainText().startsWith(QStringLiteral(" 客服小王 09:05:00\n  ")));
        EXPECT_EQ(RowState(c.vid), c.rowAfter);

        stChatLine stored;
        // The replay callback copies out the one line stored for this visitor.
        history.SetCallback([&](const stChatLine& l) { stored = l; });
        ASSERT_EQ(history.ReplayForVisitor(c.vid), 1);
        history.SetCallback(nullptr);
        EXPECT_EQ(stored.theText, c.sent);
        EXPECT_EQ(stored.theType, CHAT_LINE_AGENT);
        EXPECT_EQ(stored.userName, QStringLiteral("客服小王"));
        EXPECT_EQ(stored.name, QString());
        EXPECT_EQ(stored.theDate, QStringLiteral("2013-5-7"));
        EXPECT_EQ(stored.theTime, QStringLiteral("09:05:00"));
        EXPECT_EQ(store.CountChatLines(c.vid), storedBefore + 1);
        // Removing the history line leaves the next case with only its own line to replay.
        history.RemoveForVisitor(c.vid);
    }
    // The local rows: type 2, no visitor name, the agent's nickname.
    std::vector<VisitorRecord> rows;
    store.SetCallback(
        [](VisitorRecord* r, void* owner) { static_cast<std::vector<VisitorRecord>*>(owner)->push_back(*r); },
        &rows);
    // Opening A's pager feeds each stored row to the callback: the two lines sent to A above.
    store.OpenChatPager(A);
    ASSERT_EQ(rows.size(), 2u);
    for (const VisitorRecord& r : rows) {
        EXPECT_EQ(r.theType, CHAT_LINE_AGENT);
        EXPECT_EQ(r.name, QString());
        EXPECT_EQ(r.userName, QStringLiteral("客服小王"));
    }
    store.SetCallback(nullptr, nullptr);
}

// The agent's line that the local history cannot keep is still sent and shown, and the agent is told
// once for the run of failures, as for the visitors' lines.
TEST_F(ChatPanelTest, SentLineTheHistoryCannotKeepIsToldOncePerRun) {
    MakePanel();
    Converse(A);
    int told = 0;
    // Counts how often the agent is told that the history failed.
    backlog.SetFailureCallback([&] { ++told; });
    const auto send = [&](const QString& text) {
        table.AddOrUpdate(Event(A, VISITOR_CHATTING));
        panel->SelectVisitor(A);
        panel->Input()->SetText(text);
        panel->OnBtnSend();
    };
    EXPECT_EQ(store.Open(QString()), 0); // the history is gone: every write fails
    send(QStringLiteral("一"));
    send(QStringLiteral("二"));
    // Two failures in a row tell the agent only once.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(QueuedRequests().size(), 2u) << "both sent";
    EXPECT_TRUE(panel->View()->toPlainText().contains(QStringLiteral("二")));
    ASSERT_EQ(store.Open(folder.File(QStringLiteral("Users/UserData.mdb"))), 1); // back: a new run next
    send(QStringLiteral("三"));
    // Only "三", sent while the store was open, was kept.
    EXPECT_EQ(store.CountChatLines(A), 1);
    EXPECT_EQ(store.Open(QString()), 0);
    send(QStringLiteral("四"));
    // A failure after a successful write starts a new run and tells the agent again.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(backlog.OwedCount(), 0u) << "no store: nothing to keep for later";
}

// A row marked "[新消息]" shows "[对话]" again when the agent sends to it.
TEST_F(ChatPanelTest, SendToAMarkedRowClearsTheMark) {
    MakePanel();
    Converse(A);
    Converse(B);
    Click(B);
    // An event on A while B is current marks A's row before A is chosen.
    panel->OnChatStarted(Event(A, VISITOR_CHATTING));
    Click(A);
    ASSERT_EQ(RowState(A), CDlgChat::kRowNewMessage);
    panel->Input()->SetText(QStringLiteral("来了"));
    panel->OnBtnSend();
    EXPECT_EQ(RowState(A), CDlgChat::kRowTalking);
}

TEST_F(ChatPanelTest, EnterSendsOnceAndCtrlEnterBreaksTheLine) {
    MakePanel();
    Converse(A);
    Click(A);
    panel->show();
    panel->Input()->setFocus();
    QTest::keyClicks(panel->Input(), QStringLiteral("ab"));
    // Ctrl+Return inserts a break, which Text() reports as "\r\n".
    QTest::keyClick(panel->Input(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(panel->Input(), QStringLiteral("c"));
    EXPECT_EQ(panel->Input()->Text(), QStringLiteral("ab\r\nc"));
    // Plain Return sends once and does not add a break.
    QTest::keyClick(panel->Input(), Qt::Key_Return);
    auto sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QStringLiteral("ab\r\nc"));

    // Enter on another control of the panel sends what the input holds.
    panel->Input()->SetText(QStringLiteral("d"));
    // Enter on the details list also sends, and focus moves back to the input.
    QTest::keyClick(panel->InfoList(), Qt::Key_Enter);
    sent = QueuedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QStringLiteral("d"));
    EXPECT_EQ(panel->focusWidget(), panel->Input());
}

TEST_F(ChatPanelTest, InputHoldsAtMost600CharactersAsSent) {
    MakePanel();
    // SetText cuts longer text down to the 600-character limit.
    panel->Input()->SetText(QString(700, QLatin1Char('x')));
    EXPECT_EQ(panel->Input()->Text().size(), 600);
    panel->Input()->SetText(QString(598, QLatin1Char('x')));
    panel->Input()->setFocus();
    // 598 + 3 is over the limit, so the typed "w" is refused and only "yz" is kept.
    QTest::keyClicks(panel->Input(), QStringLiteral("yzw"));
    EXPECT_EQ(panel->Input()->Text(), QString(598, QLatin1Char('x')) + QStringLiteral("yz"));
    panel->Input()->SetText(QString(599, QLatin1Char('x')));
    QTest::keyClick(panel->Input(), Qt::Key_Return, Qt::ControlModifier); // a break counts two
    EXPECT_EQ(panel->Input()->Text().size(), 599);
}

TEST_F(ChatPanelTest, EmoticonTagIsAppendedWholeNearTheLimitAndSentWhole) {
    MakePanel();
    Converse(A);
    Click(A);
    // The tag "[face:7]" is 8 characters long: 592 + 8 = 600. At 597 and 600 the tag still goes in
    // whole, giving 605 and 608 characters.
    for (const int typed : {592, 597, 600}) { // 592 + the tag reach the limit exactly
        const QString text(typed, QLatin1Char('x'));
        panel->Input()->SetText(text);
        panel->OnFaceSelected(7);
        EXPECT_EQ(panel->Input()->Text(), text + QStringLiteral("[face:7]")) << typed;
        // The limit still holds typing back.
        panel->Input()->setFocus();
        QTest::keyClicks(panel->Input(), QStringLiteral("y"));
        // Past the limit, a typed character is refused even though the tag was let in.
        EXPECT_EQ(panel->Input()->Text(), text + QStringLiteral("[face:7]")) << typed;
        panel->OnBtnSend();
        const auto sent = QueuedRequests();
        ASSERT_EQ(sent.size(), 1u) << typed;
        EXPECT_EQ(sent[0].text, text + QStringLiteral("[face:7]")) << typed;
    }
}

// ---- phrases, emoticons, typing notices ----

TEST_F(ChatPanelTest, PhrasesAndEmoticonsFillTheInput) {
    WritePhrases();
    MakePanel();
    QTreeWidget* tree = panel->PhraseTree();
    // WritePhrases gives two groups, and the first starts expanded.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    QTreeWidgetItem* phrase = group->child(0);
    EXPECT_TRUE(group->isExpanded());

    // A click on a group row toggles whether it is expanded.
    emit tree->itemClicked(group, 0);
    EXPECT_FALSE(group->isExpanded());
    emit tree->itemClicked(group, 0);
    EXPECT_TRUE(group->isExpanded());

    panel->Input()->SetText(QStringLiteral("旧"));
    emit tree->itemClicked(phrase, 0); // no current visitor: nothing
    EXPECT_EQ(panel->Input()->Text(), QStringLiteral("旧"));
    Converse(A);
    Click(A);
    // With a visitor chosen, a phrase replaces the input, so the old text is gone.
    emit tree->itemClicked(phrase, 0);
    EXPECT_EQ(panel->Input()->Text(), QStringLiteral("您好，请问有什么可以帮您？"));
    // An emoticon choice appends its tag at the end of the input.
    panel->OnFaceSelected(7);
    EXPECT_EQ(panel->Input()->Text(), QStringLiteral("您好，请问有什么可以帮您？[face:7]"));
}

TEST_F(ChatPanelTest, PickerAndPhraseManagerOpenFromTheirButtons) {
    WritePhrases();
    MakePanel();
    CFaceDlg* picker = panel->FacePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isVisible());
    panel->FaceButton()->click();
    ASSERT_TRUE(picker->isVisible());
    const QPoint button = panel->FaceButton()->mapToGlobal(QPoint(0, 0));
    // The picker opens left-aligned with the button, its bottom edge 8 pixels above the button's
    // top.
    EXPECT_EQ(picker->frameGeometry().left(), button.x());
    EXPECT_EQ(picker->frameGeometry().bottom() + 1, button.y() - 8);
    panel->Input()->SetText(QStringLiteral("看"));
    emit picker->FaceSelected(49);
    // The choice from the picker reaches the input after a delay, so the check waits for it.
    EXPECT_TRUE(WaitUntil([&] { return panel->Input()->Text() == QStringLiteral("看[face:49]"); }));

    CDlgMsgManager* manager = panel->PhraseManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->isVisible());
    panel->PhraseButton()->click();
    EXPECT_TRUE(manager->isVisible());

    // The manager changed the file: the panel's tree follows.
    WriteAll(folder.File(QStringLiteral("xml/message.xml")),
             QStringLiteral("<MSG msgType=\"新组\">\n<ITEM msgContext=\"新话\"/>\n</MSG>\n").toUtf8());
    emit manager->PhrasesChanged();
    ASSERT_TRUE(WaitUntil([&] { return panel->PhraseTree()->topLevelItemCount() == 1; }));
    EXPECT_EQ(panel->PhraseTree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("新话"));
}

TEST_F(ChatPanelTest, TypingNoticeGoesOutOncePerLine) {
    FakeServers servers;
    ASSERT_TRUE(servers.Started());
    // Pointing the web port at the fake servers makes the typing notices arrive there.
    Session().webPort = servers.WebPort();
    WritePhrases();
    MakePanel();
    panel->show();
    Converse(A);
    Click(A);
    // The notice is JSON of type 12, with the info field in the ANSI encoding and the session's
    // ids, ending in a newline.
    const QByteArray expected =
        QByteArray("{\"code\":0,\"info\":\"") + WideToAnsi(QStringLiteral("正在输入")) +
        "\",\"orgId\":12,\"sid\":\"\",\"type\":12,\"uInfo_s\":\"\",\"uid\":7,\"vid\":\"1001\"}\n";
    int markers = 0;
    // Everything sent before a marker datagram has arrived once the marker has.
    auto typingNotices = [&] {
        // Marker datagrams are type 77. Each call waits for one more marker, so the count of type
        // 12 datagrams is final when it is read.
        endpoint.Socket().SendTo("127.0.0.2", QByteArray("{\"type\":77}\n"), servers.WebPort());
        EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 77, ++markers));
        return servers.Received(QStringLiteral("web"), 12);
    };

    panel->Input()->setFocus();
    // Three keystrokes produce a single notice, because the first one sets the flag.
    QTest::keyClicks(panel->Input(), QStringLiteral("abc"));
    auto notices = typingNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].bytes, expected);

    // Text put in by a phrase or an emoticon sends no notice.
    emit panel->PhraseTree()->itemClicked(panel->PhraseTree()->topLevelItem(0)->child(0), 0);
    panel->OnFaceSelected(3);
    EXPECT_EQ(typingNotices().size(), 1u);

    // A send resets the flag, so the next keystroke notifies again.
    panel->OnBtnSend();
    EXPECT_EQ(panel->TypingNoticeSent(), 0);
    panel->OnFaceSelected(3); // the program's text, after the send: still none
    EXPECT_EQ(typingNotices().size(), 1u);
    QTest::keyClicks(panel->Input(), QStringLiteral("de"));
    notices = typingNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].bytes, expected);

    // Off line or with no visitor chosen nothing goes out, and the flag stays.
    panel->OnBtnSend();
    // While offline, a keystroke neither sends nor sets the flag.
    Session().online = 0;
    QTest::keyClicks(panel->Input(), QStringLiteral("f"));
    EXPECT_EQ(panel->TypingNoticeSent(), 0);
    Session().online = 1;
    // With no current visitor, a keystroke also leaves the flag at 0.
    panel->ClearIfCurrent(A);
    QTest::keyClicks(panel->Input(), QStringLiteral("g"));
    EXPECT_EQ(panel->TypingNoticeSent(), 0);
    EXPECT_EQ(typingNotices().size(), 2u);
}

// ---- threads ----

// A receive thread stores and shows chat lines of two visitors and changes their rows while the
// agent clicks between them: the view ends with every line of the visitor on screen once, in order.
TEST_F(ChatPanelTest, WorkerLinesWhileClickingShowEachLineOnceInOrder) {
    MakePanel();
    Converse(A);
    Converse(B);
    constexpr int kLines = 400;
    std::atomic<bool> done{false};
    std::atomic<int> clicks{0};
    std::thread receiver([&] {
        for (int i = 0; i < kLines; ++i) {
            // Every third line (i divisible by 3) belongs to B, the others to A.
            const QString vid = i % 3 == 0 ? B : A;
            const QString text = QStringLiteral("%1-%2").arg(vid).arg(i);
            // System lines put their text last, after ") ", which the pattern below relies on.
            stChatLine line{"2013-5-7", "10:00:00", vid, "", "", text, CHAT_LINE_SYSTEM};
            // The history number is stored into the line and passed on, as the receive path does.
            line.historyNo = history.AddLine(line);
            panel->OnChatStarted(Event(vid, VISITOR_CHATTING));
            panel->FormatChatLine(vid, text, line.theDate, line.theTime, line.theType, line.historyNo);
            if (i % 50 == 0) {
                // Every 50 lines the thread also sets typing text and sends events for 3000, a
                // visitor with no row, which must change nothing.
                panel->SetTypingText(vid, text);
                panel->OnChatEnded(Event(QStringLiteral("3000"), VISITOR_LEFT));
                panel->ClearIfCurrent(QStringLiteral("3000"));
                panel->RemoveVisitor(QStringLiteral("3000"));
            }
            // Every 20 lines, let the agent click at least once more before going on (no lock held). The
            // clicks never stop while lines come; one replays up to 270 lines, which takes seconds
            // under a sanitizer on a busy machine, so the deadline only guards against a hang.
            if (i % 20 == 0) {
                const int seen = clicks.load();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (clicks.load() == seen && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
        }
        done = true;
    });
    // The main thread alternates clicks on B and A. processEvents runs the displays the receiver
    // queued.
    while (!done) {
        Click(clicks.load() % 2 ? A : B);
        ++clicks;
        QCoreApplication::processEvents();
    }
    receiver.join();
    QCoreApplication::processEvents();
    const QString current = panel->CurrentVisitor();
    ASSERT_FALSE(current.isEmpty());

    std::vector<int> shown;
    // Captures the visitor id and line number from the end of each system line.
    static const QRegularExpression numbered(QStringLiteral("\\) (\\d+)-(\\d+)$"));
    const QStringList lines = panel->View()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& l : lines) {
        const auto m = numbered.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        EXPECT_EQ(m.captured(1), current);
        shown.push_back(m.captured(2).toInt());
    }
    // Expected: every line number of the visitor left on screen, in ascending order.
    std::vector<int> expected;
    for (int i = 0; i < kLines; ++i)
        if ((i % 3 == 0 ? B : A) == current)
            expected.push_back(i);
    EXPECT_EQ(shown, expected);
    // The receiver waits for a click every 20 lines, so there are at least 400 / 20 = 20 clicks.
    EXPECT_GE(clicks.load(), kLines / 20);
}
