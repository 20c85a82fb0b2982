#include "PageFixture.h"

#include "windows/ChatPieces.h"

#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// One stored line of each kind as the store delivers it to a conversation page.
VisitorRecord Row(int kind, const QString& name = QStringLiteral("小张")) {
    VisitorRecord row;
    row.vid = QStringLiteral("1001");
    row.name = name;
    row.theDate = QStringLiteral("2013-5-7");
    row.theTime = QStringLiteral("09:05:00");
    row.theText = QStringLiteral("你好[face:3]");
    row.theType = kind;
    return row;
}

ViewText Expected(const ChatPieces& pieces) {
    ViewText out;
    for (const ChatPiece& p : pieces) {
        for (QChar c : p.text) {
            if (c == u'\r') {
                out.text += u'\n';
                continue;
            }
            out.text += c;
            out.colors.push_back(p.colorRef);
        }
    }
    return out;
}

constexpr uint32_t kOrange = 0x000085F9;
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kGreen = 0x00408000;
constexpr uint32_t kBlack = 0x00000000;

// The formats of the conversation views, one row per view and kind. The views differ on purpose:
// the profile page puts the header in brackets and names the visitor by the form's name, the records
// page names the visitor by its list label and shows system text in orange.
// The record viewer's formats belong in this table as well, once it is on this branch.
struct Case {
    const char* view;
    int kind;
    VisitorRecord row;
    ChatPieces expected;
};

class ChatLineFormats : public ::testing::Test {
protected:
    void SetUp() override {
        data.AddVisitor(QStringLiteral("1001"), QStringLiteral("表单名"));
        data.router.visitor = &visitor;
        data.router.records = &records;
        data.store.LoadVisitorNames();
        // The form's name and the records page's label come from choosing the visitor.
        ASSERT_EQ(visitor.VisitorList()->NotifyGroup(0, WM_GROUP_CLICK), 1);
        tgListCtrlNode node;
        node.vid = QStringLiteral("1001");
        node.note = QStringLiteral("列表名");
        records.SetListNode(node);
        records.RefreshList();
        records.OnClickList(0);
        QTest::qWait(10); // the last-page request of the profile page
    }

    SignedInSession session;
    TestStore data;
    CDlgVisitor visitor{&data.store, nullptr};
    CDlgRecordEx records{&data.store};
};

TEST_F(ChatLineFormats, EachViewFormatsEachKindInItsColours) {
    const QString text = QStringLiteral("你好[face:3]");
    const Case cases[] = {
        {"profile",
         0,
         Row(0),
         {{"(系统消息  小张 2013-5-7 09:05:00)", kOrange}, {" ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"profile",
         0,
         Row(0, QString()),
         {{"(系统消息  1001 2013-5-7 09:05:00)", kOrange}, {" ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"profile",
         1,
         Row(1),
         {{"(访客表单名  2013-5-7 09:05:00)", kBlue}, {"\r  ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"profile",
         2,
         Row(2),
         {{"(客服 小王  2013-5-7 09:05:00)", kGreen}, {"\r  ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"profile", 5, Row(5), {}},
        {"records",
         0,
         Row(0),
         {{"(系统消息  1001 2013-5-7 09:05:00)", kOrange}, {" ", kOrange}, {text, kOrange}, {"\r", kOrange}}},
        {"records",
         1,
         Row(1),
         {{"访客[列表名]  (2013-5-7 09:05:00)", kBlue}, {"\r  ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"records",
         2,
         Row(2),
         {{"客服[小王]  (2013-5-7 09:05:00)", kGreen}, {"\r  ", kOrange}, {text, kBlack}, {"\r", kOrange}}},
        {"records", -1, Row(-1), {}},
    };
    for (const Case& c : cases) {
        const bool profile = QLatin1String(c.view) == QLatin1String("profile");
        CZkrRichEdit* view = profile ? visitor.ChatView() : records.ChatView();
        view->clear();
        if (profile)
            visitor.OnChatRow(c.row);
        else
            records.OnChatRow(c.row);
        const ViewText shown = ReadView(*view);
        const ViewText expected = Expected(c.expected);
        EXPECT_EQ(shown.text, expected.text) << c.view << " " << c.kind;
        EXPECT_EQ(shown.colors, expected.colors) << c.view << " " << c.kind;
    }
}

} // namespace
