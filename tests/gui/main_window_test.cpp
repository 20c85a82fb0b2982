#include "app/ChatHistoryStore.h"
#include "app/LogFile.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "app/TrackList.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "app/ui/DlgMain.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "controls/SkinTab.h"
#include "controls/TrayIcon.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "windows/BlackNameManagerDlg.h"
#include "windows/DlgChat.h"
#include "windows/DlgChatBoard.h"
#include "windows/DlgCombobox.h"
#include "windows/DlgConnect.h"
#include "windows/DlgLeaveMsg.h"
#include "windows/DlgLogin.h"
#include "windows/DlgMsgTip.h"
#include "windows/DlgOnLineUser.h"
#include "windows/DlgRecordEx.h"
#include "windows/DlgSetName.h"
#include "windows/DlgSetSave.h"
#include "windows/DlgSetting.h"
#include "windows/DlgTemplate.h"

#include "MainWindowSupport.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;

namespace {

constexpr int kAgentUid = 1001;
const QString kVid = QStringLiteral("1365000000001");

VisitorEvent Event(const QString& vid, const char* code, int state, int servingUid = 0) {
    return test::MakeVisitorEvent(vid, code, state, servingUid);
}

class MainWindowCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        main.OnInitDialog();
        Session().uid = kAgentUid;
        Session().SetText(SessionText::Nickname, QStringLiteral("客服一"));
        main.SetForegroundCheck([] { return true; });
    }
    void TearDown() override { CLogFile::DeleteInstance(); }

    // Hands the call to another thread, as the services do, and waits for it to return.
    template <typename F> void FromWorker(F fn) { std::thread(fn).join(); }

    QString Cell(const QString& vid, int column) {
        CDlgOnLineUser* list = main.OnlineList();
        const int row = list->FindVisitorRow(vid);
        return row < 0 ? QString() : list->List()->GetItemText(row, column);
    }
    // Settles the queued window work.
    void Settle() {
        test::WaitUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    test::ProgramFolder folder;
    test::UserKeyScope key;
    MessageBoxRecorder boxes;
    test::FreshServices services;
    CDlgMain main{nullptr, test::FastMainWindowOptions()};
};

} // namespace

TEST_F(MainWindowCallbacks, EnterIsRoutedBySignInStateAndKeptByTheWindowsThatOwnIt) {
    // State 0: the sign-in window signs in (here the empty organisation field is refused once).
    CDlgLogin* login = main.LoginWindow();
    ASSERT_TRUE(login->isVisible());
    login->OrgEdit()->setFocus();
    QTest::keyClick(login->OrgEdit(), Qt::Key_Return);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("请输入机构ID"));
    boxes.Clear();

    // A held Enter's repeats do nothing: they would otherwise act on the state the first press left.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(login->OrgEdit(), &repeat);
    EXPECT_TRUE(boxes.Shown().empty());

    // State 1: the connecting window's Enter cancels, which brings the sign-in window back.
    login->hide();
    main.StartConnecting();
    Session().loginState = 1;
    QTest::keyClick(main.ConnectWindow(), Qt::Key_Return);
    EXPECT_TRUE(test::WaitUntil([&] { return login->isVisible(); }));
    EXPECT_FALSE(main.ConnectWindow()->isVisible());
    EXPECT_TRUE(boxes.Shown().empty());

    // State 2: an Enter that no page took sends the panel's line (refused off line), once.
    main.show();
    Session().loginState = 2;
    QTest::keyClick(&main, Qt::Key_Return);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Velmora已经下线,发送失败."));
    boxes.Clear();

    // The panel's input sends by itself: still one refusal, not two.
    main.ConversationPanel()->Input()->setFocus();
    QTest::keyClick(main.ConversationPanel()->Input(), Qt::Key_Return);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    boxes.Clear();

    // The nickname page saves (its own check speaks), the password page ignores Enter: no send.
    main.ShowPage(3);
    main.SettingsPage()->SelectPage(2);
    QTest::keyClick(main.SettingsPage()->NamePageWidget()->NameEdit(), Qt::Key_Return);
    for (const ShownMessageBox& box : boxes.Shown())
        EXPECT_NE(box.text, QStringLiteral("Velmora已经下线,发送失败."));
    EXPECT_FALSE(boxes.Shown().empty());
    boxes.Clear();
    main.SettingsPage()->SelectPage(0);
    QTest::keyClick(main.SettingsPage()->PasswordPageWidget()->OldPassword(), Qt::Key_Return);
    EXPECT_TRUE(boxes.Shown().empty());

    // The note editor confirms (refused off line), the record viewer closes: neither sends.
    auto* editor =
        new CDlgTemplate(main.OnlineList(), HaccessCtr::GetInstance(), CDbOperator::GetInstance(), &main);
    editor->show();
    QTest::keyClick(editor->NameEdit(), Qt::Key_Return);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Velmora已经下线，操作失败"));
    editor->close();
    boxes.Clear();
    auto* viewer = new CDlgCombobox(main.ChatBoard(), HaccessCtr::GetInstance());
    viewer->ShowRecords(kVid);
    viewer->show();
    QPointer<CDlgCombobox> watch(viewer);
    QTest::keyClick(viewer, Qt::Key_Return);
    EXPECT_TRUE(test::WaitUntil([&] { return watch.isNull() || !watch->isVisible(); }));
    for (const ShownMessageBox& box : boxes.Shown())
        EXPECT_NE(box.text, QStringLiteral("Velmora已经下线,发送失败."));

    // The blacklist dialog's default button lifts the chosen block; nothing is sent.
    Blacklist().Clear();
    Blacklist().Add(kVid, QStringLiteral("2026-12-17 09:00"));
    CBlackNameManagerDlg* blocked = main.OnlineList()->OnShowBlackList();
    ASSERT_NE(blocked, nullptr);
    blocked->List()->setCurrentRow(0);
    blocked->OnSelChangeList();
    boxes.Clear();
    QTest::keyClick(blocked->List(), Qt::Key_Return);
    EXPECT_EQ(Blacklist().IsBlackListed(kVid), 0);
    EXPECT_TRUE(boxes.Shown().empty());
    blocked->close();
}

TEST_F(MainWindowCallbacks, GiveUpNoticesMarkTheRowAndStoreTheFailedLine) {
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_INFO, 0)); });
    ASSERT_TRUE(test::WaitUntil([&] { return main.OnlineList()->FindVisitorRow(kVid) >= 0; }));
    const std::pair<const char*, QString> cases[] = {
        {"0x0002", QStringLiteral("邀请失败")},
        {"0x0003", QStringLiteral("主动对话失败")},
        {"0x0005", QStringLiteral("结束对话失败")},
    };
    for (const auto& [code, text] : cases) {
        main.OnlineList()->SetVisitorCell(kVid, CDlgOnLineUser::kColumnAction,
                                          CDlgOnLineUser::kActionDisabled);
        stResendNotice notice;
        notice.code = QString::fromLatin1(code);
        notice.vid = kVid;
        FromWorker([&] { main.OnQueuedMessage(notice); });
        EXPECT_TRUE(test::WaitUntil([&] { return Cell(kVid, CDlgOnLineUser::kColumnState) == text; }))
            << code;
        EXPECT_EQ(Cell(kVid, CDlgOnLineUser::kColumnAction), CDlgOnLineUser::kActionEnabled) << code;
    }

    // A given-up chat line is stored (and so replayed) as a system line with the line in brackets.
    CChatHistoryStore* history = CChatHistoryStore::GetInstance();
    const int before = history->Count();
    stResendNotice line;
    line.code = QStringLiteral("0x0004");
    line.vid = kVid;
    line.text = QStringLiteral("周末也送货");
    FromWorker([&] { main.OnQueuedMessage(line); });
    EXPECT_EQ(history->Count(), before + 1);
    std::vector<stChatLine> replayed;
    history->SetCallback([&](const stChatLine& l) { replayed.push_back(l); });
    history->ReplayForVisitor(kVid);
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(replayed.back().theText, QStringLiteral("[周末也送货]这条消息发送失败"));
    EXPECT_EQ(replayed.back().theType, CHAT_LINE_SYSTEM);
}

TEST_F(MainWindowCallbacks, VisitorEventsRaiseNoticesByTheRule) {
    CDlgMsgTip* tip = main.NoticePopup();
    // A new visitor: listed, and the arrival notice shown (another program in the foreground).
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_INFO, 0)); });
    ASSERT_TRUE(test::WaitUntil([&] { return tip->isVisible(); }));
    EXPECT_EQ(tip->VisitorId(), kVid);
    EXPECT_EQ(tip->NoticeText(), QStringLiteral("进入网站"));
    tip->hide();

    // The second arrival event of a listed visitor: no notice.
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_INFO, 0)); });
    Settle();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(main.OnlineList()->List()->rowCount(), 1);

    // A chat line of a visitor served by another agent: nothing shown, no notice.
    VisitorEvent other = Event(QStringLiteral("1365000000002"), VISITOR_EVENT_CHAT, 3, 2002);
    other.text = QStringLiteral("别的客服的访客");
    other.chatFlag = 1;
    FromWorker([&] { main.OnVisitorEvent(other); });
    Settle();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(main.ChatBoard()->TabStrip()->m_bShowIcon);

    // The agent's own conversation: "对话开始" stored, the action cell disabled; a chat line raises
    // the notice and marks the tab.
    CChatHistoryStore* history = CChatHistoryStore::GetInstance();
    const int before = history->Count();
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_STATE, 3, kAgentUid)); });
    EXPECT_EQ(history->Count(), before + 1);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return Cell(kVid, CDlgOnLineUser::kColumnAction) == CDlgOnLineUser::kActionDisabled; }));
    VisitorEvent chat = Event(kVid, VISITOR_EVENT_CHAT, 3, kAgentUid);
    chat.text = QStringLiteral("您好，在吗？");
    chat.chatFlag = 1;
    FromWorker([&] { main.OnVisitorEvent(chat); });
    ASSERT_TRUE(test::WaitUntil([&] { return tip->isVisible(); }));
    EXPECT_EQ(tip->NoticeText(), chat.text);
    EXPECT_TRUE(main.ChatBoard()->TabStrip()->m_bShowIcon);
    tip->hide();

    // The main window in the foreground showing that conversation: no notice.
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeWindow() == &main; }));
    main.ConversationPanel()->SelectVisitor(kVid);
    main.ChatBoard()->OnTabSelected(1);
    Session().SetText(SessionText::CurrentVisitor, kVid);
    FromWorker([&] { main.OnVisitorEvent(chat); });
    Settle();
    EXPECT_FALSE(tip->isVisible());

    // Leaving the site: "离开网站", also with the main window in front (another visitor's notice).
    main.ChatBoard()->OnTabSelected(0);
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_STATE, 5)); });
    ASSERT_TRUE(test::WaitUntil([&] { return tip->isVisible(); }));
    EXPECT_EQ(tip->NoticeText(), QStringLiteral("离开网站"));
}

TEST_F(MainWindowCallbacks, ChildNoticesTipClicksAndTheBadge) {
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_INFO, 0)); });
    ASSERT_TRUE(test::WaitUntil([&] { return main.OnlineList()->FindVisitorRow(kVid) >= 0; }));

    // 0: the tray tip follows the nickname and the WEB server is told (type 11 queued).
    main.AddTrayIcon(QStringLiteral("Velmora: 客服一"), kTrayIconId);
    Settle();
    Session().SetText(SessionText::Nickname, QStringLiteral("小林"));
    const int pending = CResendQueue::GetInstance()->PendingCount();
    main.OnChildNotify(0);
    EXPECT_EQ(TrayIconState(&main).tip, QStringLiteral("Velmora: 小林"));
    EXPECT_EQ(CResendQueue::GetInstance()->PendingCount(), pending + 1);

    // 1 and 2: the visitor's name reaches the online list.
    main.OnChildNotify(1, kVid, QStringLiteral("老顾客"));
    EXPECT_EQ(Cell(kVid, CDlgOnLineUser::kColumnVisitor), kVid + QStringLiteral("/(老顾客)"));
    main.OnChildNotify(2, kVid, QStringLiteral("王先生"));
    EXPECT_EQ(Cell(kVid, CDlgOnLineUser::kColumnVisitor), kVid + QStringLiteral("/(王先生)"));

    // Clicking a chat-line notice opens the conversation; an arrival notice the online list.
    main.ShowPage(2);
    main.OnTipClicked(0, kVid);
    EXPECT_EQ(main.CurrentPage(), 0);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(Session().chatTabFlag, 1);
    main.ShowPage(3);
    main.OnTipClicked(1, kVid);
    EXPECT_EQ(main.CurrentPage(), 0);
    EXPECT_EQ(Session().onlineTabFlag, 1);
    EXPECT_EQ(Session().chatTabFlag, 0);

    // Left messages from the sign-on thread: the unhandled ones count on the badge.
    for (int statu : {1, 0, 1}) {
        stLeaveMsg row;
        row.code = QStringLiteral("0x0001");
        row.id = statu + 10 * main.LeaveMessagePage()->RowCounter();
        row.name = QStringLiteral("王先生");
        row.statu = statu;
        FromWorker([&] { main.OnLeaveMessageRow(row); });
    }
    ASSERT_TRUE(test::WaitUntil([&] { return main.LeaveMessagePage()->RowCounter() == 3; }));
    EXPECT_EQ(main.BadgeCount(), 2);
    EXPECT_EQ(main.Button(CDlgMain::IdLeaveMsgPage)->m_nBadgeCount, 2);
    // Opening the page sets the badge to 0 and reloads (off line the database gives nothing).
    main.Button(CDlgMain::IdLeaveMsgPage)->click();
    EXPECT_EQ(main.BadgeCount(), 0);
    EXPECT_EQ(main.CurrentPage(), 4);
}

TEST_F(MainWindowCallbacks, StateBranchesIdleVisitorsAndStoreRows) {
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_INFO, 0)); });
    ASSERT_TRUE(test::WaitUntil([&] { return main.OnlineList()->FindVisitorRow(kVid) >= 0; }));
    // Being invited (1 and 12): the actions are unavailable.
    for (int state : {1, 12}) {
        main.OnlineList()->SetVisitorCell(kVid, CDlgOnLineUser::kColumnAction,
                                          CDlgOnLineUser::kActionEnabled);
        FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_STATE, state)); });
        EXPECT_TRUE(test::WaitUntil([&] {
            return Cell(kVid, CDlgOnLineUser::kColumnAction) == CDlgOnLineUser::kActionDisabled;
        })) << state;
    }
    // The agent's conversation ends: "对话结束" is stored on the calling thread, before the window part.
    CChatHistoryStore* history = CChatHistoryStore::GetInstance();
    const int before = history->Count();
    FromWorker([&] { main.OnVisitorEvent(Event(kVid, VISITOR_EVENT_STATE, 4, kAgentUid)); });
    EXPECT_EQ(history->Count(), before + 1);
    // A conversation of another agent ends: stored too (the history keeps every visitor's lines).
    FromWorker([&] { main.OnVisitorEvent(Event(QStringLiteral("42"), VISITOR_EVENT_STATE, 4, 2002)); });
    EXPECT_EQ(history->Count(), before + 2);

    // The stored end line carries the event's day, time and serving agent.
    std::vector<stChatLine> replayed;
    history->SetCallback([&](const stChatLine& l) { replayed.push_back(l); });
    history->ReplayForVisitor(kVid);
    history->SetCallback([this](const stChatLine& l) { main.OnHistoryLine(l); }); // as the host sets it
    ASSERT_FALSE(replayed.empty());
    const stChatLine& ended = replayed.back();
    EXPECT_EQ(ended.theText, QStringLiteral("对话结束"));
    EXPECT_EQ(ended.theType, CHAT_LINE_SYSTEM);
    EXPECT_EQ(ended.vid, kVid);
    EXPECT_EQ(ended.theDate, QStringLiteral("2026-12-17"));
    EXPECT_EQ(ended.theTime, QStringLiteral("09:00:00"));
    EXPECT_EQ(ended.userName, QStringLiteral("客服一"));

    // The idle watchdog gave up on the visitor: it leaves the conversation on screen.
    main.ConversationPanel()->OnChatStarted(Event(kVid, VISITOR_EVENT_STATE, 3, kAgentUid));
    Settle();
    main.ConversationPanel()->SelectVisitor(kVid);
    ASSERT_EQ(main.ConversationPanel()->CurrentVisitor(), kVid);
    stVisitorNotice idle;
    idle.code = QStringLiteral("0x0002");
    idle.text = kVid;
    idle.state = 5;
    FromWorker([&] { main.OnConversationEvent(idle); });
    EXPECT_TRUE(test::WaitUntil([&] { return main.ConversationPanel()->CurrentVisitor().isEmpty(); }));

    // Store rows reach their pages; a records node that the page holds already is dropped.
    VisitorRecord node;
    node.code = QStringLiteral("0x0001");
    node.vid = kVid;
    node.name = QStringLiteral("老顾客");
    node.date_time = QStringLiteral("2026-12-17 09:00:00");
    node.count = 3;
    main.OnAccessResult(&node);
    main.OnAccessResult(&node);
    ASSERT_EQ(main.RecordsPage()->Nodes().size(), 1u);
    EXPECT_EQ(main.RecordsPage()->Nodes().begin()->second.note, QStringLiteral("老顾客"));
    main.OnAccessResult(nullptr); // nothing
}

// A pass of the idle watchdog reports many visitors at once. They leave the online list and join the
// left list in the order reported, and the others keep their order. A visitor who is back meanwhile
// (its next event handled while the pass is still being worked off) is listed again.
TEST_F(MainWindowCallbacks, AWatchdogPassRemovesItsVisitorsInOrder) {
    // One notice a slice: the visitor's event comes while the pass is still being worked off.
    MainWindowOptions options = test::FastMainWindowOptions();
    options.departureSlices = {std::chrono::milliseconds(0), 1};
    CDlgMain window(nullptr, options);
    window.OnInitDialog();
    CDlgOnLineUser* online = window.OnlineList();
    std::vector<QString> gone;
    std::vector<QString> staying;
    for (qint64 i = 0; i < 300; ++i) {
        const QString vid = QString::number(1365000001000 + i);
        online->AddOrUpdateVisitor(Event(vid, VISITOR_EVENT_INFO, 0));
        (i % 3 == 1 ? staying : gone).push_back(vid);
    }
    const QString back = gone.back();
    FromWorker([&] {
        for (const QString& vid : gone)
            window.OnConversationEvent(stVisitorNotice{QStringLiteral("0x0002"), vid, VISITOR_LEFT});
        window.OnVisitorEvent(Event(back, VISITOR_EVENT_INFO, 0));
    });
    staying.push_back(back);
    ASSERT_TRUE(
        test::WaitUntil([&] { return online->List()->rowCount() == static_cast<int>(staying.size()); }));
    Settle();
    std::vector<QString> rows;
    for (int row = 0; row < online->List()->rowCount(); ++row)
        rows.push_back(online->List()->GetItemText(row, 0));
    EXPECT_EQ(rows, staying);
    QComboBox* left = window.ChatBoard()->VisitorList(CDlgChatBoard::kLeftList);
    ASSERT_EQ(left->count(), static_cast<int>(gone.size()) + 1); // the title first
    for (size_t i = 0; i < gone.size(); ++i)
        ASSERT_EQ(left->itemText(static_cast<int>(i) + 1), gone[i]) << i;
}

namespace {

// A main window fed as the services feed it: datagrams through the process-wide decoder (the receive
// thread's part: the visitor table, the chat history and the page tracks), watchdog passes through the
// process-wide visitor table; departures are worked off one notice a slice.
class DepartureRace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Session().uid = kAgentUid;
        MainWindowOptions options = test::FastMainWindowOptions();
        options.departureSlices = {std::chrono::milliseconds(0), 1};
        window = std::make_unique<CDlgMain>(nullptr, options);
        window->OnInitDialog();
        table = CVisitorTable::GetInstance();
        table->SetEnabled(true);
        table->SetCallback([this](const stVisitorNotice& n) { window->OnConversationEvent(n); });
        decoder = CVisitorMsgCtr::GetInstance();
        decoder->SetEnabled(1);
        decoder->SetOwnUid(kAgentUid);
        decoder->SetCallback([this](const VisitorEvent& e) { window->OnVisitorEvent(e); });
    }
    void TearDown() override {
        window.reset();
        CVisitorMsgCtr::ClearChecksumList();
        CVisitorTable::Destroy();
        CChatHistoryStore::Destroy();
        CTrackList::Destroy();
        CStoreBacklog::Destroy();
        CLogFile::DeleteInstance();
    }

    // One datagram of the WEB server, handled on a worker thread as the receive thread does.
    void Receive(int type, const QString& vid, const QByteArray& more) {
        const QByteArray datagram = "{\"type\":" + QByteArray::number(type) + ",\"code\":0,\"sid\":\"s" +
                                    QByteArray::number(++m_sid) + "\",\"vid\":" + vid.toLatin1() + "," +
                                    more + "}\n";
        std::thread([&] { decoder->ParseVisitorMessage(datagram); }).join();
    }
    // A watchdog pass at `tick`, on a worker thread as the watchdog runs it; returns how many it marked.
    int WatchdogPass(quint32 tick) {
        int marked = 0;
        std::thread([&] { marked = table->RunWatchdogPass(tick); }).join();
        return marked;
    }
    int Listed() const { return window->OnlineList()->List()->rowCount(); }
    int LinesOf(const QString& vid, const QString& text) {
        int found = 0;
        CChatHistoryStore* history = CChatHistoryStore::GetInstance();
        history->SetCallback([&](const stChatLine& line) { found += line.theText == text ? 1 : 0; });
        history->ReplayForVisitor(vid);
        history->SetCallback(nullptr);
        return found;
    }
    int PagesOf(const QString& vid, const QString& url) {
        int found = 0;
        for (const stTrackInfo& track : CTrackList::GetInstance()->Snapshot())
            found += track.vid == vid && track.url == url ? 1 : 0;
        return found;
    }

    test::ProgramFolder folder;
    test::UserKeyScope key;
    MessageBoxRecorder boxes;
    test::FreshServices services;
    std::unique_ptr<CDlgMain> window;
    CVisitorTable* table = nullptr;
    CVisitorMsgCtr* decoder = nullptr;

private:
    int m_sid = 0;
};

} // namespace

// 300 visitors go idle in one watchdog pass; the last of them sends a line and a page view while its
// departure is still queued (the return is recorded before the window works anything off), or only after
// the queue was worked off. Either way it ends listed, in the visitor table, with its line and its page,
// and the watchdog marks it again later, which then takes it off the list with what it brought.
TEST_P(DepartureRace, AVisitorBackKeepsWhatItBrought) {
    const bool whileQueued = GetParam();
    const QString back = QStringLiteral("1365000001299");
    for (qint64 i = 0; i < 300; ++i)
        Receive(0, QString::number(1365000001000 + i), "\"state\":0");
    ASSERT_TRUE(test::WaitUntil([&] { return Listed() == 300; }));
    const quint32 idle = static_cast<quint32>(kVisitorIdleLimit.count());
    ASSERT_EQ(WatchdogPass(CurrentTickCount() + idle + 1), 300);
    if (!whileQueued) {
        ASSERT_TRUE(test::WaitUntil([&] { return Listed() == 0; }));
    }
    Receive(8, back, "\"text\":\"still here\",\"vName\":\"Ann\"");
    Receive(5, back, "\"title\":\"Prices\",\"url\":\"http://shop.example/prices\"");
    ASSERT_TRUE(test::WaitUntil([&] { return Listed() == 1; }))
        << "listed: " << Listed() << ", in the visitor table: " << table->Count();
    test::WaitUntil([] { return false; }, std::chrono::milliseconds(30)); // anything still queued
    ASSERT_EQ(Listed(), 1);
    EXPECT_EQ(window->OnlineList()->FindVisitorRow(back), 0);
    EXPECT_EQ(table->Count(), 1);
    EXPECT_EQ(table->Exists(back), 1);
    EXPECT_EQ(LinesOf(back, QStringLiteral("still here")), 1);
    EXPECT_EQ(PagesOf(back, QStringLiteral("http://shop.example/prices")), 1);
    // The left list (its title first) holds the 299 others, and the one who came back only if it had
    // left before.
    QComboBox* left = window->ChatBoard()->VisitorList(CDlgChatBoard::kLeftList);
    EXPECT_EQ(left->count(), whileQueued ? 300 : 301);
    EXPECT_EQ(left->findText(back), whileQueued ? -1 : 300);

    ASSERT_EQ(WatchdogPass(CurrentTickCount() + 2 * idle + 2), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return Listed() == 0; }));
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(LinesOf(back, QStringLiteral("still here")), 0);
    EXPECT_EQ(PagesOf(back, QStringLiteral("http://shop.example/prices")), 0);
}

INSTANTIATE_TEST_SUITE_P(Returns, DepartureRace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "WhileItsDepartureIsQueued" : "AfterTheQueueWasWorkedOff";
                         });

TEST_F(MainWindowCallbacks, AMessageFromAWorkerIsShownWithoutAnyoneWaiting) {
    FromWorker([&] {
        main.ShowMessageLater(
            {QStringLiteral("本地记录保存失败，请检查磁盘空间"), QString(), HostMessageBox::kOk});
    });
    ASSERT_TRUE(test::WaitUntil([&] { return boxes.Shown().size() == 1; }));
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("本地记录保存失败，请检查磁盘空间"));
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
}
