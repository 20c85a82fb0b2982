#include "app/ChatHistoryStore.h"
#include "app/Clock.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/VisitorTable.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/UrlOpener.h"
#include "windows/BlackNameManagerDlg.h"
#include "windows/DlgOnLineUser.h"
#include "windows/DlgTemplate.h"

#include "../core/StoreFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const QString kEnabled = QStringLiteral("邀请访客 | 主动对话");
const QString kDisabled = QStringLiteral(" 邀请访客 | 主动对话");
const QString kConnecting = QStringLiteral("正在连接...");
const QString kOffline = QStringLiteral("Velmora已经下线，操作失败");
constexpr int kOwnUid = 7;

// The main window's side of the note editor.
struct NoteRecorder : VisitorNoteSink {
    void OnVisitorNoted(const QString& vid, const QString& name) override { noted.emplace_back(vid, name); }
    std::vector<std::pair<QString, QString>> noted;
};

// The online list on real services: the visitor table, the resend queue (passes run by the test at
// ticks of its choosing), the history store, the page tracks and a blacklist.
class OnlineListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = test::CopyTemplate(m_storeDir);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(m_store.Open(path), 1);
        Session().ResetForTesting();
        Session().online.store(1);
        Session().uid.store(kOwnUid);
        m_resend.SetEnabled(true);
        m_resend.SetCallback([this](const stResendNotice& notice) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_notices.push_back(notice);
        });
        m_list.resize(1000, 300);
        m_list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    }
    void TearDown() override { Session().ResetForTesting(); }

    // The event reaches the visitor table and the list, as the decoder and the main window pass it on.
    void Event(const VisitorEvent& event) {
        m_visitors.AddOrUpdate(event);
        m_list.AddOrUpdateVisitor(event);
    }
    void Visitor(const QString& vid, int state, int servingUid = 0) {
        VisitorEvent event = test::MakeVisitorEvent(vid, state);
        event.ownUid = kOwnUid;
        event.servingUid = servingUid;
        Event(event);
    }
    QString Cell(const QString& vid, int column) const {
        return m_list.List()->GetItemText(m_list.FindVisitorRow(vid), column);
    }
    QPoint ActionPoint(const QString& vid, bool leftHalf) const {
        const QRect cell =
            m_list.List()->visualRect(m_list.List()->model()->index(m_list.FindVisitorRow(vid), 8));
        return leftHalf ? QPoint(cell.x() + 3, cell.center().y())
                        : QPoint(cell.x() + cell.width() - 3, cell.center().y());
    }
    QPoint CellPoint(const QString& vid, int column) const {
        return m_list.List()
            ->visualRect(m_list.List()->model()->index(m_list.FindVisitorRow(vid), column))
            .center();
    }
    // The send notices of one queue pass.
    std::vector<stResendNotice> Pass(quint32 tick) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_notices.clear();
        }
        m_resend.CheckPending(tick);
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    void RightClick(const QString& vid) {
        m_list.OnRClickList(CellPoint(vid, 1), QPoint(0, 0));
        m_list.PopupMenu()->hide();
    }
    std::vector<bool> MenuEnabled() const {
        std::vector<bool> enabled;
        for (int command :
             {CDlgOnLineUser::kInviteVisitor, CDlgOnLineUser::kActiveChat, CDlgOnLineUser::kEndChat,
              CDlgOnLineUser::kRemarkVisitor, CDlgOnLineUser::kRefreshVisitor, CDlgOnLineUser::kBlockVisitor,
              CDlgOnLineUser::kShowBlackList})
            enabled.push_back(m_list.MenuAction(command)->isEnabled());
        return enabled;
    }

    ManualClock m_clock;
    test::ClockScope m_clockScope{m_clock};
    CVisitorTable m_visitors{{}, &m_clock};
    CResendQueue m_resend{{}, &m_clock};
    CChatHistoryStore m_history;
    CTrackList m_tracks;
    CBlacklist m_blacklist;
    QTemporaryDir m_storeDir;
    HaccessCtr m_store;
    NoteRecorder m_notes;
    CDlgOnLineUser m_list{
        {&m_visitors, &m_resend, &m_history, &m_tracks, &m_store, &m_blacklist, nullptr, &m_notes}};
    MessageBoxRecorder m_boxes;
    std::mutex m_mutex;
    std::vector<stResendNotice> m_notices;
};

TEST_F(OnlineListTest, ColumnsAndRowsFromEvents) {
    const QStringList titles{"访客ID/备注", "当前状态",     "进入时间", "连接客服", "来访次数",
                             "地址区域",    "正在浏览网站", "网络来源", "操作"};
    const int widths[] = {100, 100, 100, 100, 60, 90, 100, 200, 120};
    ASSERT_EQ(m_list.List()->columnCount(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m_list.List()->horizontalHeaderItem(i)->text(), titles[i]);
        EXPECT_EQ(m_list.List()->columnWidth(i), widths[i]);
    }
    EXPECT_EQ(m_list.List()->geometry(), QRect(0, 0, 998, 300));

    // Visitor "0" is never listed.
    m_list.AddVisitor(test::MakeVisitorEvent("0", 0));
    EXPECT_EQ(m_list.List()->rowCount(), 0);
    EXPECT_EQ(m_list.IsVisitorListed("0"), 0);

    VisitorEvent event = test::MakeVisitorEvent("1001", 3, "0x0000", "老王");
    event.servingName = QStringLiteral("客服甲");
    event.count = 12;
    EXPECT_FALSE(m_list.AddOrUpdateVisitor(event));
    const QStringList row{"1001/(老王)", "正在对话", "09:05:00", "客服甲",
                          "12",          "上海市",   "首页",     "http://shop.example/1001",
                          kEnabled};
    for (int column = 0; column < 9; ++column)
        EXPECT_EQ(Cell("1001", column), row[column]) << column;

    // Ids that begin alike are different visitors.
    m_list.AddOrUpdateVisitor(test::MakeVisitorEvent("100", 0));
    m_list.AddOrUpdateVisitor(test::MakeVisitorEvent("10011", 0));
    EXPECT_EQ(m_list.FindVisitorRow("1001"), 0);
    EXPECT_EQ(m_list.FindVisitorRow("100"), 1);
    EXPECT_EQ(m_list.FindVisitorRow("10011"), 2);
    EXPECT_EQ(m_list.FindVisitorRow("10"), -1);

    // A second event of a listed visitor updates its row instead of adding one.
    VisitorEvent again = test::MakeVisitorEvent("1001", 4, "0x0001");
    again.title = QStringLiteral("新页面");
    EXPECT_TRUE(m_list.AddOrUpdateVisitor(again));
    EXPECT_EQ(m_list.List()->rowCount(), 3);
    EXPECT_EQ(Cell("1001", 1), "对话结束");
    EXPECT_EQ(Cell("1001", 3), "");
    EXPECT_EQ(Cell("1001", 6), "首页"); // a state event leaves the page alone ...
    again.code = QStringLiteral("0x0000");
    m_list.UpdateVisitor(again);
    EXPECT_EQ(Cell("1001", 6), "新页面"); // ... a visitor-information event does not
    VisitorEvent page = test::MakeVisitorEvent("1001", 4, "0x0003");
    page.title = QStringLiteral("结算");
    page.url = QStringLiteral("http://shop.example/pay");
    m_list.UpdateVisitorPage(page);
    EXPECT_EQ(Cell("1001", 6), "结算");
    EXPECT_EQ(Cell("1001", 7), "http://shop.example/pay");

    // The note in column 0, found by the bare id, and back.
    m_list.SetVisitorNote("100", "张三");
    EXPECT_EQ(Cell("100", 0), "100/(张三)");
    m_list.SetVisitorNote("100", "");
    EXPECT_EQ(Cell("100", 0), "100");
    m_list.SetVisitorCell("999", 1, "x");
    EXPECT_EQ(m_list.List()->rowCount(), 3);
}

TEST_F(OnlineListTest, StateTable) {
    const struct {
        int state;
        QString text;
        QString action; // "" leaves the action cell as it was
    } states[] = {
        {0, "当前在线", kEnabled},
        {1, "正在邀请", kDisabled},
        {2, "拒绝邀请", kEnabled},
        {3, "正在对话", kDisabled},
        {4, "对话结束", kEnabled},
        {5, "当前离线", kDisabled},
        {6, "主动对话", kDisabled},
        {12, "正在邀请", kDisabled},
        {100, "主动对话", kDisabled},
        {110, "连接失败", kEnabled},
        {7, "", ""},
        {-1, "", ""},
    };
    m_list.AddVisitor(test::MakeVisitorEvent("1001", 0));
    for (const auto& s : states) {
        m_list.SetVisitorCell("1001", 8, "before");
        EXPECT_EQ(m_list.GetStateText("1001", s.state), s.text) << s.state;
        EXPECT_EQ(Cell("1001", 8), s.action.isEmpty() ? QStringLiteral("before") : s.action) << s.state;
        m_list.UpdateVisitor(test::MakeVisitorEvent("1001", s.state));
        EXPECT_EQ(Cell("1001", 1), s.text) << s.state;
    }
    // A new row starts with the actions available whatever its state.
    for (int state : {1, 3, 5, 6, 100}) {
        const QString vid = QString::number(5000 + state);
        m_list.AddVisitor(test::MakeVisitorEvent(vid, state));
        EXPECT_EQ(Cell(vid, 8), kEnabled) << state;
    }
}

TEST_F(OnlineListTest, ActionHalvesQueueInviteAndActiveChat) {
    Visitor("1001", 0);
    Visitor("2002", 2);
    m_list.OnListClick(ActionPoint("1001", true));
    m_list.OnListClick(ActionPoint("2002", false));
    EXPECT_TRUE(m_boxes.Shown().empty());
    for (const QString vid : {"1001", "2002"}) {
        EXPECT_EQ(Cell(vid, 1), kConnecting);
        EXPECT_EQ(Cell(vid, 8), kDisabled);
    }
    // A click on the now unavailable cell queues nothing more.
    m_list.OnListClick(ActionPoint("1001", true));
    EXPECT_EQ(m_resend.PendingCount(), 2);

    const std::vector<stResendNotice> sent = Pass(1000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, "0x0001");
    EXPECT_EQ(sent[0].type, 2);
    EXPECT_EQ(sent[0].vid, "1001");
    EXPECT_EQ(sent[1].type, 3);
    EXPECT_EQ(sent[1].vid, "2002");
    EXPECT_EQ(sent[0].sid.size(), 36);
    EXPECT_NE(sent[0].sid, sent[1].sid);
    EXPECT_TRUE(sent[0].text.isEmpty());

    // The same through a real mouse click on the list's viewport, and the end command of the menu.
    Visitor("3003", 4);
    test::Click(m_list.List()->viewport(), ActionPoint("3003", false));
    Visitor("4004", 3, kOwnUid);
    RightClick("4004");
    m_list.MenuAction(CDlgOnLineUser::kEndChat)->trigger();
    m_list.OnRefreshVisitor(); // refresh: no state test, no marks
    const std::vector<stResendNotice> more = Pass(1500);
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(std::make_pair(more[0].type, more[0].vid), std::make_pair(3, QString("3003")));
    EXPECT_EQ(std::make_pair(more[1].type, more[1].vid), std::make_pair(5, QString("4004")));
    EXPECT_EQ(std::make_pair(more[2].type, more[2].vid), std::make_pair(6, QString("4004")));
    EXPECT_EQ(Cell("4004", 1), kConnecting);
}

TEST_F(OnlineListTest, RefusedActionLeavesTheRowAsItWas) {
    Visitor("1001", 0);
    Visitor("3003", 3); // a new row in conversation still shows the available actions
    Visitor("4004", 3, kOwnUid + 1);
    auto unchanged = [&](const QString& vid, const QString& state) {
        EXPECT_EQ(Cell(vid, 1), state) << vid.toStdString();
        EXPECT_EQ(Cell(vid, 8), kEnabled) << vid.toStdString();
    };

    // Wrong state: the click and the menu commands do nothing.
    m_list.OnListClick(ActionPoint("3003", true));
    m_list.OnListClick(ActionPoint("3003", false));
    RightClick("3003");
    m_list.OnInviteVisitor();
    m_list.OnActiveChat();
    RightClick("1001");
    m_list.OnEndChat();
    unchanged("3003", "正在对话");
    unchanged("1001", "当前在线");
    EXPECT_TRUE(m_boxes.Shown().empty());

    // Off line: the refusal, and still no mark and no request.
    Session().online.store(0);
    m_list.OnListClick(ActionPoint("1001", true));
    RightClick("1001");
    m_list.OnInviteVisitor();
    m_list.OnActiveChat();
    m_list.OnEndChat();
    m_list.OnRefreshVisitor();
    m_list.OnRemarkVisitor();
    unchanged("1001", "当前在线");
    ASSERT_EQ(m_boxes.Shown().size(), 6u);
    for (const ShownMessageBox& box : m_boxes.Shown()) {
        EXPECT_EQ(box.text, kOffline);
        EXPECT_EQ(box.style, MbOk);
    }
    // A click on an unavailable action while off line says nothing: the state test comes first.
    m_boxes.Clear();
    m_list.OnListClick(ActionPoint("3003", true));
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(m_resend.PendingCount(), 0);
}

TEST_F(OnlineListTest, GivenUpRequestMakesTheActionAvailableAgain) {
    // What the main window does with the queue's notices: send, or report a give-up to the list.
    m_resend.SetCallback([this](const stResendNotice& notice) {
        if (notice.code == "0x0002")
            m_list.PostRequestFailed(notice.vid, QStringLiteral("邀请失败"));
    });
    Visitor("1001", 0);
    m_list.OnListClick(ActionPoint("1001", true));
    ASSERT_EQ(Cell("1001", 1), kConnecting);
    m_resend.CheckPending(1000); // sent
    m_resend.CheckPending(5000); // sent again
    m_resend.CheckPending(6000); // given up
    ASSERT_TRUE(test::WaitUntil([&] { return Cell("1001", 1) == "邀请失败"; }));
    EXPECT_EQ(Cell("1001", 8), kEnabled);
    // The next event sets the state text again.
    Visitor("1001", 0);
    EXPECT_EQ(Cell("1001", 1), "当前在线");
}

TEST_F(OnlineListTest, MenuGreyingByStateAndServingAgent) {
    const struct {
        int state;
        int servingUid;
        bool invite, active, end;
    } cases[] = {
        {0, 0, true, true, false},        {2, 0, true, true, false},
        {4, 0, true, true, false},        {110, 0, true, true, false},
        {7, 0, true, true, false},        {1, 0, false, false, false},
        {5, 0, false, false, false},      {12, 0, false, false, false},
        {3, kOwnUid, false, false, true}, {3, kOwnUid + 1, false, false, false},
        {6, kOwnUid, false, false, true}, {100, 9, false, false, false},
    };
    for (const auto& c : cases) {
        const QString vid = QStringLiteral("%1-%2").arg(c.state).arg(c.servingUid);
        Visitor(vid, c.state, c.servingUid);
        RightClick(vid);
        EXPECT_EQ(m_list.RememberedVid(), vid);
        EXPECT_EQ(MenuEnabled(), (std::vector<bool>{c.invite, c.active, c.end, true, true, true, true}))
            << c.state << " " << c.servingUid;
    }
    // A pending row greys five items; another row afterwards offers note and refresh again.
    Visitor("1001", 0);
    m_list.OnListClick(ActionPoint("1001", true));
    RightClick("1001");
    EXPECT_EQ(MenuEnabled(), (std::vector<bool>{false, false, false, false, false, true, true}));
    Visitor("2002", 1);
    RightClick("2002");
    EXPECT_EQ(MenuEnabled(), (std::vector<bool>{false, false, false, true, true, true, true}));
    // A row the visitor table no longer knows offers none of the three.
    m_visitors.Remove("2002");
    m_list.OnRClickList(CellPoint("2002", 1), QPoint(0, 0));
    EXPECT_TRUE(m_list.PopupMenu()->isVisible());
    m_list.PopupMenu()->hide();
    EXPECT_EQ(MenuEnabled(), (std::vector<bool>{false, false, false, true, true, true, true}));
    // Texts and order of the menu.
    QStringList texts;
    for (QAction* action : m_list.PopupMenu()->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"邀请访客", "主动对话", "结束对话", "备注访客", "刷新访客", "屏蔽访客",
                                  "查看屏蔽列表"}));
}

TEST_F(OnlineListTest, BlockAndBlacklist) {
    Visitor("1001", 0);
    Visitor("2002", 0);
    RightClick("1001");
    m_boxes.QueueAnswer(IdNo);
    m_list.MenuAction(CDlgOnLineUser::kBlockVisitor)->trigger();
    EXPECT_EQ(m_blacklist.Count(), 0);

    m_boxes.QueueAnswer(IdYes);
    m_boxes.QueueAnswer(IdYes);
    m_list.OnBlockVisitor();
    m_clock.Advance(5min);
    m_list.OnBlockVisitor(); // asked again, added once, silently
    ASSERT_EQ(m_boxes.Shown().size(), 3u);
    for (const ShownMessageBox& box : m_boxes.Shown()) {
        EXPECT_EQ(box.text, "您是否要屏蔽此访客？");
        EXPECT_EQ(box.caption, "提示");
        EXPECT_EQ(box.style, MbYesNo);
    }
    ASSERT_EQ(m_blacklist.Count(), 1);
    EXPECT_EQ(m_blacklist.BlockTime("1001"), "2013-05-07 09:05");
    // The row stays, nothing goes to the server; blocking works off line too.
    EXPECT_EQ(m_list.FindVisitorRow("1001"), 0);
    EXPECT_EQ(m_resend.PendingCount(), 0);
    Session().online.store(0);
    RightClick("2002");
    m_boxes.QueueAnswer(IdYes);
    m_list.OnBlockVisitor();
    EXPECT_EQ(m_blacklist.IsBlackListed("2002"), 1);

    // Each command opens another list of the blocked visitors, a window of its own.
    QPointer<CBlackNameManagerDlg> first = m_list.OnShowBlackList();
    QPointer<CBlackNameManagerDlg> second = m_list.OnShowBlackList();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->List()->count(), 2);
    first->reject();
    second->reject();
    EXPECT_TRUE(test::WaitUntil([&] { return first.isNull() && second.isNull(); }));
}

TEST_F(OnlineListTest, LinkCellsOpenOnlyExactHttpAddresses) {
    UrlOpenRecorder urls;
    VisitorEvent event = test::MakeVisitorEvent("1001", 0);
    event.title = QStringLiteral("http://shop.example/title");
    event.url = QStringLiteral("http://shop.example/a?b=1");
    Event(event);
    VisitorEvent other = test::MakeVisitorEvent("2002", 0);
    other.title = QStringLiteral("HTTP://shop.example/upper");
    other.url = QStringLiteral("https://shop.example/secure");
    Event(other);
    VisitorEvent odd = test::MakeVisitorEvent("3003", 0);
    odd.url = QStringLiteral("file:///etc/passwd");
    odd.title = QStringLiteral("javascript:alert(1)");
    Event(odd);

    for (const QString vid : {"1001", "2002", "3003"})
        for (int column : {6, 7})
            m_list.OnListClick(CellPoint(vid, column));
    EXPECT_EQ(urls.Opened(),
              (std::vector<QString>{"http://shop.example/title", "http://shop.example/a?b=1"}));
    EXPECT_EQ(m_list.RememberedVid(), "3003");
    EXPECT_EQ(m_resend.PendingCount(), 0);
}

TEST_F(OnlineListTest, NoteEditorForTheRememberedVisitor) {
    stVisitorInfo stored;
    stored.vid = QStringLiteral("2002");
    stored.name = QStringLiteral("老王");
    stored.email = QStringLiteral("wang@example.com");
    ASSERT_EQ(m_store.InsertVisitor(stored), 1);
    Visitor("1001", 0);
    Visitor("2002", 0);
    // Before any right click the note command has no visitor.
    EXPECT_EQ(m_list.OnRemarkVisitor(), nullptr);

    RightClick("2002");
    EXPECT_EQ(m_list.RememberedRow(), 1);
    // The row above goes away before the command is chosen: the editor is still for 2002.
    m_list.RemoveVisitor({"0x0002", "1001", 5});
    QPointer<CDlgTemplate> editor = m_list.OnRemarkVisitor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parent(), &m_list);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->NameEdit()->text(), "老王");
    // Saving tells the main window and rewrites the row's first column.
    editor->NameEdit()->setText(QStringLiteral("王先生"));
    editor->OnBtnOk();
    EXPECT_EQ(m_notes.noted, (std::vector<std::pair<QString, QString>>{{"2002", "王先生"}}));
    EXPECT_EQ(Cell("2002", 0), "2002/(王先生)");
    EXPECT_EQ(m_store.GetVisitorName("2002"), "王先生");
    EXPECT_TRUE(test::WaitUntil([&] { return editor.isNull(); }));

    // Off line the command refuses; a double click opens the editor anyway, a blank one for a visitor
    // the store does not know. A double click as the mouse makes it: the first click is a click.
    Session().online.store(0);
    EXPECT_EQ(m_list.OnRemarkVisitor(), nullptr);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, kOffline);
    Visitor("3003", 0);
    QWidget* viewport = m_list.List()->viewport();
    const QPoint at = CellPoint("3003", 2);
    test::Click(viewport, at);
    test::SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_list.RememberedVid(), "3003");
    const QList<CDlgTemplate*> editors = m_list.findChildren<CDlgTemplate*>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_TRUE(editors[0]->NameEdit()->text().isEmpty());
    QPointer<CDlgTemplate> blank = editors[0];
    blank->close();
    EXPECT_TRUE(test::WaitUntil([&] { return blank.isNull(); }));
}

TEST_F(OnlineListTest, RemovalCascadesOnlyForLeftVisitorsWithARow) {
    for (const QString vid : {"1001", "2002"}) {
        Visitor(vid, 0);
        m_history.AddLine({"2013-5-7", "09:05:00", vid, "", "", "你好", 1});
        m_tracks.AddTrack({"2013-5-7", "09:05:00", vid, "首页", "http://shop.example/", 0});
    }
    m_visitors.AddOrUpdate(test::MakeVisitorEvent("3003", 0)); // known to the table, not listed

    // Another state, or no row: nothing is removed anywhere.
    m_list.RemoveVisitor({"0x0002", "1001", 4});
    m_list.RemoveVisitor({"0x0002", "3003", 5});
    EXPECT_EQ(m_list.List()->rowCount(), 2);
    EXPECT_EQ(m_visitors.Count(), 3);
    EXPECT_EQ(m_history.Count(), 2);
    EXPECT_EQ(m_tracks.Count(), 2);

    m_list.PostRemoveVisitor({"0x0002", "1001", 5});
    ASSERT_TRUE(test::WaitUntil([&] { return m_list.IsVisitorListed("1001") == 0; }));
    EXPECT_EQ(m_list.FindVisitorRow("2002"), 0);
    EXPECT_EQ(m_visitors.Exists("1001"), 0);
    EXPECT_EQ(m_visitors.Count(), 2);
    EXPECT_EQ(m_history.Count(), 1);
    EXPECT_EQ(m_tracks.Count(), 1);
    EXPECT_EQ(m_tracks.Snapshot()[0].vid, "2002");
}

// Several notices at once give what they give one at a time: rows apart and side by side go, a second
// notice for a visitor and a notice of another state remove nothing, and the rest keep their order.
TEST_F(OnlineListTest, RemovingManyAtOnceMatchesOneAtATime) {
    const QString ids[] = {"1001", "2002", "3003", "4004", "5005", "6006"};
    for (const QString& vid : ids) {
        Visitor(vid, 0);
        m_history.AddLine({"2013-5-7", "09:05:00", vid, "", "", "你好", 1});
        m_tracks.AddTrack({"2013-5-7", "09:05:00", vid, "首页", "http://shop.example/", 0});
    }
    m_list.RemoveVisitors({{"0x0002", "2002", 5},
                           {"0x0002", "1001", 4},
                           {"0x0002", "5005", 5},
                           {"0x0002", "4004", 5},
                           {"0x0002", "2002", 5},
                           {"0x0002", "9999", 5}});
    std::vector<QString> rows;
    for (int row = 0; row < m_list.List()->rowCount(); ++row)
        rows.push_back(m_list.List()->GetItemText(row, 0));
    EXPECT_EQ(rows, (std::vector<QString>{"1001", "3003", "6006"}));
    for (const QString& vid : ids) {
        const bool kept = std::find(rows.begin(), rows.end(), vid) != rows.end();
        EXPECT_EQ(m_visitors.Exists(vid), kept ? 1 : 0) << qPrintable(vid);
        EXPECT_EQ(m_history.RemoveForVisitor(vid), kept ? 1 : 0) << qPrintable(vid);
        EXPECT_EQ(m_tracks.RemoveForVisitor(vid), kept ? 1 : 0) << qPrintable(vid);
    }
}

} // namespace

// The row look-up by key against a walk over the rows, through everything that changes the list:
// arrivals, notes (by the list and by the note editor writing the cell), rows sorted, a row inserted
// in the middle, removals, and visitors gone and back. Ids are exact: "100" never finds "1001" or
// "100/(...)"'s neighbours, 13 digits stay whole, and a row may be found by a second row's id only
// once the first is gone.
TEST_F(OnlineListTest, KeyedRowLookUpMatchesAWalkOverTheRows) {
    const QString ids[] = {"100", "1001", "10", "0100", "1371234567890", "1371234567891", "a7", "A7", ""};
    CListCtrlEdit* list = m_list.List();
    const auto walk = [&](const QString& vid) {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->GetItemText(row, 0).section(u'/', 0, 0) == vid)
                return row;
        return -1;
    };
    quint32 seed = 11;
    for (int step = 0; step < 400; ++step) {
        seed = seed * 1103515245u + 12345u;
        const QString& vid = ids[(seed >> 8) % std::size(ids)];
        const int row = list->rowCount() > 0 ? static_cast<int>((seed >> 12) % list->rowCount()) : 0;
        switch ((seed >> 20) % 9) {
        case 0:
        case 1:
            Visitor(vid, static_cast<int>((seed >> 16) % 6));
            break;
        case 2:
            m_list.AddVisitor(test::MakeVisitorEvent(vid, 0)); // a second row for the same id
            break;
        case 3:
            m_list.SetVisitorNote(vid, (seed & 1) ? QStringLiteral("王先生") : QString());
            break;
        case 4: // the note editor rewrites column 0 of a row itself, here with another id
            list->SetItemText(row, 0, vid + QStringLiteral("/(张)"));
            break;
        case 5:
            list->sortItems((seed >> 4) % 3, (seed & 2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            break;
        case 6:
            list->insertRow(row);
            list->SetItemText(row, 0, vid);
            break;
        case 7:
            m_list.RemoveVisitor({"0x0002", vid, VISITOR_LEFT});
            break;
        default: // several at once, side by side or apart, one of them maybe twice
            m_list.RemoveVisitors({{"0x0002", vid, VISITOR_LEFT},
                                   {"0x0002", ids[(seed >> 3) % std::size(ids)], VISITOR_LEFT},
                                   {"0x0002", ids[(seed >> 5) % std::size(ids)], VISITOR_LEFT}});
            break;
        }
        for (const QString& id : ids) {
            ASSERT_EQ(m_list.FindVisitorRow(id), walk(id)) << step << " " << id.toStdString();
            ASSERT_EQ(m_list.IsVisitorListed(id), walk(id) >= 0 ? 1 : 0);
        }
    }
}
