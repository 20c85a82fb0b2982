/*
 * Tests of the chat board: its three visitor lists (left, handled, unhandled), picking a visitor,
 * tab selection, whether a line needs a notice, gone visitors, the hosted conversation panel,
 * banner painting and a screenshot. Each test uses one board wired to a visitor table, resend
 * queue, chat history, track list and blacklist owned by the fixture, with the visitor table and
 * resend queue on a manual clock that the test advances itself. Session state is reset before and
 * after each test, so flags set here never reach the next one. Work that arrives on other threads
 * reaches the board's widgets later on the UI thread, so those tests poll with WaitUntil instead
 * of checking at once.
 */
#include "app/ChatHistoryStore.h"
#include "app/Clock.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/VisitorTable.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/SkinTab.h"
#include "controls/UiThread.h"
#include "controls/WinColor.h"
#include "controls/ZkrRichEdit.h"
#include "platform/Paths.h"
#include "windows/DlgChat.h"
#include "windows/DlgChatBoard.h"
#include "windows/DlgCombobox.h"

#include "../core/StoreFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Every item text in order, including the title at index 0, so expectations list the title first.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->itemText(i));
    return items;
}

// The board's geometry checks depend on the 1000 by 400 size set in SetUp: the pages start at y 31
// and are 369 high.
class ChatBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session().ResetForTesting();
        Session().online.store(1);
        m_board.resize(1000, 400);
    }
    void TearDown() override { Session().ResetForTesting(); }

    QComboBox* Left() const { return m_board.VisitorList(CDlgChatBoard::kLeftList); }
    QComboBox* Handled() const { return m_board.VisitorList(CDlgChatBoard::kHandledList); }
    QComboBox* Unhandled() const { return m_board.VisitorList(CDlgChatBoard::kUnhandledList); }

    // Shared by the visitor table and the resend queue, so idle limits pass only when a test calls
    // Advance.
    ManualClock m_clock;
    CVisitorTable m_visitors{{}, &m_clock};
    CResendQueue m_resend{{}, &m_clock};
    CChatHistoryStore m_history;
    CTrackList m_tracks;
    CBlacklist m_blacklist;
    // Declared after the objects it points to, so it is built after them and destroyed before
    // them; moving it above them would hand it unbuilt objects. The fifth slot is left null.
    CDlgChatBoard m_board{{&m_visitors, &m_resend, &m_history, &m_tracks, nullptr, &m_blacklist}};
};

// Before any move each list shows its plain title; the first change to a list switches the title
// to the counted form, which stays even at zero.
TEST_F(ChatBoardTest, ListTitlesAndMoves) {
    EXPECT_EQ(Items(Left()), QStringList{"已离开访客"});
    EXPECT_EQ(Items(Handled()), QStringList{"已处理的对话"});
    EXPECT_EQ(Items(Unhandled()), QStringList{"未处理的对话"});
    EXPECT_EQ(Left()->geometry(), QRect(300, 5, 140, 20));
    EXPECT_EQ(Handled()->geometry(), QRect(460, 5, 140, 20));
    EXPECT_EQ(Unhandled()->geometry(), QRect(620, 5, 140, 20));

    // An answer moves 1001 to the handled list; its next line moves it on to the unhandled one.
    m_board.OnVisitorMoved(kVisitorHandled, "1001");
    // The selection stays on the title: a move never selects the visitor it added.
    EXPECT_EQ(Items(Handled()), (QStringList{"已处理的访客(1)", "1001"}));
    EXPECT_EQ(Handled()->currentIndex(), 0);
    m_board.OnVisitorMoved(kVisitorUnhandled, "1001");
    EXPECT_EQ(Items(Handled()), QStringList{"已处理的访客(0)"});
    EXPECT_EQ(Items(Unhandled()), (QStringList{"未处理的访客(1)", "1001"}));
    // The left list was never changed, so it keeps its plain title.
    EXPECT_EQ(Items(Left()), QStringList{"已离开访客"});

    // Ids that are prefixes of each other are different visitors; the found item goes, wherever it is.
    m_board.MoveVisitor("100", kVisitorUnhandled);
    m_board.MoveVisitor("10", kVisitorUnhandled);
    // Visitors are appended in the order they arrive, and the count counts only visitors, not the
    // title.
    EXPECT_EQ(Items(Unhandled()), (QStringList{"未处理的访客(3)", "1001", "100", "10"}));
    m_board.MoveVisitor("100", kVisitorLeft);
    EXPECT_EQ(Items(Unhandled()), (QStringList{"未处理的访客(2)", "1001", "10"}));
    EXPECT_EQ(Items(Left()), (QStringList{"已离开的访客(1)", "100"}));
    // Case and prefix: "1001" in the left list is not found by "100".
    m_board.MoveVisitor("1001", kVisitorLeft);
    EXPECT_EQ(Items(Left()), (QStringList{"已离开的访客(2)", "100", "1001"}));

    // A visitor already in the target list: the target stays as it is, the others still lose it.
    Left()->setCurrentIndex(2);
    // The second call moves a visitor already in the handled list and must not add a second row.
    m_board.MoveVisitor("10", kVisitorHandled);
    m_board.MoveVisitor("10", kVisitorHandled);
    EXPECT_EQ(Items(Handled()), (QStringList{"已处理的访客(1)", "10"}));
    EXPECT_EQ(Items(Unhandled()), QStringList{"未处理的访客(0)"});
    EXPECT_EQ(Left()->currentIndex(), 2); // untouched lists keep their selection

    // Nothing happens for an empty id or another kind.
    m_board.MoveVisitor("", kVisitorLeft);
    // Kinds 4 and 0 fall outside the three list kinds, so they are ignored.
    m_board.OnVisitorMoved(4, "100");
    m_board.OnVisitorMoved(0, "100");
    EXPECT_EQ(Items(Left()), (QStringList{"已离开的访客(2)", "100", "1001"}));
}

// The lists' keyed look-ups against a model of the moves: ids are exact (prefixes, case and 13 digits),
// a visitor gone and back takes the end of its list again, and a title text is never a visitor.
TEST_F(ChatBoardTest, KeyedMovesMatchAModelOfTheLists) {
    // The last id is the left list's plain title text, which must be treated as an ordinary id,
    // never as the title row.
    const QString ids[] = {"100", "1001", "10", "1371234567890", "1371234567891", "a7", "A7", "已离开访客"};
    const int lists[] = {CDlgChatBoard::kLeftList, CDlgChatBoard::kHandledList,
                         CDlgChatBoard::kUnhandledList};
    // model holds the expected visitors of each list in order; changed records whether a list's
    // title has switched to the counted form.
    std::map<int, QStringList> model;
    std::map<int, bool> changed;
    const auto counted = [](int list) {
        return list == CDlgChatBoard::kLeftList      ? QStringLiteral("已离开的访客(%1)")
               : list == CDlgChatBoard::kHandledList ? QStringLiteral("已处理的访客(%1)")
                                                     : QStringLiteral("未处理的访客(%1)");
    };
    // The plain titles, read before any move, are what an untouched list must still show.
    const QStringList starts = {Items(Left()).front(), Items(Handled()).front(), Items(Unhandled()).front()};
    quint32 seed = 5;
    for (int step = 0; step < 300; ++step) {
        // A fixed-seed linear congruential step keeps the run reproducible. From seed 5 the first
        // value is 1222621274: (seed >> 8) % 8 is 0, picking "100", and (seed >> 16) % 3 + 1 is 2,
        // moving it to the handled list.
        seed = seed * 1103515245u + 12345u;
        const QString& vid = ids[(seed >> 8) % std::size(ids)];
        const int kind = static_cast<int>((seed >> 16) % 3) + 1;
        const int target = lists[kind - 1];
        m_board.MoveVisitor(vid, kind);
        for (int list : lists) {
            // Only an actual removal changes another list, and so its title.
            if (list != target && model[list].removeOne(vid))
                changed[list] = true;
        }
        // A visitor already in the target keeps its place, and the list does not count as changed.
        if (!model[target].contains(vid)) {
            model[target].append(vid);
            changed[target] = true;
        }
        for (size_t i = 0; i < std::size(lists); ++i) {
            const int list = lists[i];
            const QString title = changed[list] ? counted(list).arg(model[list].size()) : starts[i];
            // ASSERT stops at the first mismatch and streams the step, so a failure can be
            // replayed to that step.
            ASSERT_EQ(Items(m_board.VisitorList(list)), QStringList{title} + model[list]) << step;
        }
    }
}

TEST_F(ChatBoardTest, PickingAVisitorOpensItsRecords) {
    test::ProgramFolder folder;
    MessageBoxRecorder boxes;
    Session().uid.store(5);
    // The records file goes under Users/<uid> for uid 5; with it in place the viewer opens without
    // a message box, which the empty recorder checks below.
    ASSERT_TRUE(QDir(folder.Path()).mkpath("Users/5"));
    ASSERT_TRUE(QFile::copy(test::TemplatePath(), folder.File("Users/5/UserData.mdb")));
    auto viewers = [&] { return m_board.findChildren<CDlgCombobox*>(); };
    m_board.MoveVisitor("1001", kVisitorHandled);
    m_board.MoveVisitor("2002", kVisitorHandled);
    // Only the agent's choice counts: the board's own changes open nothing.
    EXPECT_TRUE(viewers().isEmpty());

    // Index 0 is the title, so activating it opens nothing.
    Handled()->setCurrentIndex(0);
    emit Handled()->activated(0);
    EXPECT_TRUE(viewers().isEmpty());
    // After the two moves index 2 is "2002"; the activation and the direct call each open a
    // viewer, giving two.
    Handled()->setCurrentIndex(2);
    emit Handled()->activated(2);
    m_board.OnSelChangeHandled(); // every choice opens another one
    const QList<CDlgCombobox*> opened = viewers();
    ASSERT_EQ(opened.size(), 2);
    for (CDlgCombobox* viewer : opened) {
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("对话记录 - 2002"));
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(viewer->isWindow());
    }
    EXPECT_TRUE(boxes.Shown().empty());
    // A QPointer becomes null once its viewer is deleted, so the wait shows closing a viewer also
    // destroys it.
    QPointer<CDlgCombobox> first = opened[0];
    first->close();
    EXPECT_TRUE(test::WaitUntil([&] { return first.isNull(); }));
}

TEST_F(ChatBoardTest, TabSelectionShowsPagesAndSetsFlags) {
    // The online list and the panel share one rectangle below the 31-pixel header; only the
    // selected page is visible.
    CDlgChat* panel = m_board.ConversationPanel();
    m_board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_board));
    EXPECT_TRUE(m_board.OnlineList()->isVisible());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(m_board.OnlineList()->geometry(), QRect(0, 31, 1000, 369));
    EXPECT_EQ(panel->geometry(), QRect(0, 31, 1000, 369));
    EXPECT_EQ(m_board.TabStrip()->geometry(), QRect(10, 3, 176, 28));

    const struct {
        int tab;
        bool panelShown;
        int chatFlag, onlineFlag;
    } steps[] = {{1, true, 1, 0}, {1, true, 1, 0}, {0, false, 0, 1}, {0, false, 0, 1}, {1, true, 1, 0}};
    for (const auto& s : steps) {
        // Set before every step so each selection has to clear it anew.
        m_board.TabStrip()->m_bShowIcon = 1;
        m_board.OnTabSelected(s.tab);
        EXPECT_EQ(panel->isVisible(), s.panelShown) << s.tab;
        EXPECT_EQ(m_board.OnlineList()->isVisible(), !s.panelShown) << s.tab;
        EXPECT_EQ(Session().chatTabFlag.load(), s.chatFlag);
        EXPECT_EQ(Session().onlineTabFlag.load(), s.onlineFlag);
        EXPECT_EQ(m_board.TabStrip()->m_nSelectedTab, s.tab);
        EXPECT_EQ(m_board.TabStrip()->m_bShowIcon, 0); // also when that tab showed already
    }
    // Other values change nothing.
    m_board.TabStrip()->m_bShowIcon = 1;
    // Tabs 2 and -1 are outside the strip: the panel from the last step stays shown and the icon
    // flag stays set.
    m_board.OnTabSelected(2);
    m_board.OnTabSelected(-1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(m_board.TabStrip()->m_bShowIcon, 1);

    // A click on the other tab of the strip selects it through the board.
    test::Click(m_board.TabStrip(), QPoint(40, 14));
    ASSERT_TRUE(test::WaitUntil([&] { return m_board.OnlineList()->isVisible(); }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(Session().onlineTabFlag.load(), 1);
}

TEST_F(ChatBoardTest, NoticeNeededUnlessTheConversationIsOnScreen) {
    // A notice is needed unless the current visitor matches exactly, the conversation tab is shown
    // and the window is in the foreground; "10011" and the empty id show that a partial or missing
    // match counts as no match.
    const struct {
        QString current;
        int chatTab;
        bool foreground;
        int need;
    } cases[] = {
        {"1001", 1, true, 0}, {"1001", 0, true, 1},  {"1001", 1, false, 1},
        {"2002", 1, true, 1}, {"10011", 1, true, 1}, {"", 1, true, 1},
    };
    for (const auto& c : cases) {
        Session().SetText(SessionText::CurrentVisitor, c.current);
        Session().chatTabFlag.store(c.chatTab);
        // The check reads the case through a reference to the array element, which outlives each
        // call.
        m_board.SetForegroundCheck([&] { return c.foreground; });
        EXPECT_EQ(m_board.NeedVisitorNotice("1001"), c.need) << c.current.toStdString() << c.chatTab;
    }
    // Some window is in the foreground unless a check says otherwise.
    CDlgChatBoard fresh({});
    Session().SetText(SessionText::CurrentVisitor, "1001");
    Session().chatTabFlag.store(1);
    EXPECT_EQ(fresh.NeedVisitorNotice("1001"), 0);
}

TEST_F(ChatBoardTest, GoneVisitorLeavesTheListAndMovesToTheLeftList) {
    // The visitor is put in the table, the online list, the handled list and the history, so the
    // test can show that one gone notice clears all of them.
    VisitorEvent event = test::MakeVisitorEvent("1001", 4);
    m_visitors.AddOrUpdate(event);
    m_board.OnlineList()->AddOrUpdateVisitor(event);
    m_board.MoveVisitor("1001", kVisitorHandled);
    m_history.AddLine({"2013-5-7", "09:05:00", "1001", "", "", "你好", 1});

    // The watchdog calls from its own thread.
    std::thread watchdog([&] { m_board.OnVisitorGone({"0x0002", "1001", 5}); });
    // Join only ensures the call returned; the list changes land later on the UI thread, hence the
    // wait.
    watchdog.join();
    ASSERT_TRUE(test::WaitUntil([&] { return Left()->count() == 2; }));
    EXPECT_EQ(Items(Left()), (QStringList{"已离开的访客(1)", "1001"}));
    EXPECT_EQ(Items(Handled()), QStringList{"已处理的访客(0)"});
    EXPECT_EQ(m_board.OnlineList()->IsVisitorListed("1001"), 0);
    EXPECT_EQ(m_visitors.Count(), 0);
    EXPECT_EQ(m_history.Count(), 0);
}

TEST_F(ChatBoardTest, HostsTheConversationPanel) {
    // Both uids are 7, and the visitor is selected in the panel, so only its lines should appear.
    VisitorEvent event = test::MakeVisitorEvent("1001", VISITOR_CHATTING);
    event.ownUid = event.servingUid = 7;
    m_visitors.AddOrUpdate(event);
    CDlgChat* panel = m_board.ConversationPanel();
    panel->OnChatStarted(event);
    panel->SelectVisitor("1001");

    // Lines reach the panel from any thread.
    std::thread receiver([&] {
        m_board.AppendChatLine("1001", QStringLiteral("请问在吗"), "2013-5-7", "09:06:00", CHAT_LINE_VISITOR);
        // A line for a visitor who is not selected must not reach the view.
        m_board.AppendChatLine("2002", QStringLiteral("别人的话"), "2013-5-7", "09:06:01", CHAT_LINE_VISITOR);
    });
    receiver.join();
    ASSERT_TRUE(
        test::WaitUntil([&] { return panel->View()->toPlainText().contains(QStringLiteral("请问在吗")); }));
    EXPECT_FALSE(panel->View()->toPlainText().contains(QStringLiteral("别人的话")));

    // What the panel says about a conversation moves the visitor between the board's lists.
    event.state = VISITOR_CHAT_ENDED;
    // The panel's end of a conversation reaches the board's lists asynchronously; the wait is for
    // the left list to have its title plus one visitor.
    panel->OnChatEnded(event);
    ASSERT_TRUE(test::WaitUntil([&] { return Left()->count() == 2; }));
    EXPECT_EQ(Items(Left()), (QStringList{"已离开的访客(1)", "1001"}));

    // A gone visitor leaves the panel too.
    m_board.OnVisitorGone({"0x0002", "1001", 5});
    ASSERT_TRUE(test::WaitUntil([&] { return panel->View()->toPlainText().isEmpty(); }));
}

// Pictures copied from the program folder into a folder of the test's own.
void CopyPicture(const QString& from, const test::ProgramFolder& to, const QString& name) {
    // ASSERT in a void helper stops only this helper; the file name is streamed so the missing
    // picture is named.
    ASSERT_TRUE(QFile::copy(JoinPath(from, name), to.File(name))) << name.toStdString();
}

TEST_F(ChatBoardTest, BannerWithoutMiddlePictureLeavesTheBackground) {
    // Read before the lambda but asserted after it, since the lambda only runs once the assertion
    // has passed.
    const QString programDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    const QColor background = ColorFromColorRef(0x00FCF4E3);
    auto paint = [&programDir](bool withMiddle) {
        test::ProgramFolder folder;
        CopyPicture(programDir, folder, "res/sub_top_left.bmp");
        CopyPicture(programDir, folder, "res/sub_top_right.bmp");
        if (withMiddle)
            CopyPicture(programDir, folder, "res/sub_top_mid.bmp");
        // Built while the test folder holds the copied pictures; the middle picture is null
        // exactly when it was not copied.
        CDlgChatBoard board({});
        EXPECT_EQ(board.Banner().middle.isNull(), !withMiddle);
        board.resize(1000, 300);
        return board.grab().toImage();
    };
    ASSERT_FALSE(programDir.isEmpty());
    const QImage without = paint(false);
    const QImage with = paint(true);
    // Between the left banner (ends at 279) and the right one (starts at 602), below the lists.
    const QRect gap(285, 26, 310, 5);
    EXPECT_EQ(test::CountPixels(without, gap, [&](const QColor& c) { return c == background; }),
              gap.width() * gap.height());
    EXPECT_EQ(test::CountPixels(with, gap, [&](const QColor& c) { return c == background; }), 0);
    // Both pictures at the ends are drawn either way.
    for (const QImage& image : {without, with}) {
        // x 100 lies in the left banner and x 800 in the right one, both at y 28.
        EXPECT_NE(image.pixelColor(100, 28), background);
        EXPECT_NE(image.pixelColor(800, 28), background);
    }
}

// Events and watchdog removals from a worker thread while the agent clicks, opens menus and switches
// tabs: every step runs whole on the UI thread, so no visitor ever gets two rows.
TEST_F(ChatBoardTest, WorkerEventsAndRemovalsWhileTheUiWorks) {
    MessageBoxRecorder boxes;
    // The table's callback sends its gone notices to the board, so watchdog passes run from the
    // worker reach the board from a thread other than the UI's.
    m_visitors.SetEnabled(true);
    m_visitors.SetCallback([this](const stVisitorNotice& notice) { m_board.OnVisitorGone(notice); });
    m_board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_board));
    CDlgOnLineUser* list = m_board.OnlineList();

    std::atomic<bool> done{false};
    std::atomic<int> uiTurns{0};
    std::thread worker([&] {
        // Eight states cycled over 25 visitor ids (1000 to 1024), so each id sees many state
        // changes in 600 events.
        const int states[] = {0, 3, 4, 0, 1, 2, 5, 6};
        for (int i = 0; i < 600; ++i) {
            // Let the UI take turns in between, however fast this thread runs.
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            // The worker waits until the UI loop has taken i / 10 turns, at most 2 s per event; at
            // i 599 that is 59 turns, which the final check expects.
            while (uiTurns.load() < i / 10 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(100us);
            VisitorEvent event = test::MakeVisitorEvent(QString::number(1000 + i % 25), states[i % 8]);
            m_visitors.AddOrUpdate(event);
            list->PostVisitorEvent(event);
            if (i % 7 == 0)
                list->PostVisitorPage(event);
            if (i % 11 == 0)
                list->PostRequestFailed(event.vid, QStringLiteral("邀请失败"));
            // Within this branch i % 3 is 0, so kind is always 1; RunOnUiThread makes the move run
            // on the UI thread.
            if (i % 3 == 0) {
                const QString vid = event.vid;
                const int kind = 1 + i % 3;
                RunOnUiThread(&m_board, [this, vid, kind] { m_board.OnVisitorMoved(kind, vid); });
            }
            // Called from the worker with its result ignored; only the concurrent call is
            // exercised.
            m_board.NeedVisitorNotice(event.vid);
            // Events 49, 99 and so on up to 599 give 12 watchdog passes, each after the clock has
            // passed the idle limit, so visitors can be removed mid-run.
            if (i % 50 == 49) {
                m_clock.Advance(kVisitorIdleLimit + 1ms);
                m_visitors.RunWatchdogPass(TickCountOf(m_clock.SteadyNow()));
            }
        }
        done = true;
    });

    int tab = 0;
    while (!done) {
        QCoreApplication::processEvents();
        CListCtrlEdit* rows = list->List();
        if (rows->rowCount() > 0) {
            // Column 8 holds the action of the first row; the right-click uses the last row, and
            // the menu is hidden so it cannot block the loop.
            const QRect action = rows->visualRect(rows->model()->index(0, 8));
            list->OnListClick(action.center());
            list->OnRClickList(rows->visualRect(rows->model()->index(rows->rowCount() - 1, 1)).center(),
                               QPoint(0, 0));
            list->PopupMenu()->hide();
            list->OnRefreshVisitor();
        }
        // The tab flips between 1 and 0 every turn, starting with 1.
        m_board.OnTabSelected(tab ^= 1);
        ++uiTurns;
    }
    worker.join();
    // Everything the worker handed over runs before this.
    bool drained = false;
    RunOnUiThread(&m_board, [&drained] { drained = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return drained; }));

    QSet<QString> seen;
    // Column 0 holds the visitor id; duplicates would show a step that was split between threads.
    for (int row = 0; row < list->List()->rowCount(); ++row) {
        const QString vid = list->List()->GetItemText(row, 0);
        EXPECT_FALSE(seen.contains(vid)) << vid.toStdString();
        seen.insert(vid);
    }
    // Each visitor sits in at most one of the board's three lists.
    QSet<QString> inLists;
    // Index 0 is each list's title, so the scan starts at 1.
    for (QComboBox* combo : {Left(), Handled(), Unhandled()})
        for (int i = 1; i < combo->count(); ++i) {
            EXPECT_FALSE(inLists.contains(combo->itemText(i))) << combo->itemText(i).toStdString();
            inLists.insert(combo->itemText(i));
        }
    EXPECT_GE(uiTurns.load(), 59);
}

TEST_F(ChatBoardTest, ScreenshotWithVisitorsInSeveralStates) {
    const QString programDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    // Both directories point at the program folder only while the board is built, where it loads
    // its pictures, and are cleared at once so later tests see no override.
    SetCurrentDirOverride(programDir);
    SetModuleDirOverride(programDir);
    CDlgChatBoard board({&m_visitors, &m_resend, &m_history, &m_tracks, nullptr, &m_blacklist});
    SetCurrentDirOverride(QString());
    SetModuleDirOverride(QString());
    board.resize(1000, 330);
    const struct {
        const char* vid;
        int state;
        const char* name;
        const char* agent;
    } visitors[] = {{"13800001111", 0, "老顾客", ""},
                    {"13800002222", 3, "", "客服小王"},
                    {"13800003333", 1, "", ""},
                    {"13800004444", 4, "张先生", "客服小王"},
                    {"13800005555", 5, "", ""}};
    for (const auto& v : visitors) {
        VisitorEvent event = test::MakeVisitorEvent(v.vid, v.state, "0x0000", QString::fromUtf8(v.name));
        event.servingName = QString::fromUtf8(v.agent);
        m_visitors.AddOrUpdate(event);
        board.OnlineList()->AddOrUpdateVisitor(event);
        board.OnlineList()->UpdateVisitor(event); // the second event sets the state's action text
    }
    // One visitor in the handled list and one in the left list, so the list titles change in the
    // picture.
    board.MoveVisitor("13800002222", kVisitorHandled);
    board.MoveVisitor("13800005555", kVisitorLeft);
    board.TabStrip()->m_bShowIcon = 1;
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // A short wait so the exposed window has painted before it is grabbed.
    QTest::qWait(30);
    const QImage image = test::SaveScreenshot(&board, "chat_board_online_list");
    ASSERT_EQ(image.size(), QSize(1000, 330));

    CListCtrlEdit* rows = board.OnlineList()->List();
    // The offset from the board to the list's viewport turns a cell's viewport rectangle into
    // coordinates of the screenshot.
    const QPoint listAt = board.OnlineList()->pos() + rows->pos() + rows->viewport()->pos();
    auto cellRect = [&](int row, int column) {
        return rows->visualRect(rows->model()->index(row, column)).translated(listAt);
    };
    // Chinese state texts and notes are drawn, in dark or their own colours.
    EXPECT_GT(test::CountPixels(image, cellRect(0, 0), test::IsDark), 60);
    EXPECT_GT(test::CountPixels(image, cellRect(0, 1), test::IsDark), 40);
    // The available action in blue, the unavailable one in grey.
    auto blue = [](const QColor& c) { return c.blue() > 160 && c.red() < 100 && c.green() < 100; };
    auto grey = [](const QColor& c) {
        return qAbs(c.red() - 0xB0) < 24 && qAbs(c.blue() - 0xB2) < 24 && qAbs(c.green() - 0xB2) < 24;
    };
    EXPECT_GT(test::CountPixels(image, cellRect(0, 8), blue), 40);
    EXPECT_GT(test::CountPixels(image, cellRect(1, 8), grey), 40);
    // The banner and the tabs with their texts, and the three lists' titles.
    EXPECT_GT(test::CountPixels(image, QRect(0, 0, 280, 31),
                                [](const QColor& c) { return c != ColorFromColorRef(0x00FCF4E3); }),
              3000);
    // The same rectangles as the tab strip's and the left list's geometry checked in the earlier
    // tests.
    EXPECT_GT(test::CountPixels(image, QRect(10, 3, 176, 28), test::IsDark), 40);
    EXPECT_GT(test::CountPixels(image, QRect(300, 5, 140, 20), test::IsDark), 40);
}

} // namespace
