/*
 * Tests the conversation records page, CDlgRecordEx, against a test store. It covers which
 * visitors are listed and in what order, paging of a visitor's lines, deletion with confirmation,
 * refusal and clearing of the selection, layout at a given size, and export to a file. The fixture
 * builds the session, the store, the page on that store and a message box recorder in that order.
 * SetUp routes the store's results to the page, and ShowPage repeats the main window's load,
 * refresh and first-visitor selection.
 */
#include "PageFixture.h"

#include "app/VisitorEvent.h"
#include "controls/FileChooser.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/PagingDialog.h"
#include "controls/SkinButton.h"

#include <QHeaderView>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

class RecordPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the store's loaded rows and lines would not reach the page.
        data.router.records = &page;
        page.resize(900, 600);
    }

    // The main window's steps when the page is chosen.
    void ShowPage() {
        data.store.LoadVisitorList();
        page.RefreshList();
        page.SelectFirstVisitor();
    }
    QStringList Rows() const {
        QStringList rows;
        for (int r = 0; r < page.List()->rowCount(); ++r)
            rows << page.List()->GetItemText(r, 0);
        return rows;
    }
    QStringList TextLines() const {
        QStringList texts;
        for (const QString& line : ViewLines(*page.ChatView()))
            if (line.startsWith(QStringLiteral("  ")))
                texts << line.mid(2);
        return texts;
    }

    SignedInSession session;
    TestStore data;
    // Declared after data so the store exists when the page is built and is destroyed after it.
    CDlgRecordEx page{&data.store};
    // Records every message box shown and answers it, with answers that tests queue.
    MessageBoxRecorder boxes;
};

TEST_F(RecordPageTest, VisitorsAreListedInDescendingOrdinalOrderOfTheirIds) {
    for (const char* vid : {"100", "20", "3"}) {
        data.AddVisitor(QString::fromLatin1(vid), QStringLiteral("客") + QString::fromLatin1(vid));
        data.AddLines(QString::fromLatin1(vid), 1);
    }
    data.AddVisitor(QStringLiteral("1234"), QString());
    data.AddLines(QStringLiteral("1234"), 2);
    data.AddVisitor(QStringLiteral("555"), QStringLiteral("无记录")); // no lines: not listed
    ShowPage();

    // Ids compare as text, largest first: "3" > "20" > "1234" > "100". A visitor with an empty
    // name shows its id in the brackets, and 555 with no lines is left out.
    EXPECT_EQ(Rows(), (QStringList{"3(客3)", "20(客20)", "1234(1234)", "100(客100)"}));
    EXPECT_EQ(page.List()->GetItemText(2, 1), "2013-05-07 09:00:00");
    EXPECT_EQ(page.List()->GetItemText(2, 2), "2");
    const QStringList titles{"访客ID(备注)", "最后对话时间", "信息条数"};
    const int widths[] = {200, 300, 400};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(page.List()->horizontalHeaderItem(c)->text(), titles[c]);
        EXPECT_EQ(page.List()->columnWidth(c), widths[c]);
    }
    // The first listed visitor is shown; a second visit of the page keeps it, and so does a click
    // below the rows.
    EXPECT_EQ(page.CurrentVisitorId(), "3");
    page.OnClickList(2);
    EXPECT_EQ(page.CurrentVisitorId(), "1234");
    EXPECT_EQ(page.VisitorLabel(), "1234");
    ShowPage();
    // A click below the rows, reported as -1, leaves the shown visitor unchanged.
    page.OnClickList(-1);
    EXPECT_EQ(page.CurrentVisitorId(), "1234");
    ASSERT_EQ(ViewLines(*page.ChatView()).size(), 4);
    EXPECT_EQ(ViewLines(*page.ChatView())[0], "访客[1234]  (2013-5-7 09:05:00)");
}

// With 15 lines per page, 15 lines fill one page and the 16th starts a second, which is the one
// shown first.
TEST_F(RecordPageTest, SixteenLinesGiveTwoPagesAndEndOnTheSecond) {
    data.AddVisitor(QStringLiteral("7"), QStringLiteral("老客"));
    data.AddLines(QStringLiteral("7"), 16);
    data.AddVisitor(QStringLiteral("8"), QStringLiteral("新客"));
    data.AddLines(QStringLiteral("8"), 15);
    // "8" comes before "7" because ids compare as text, largest first.
    ShowPage(); // "8" is listed first
    EXPECT_EQ(page.CurrentVisitorId(), "8");
    EXPECT_EQ(page.PagerBar()->PageCount(), 1);
    EXPECT_EQ(TextLines().size(), 15);

    page.OnClickList(1);
    EXPECT_EQ(page.PagerBar()->PageCount(), 2);
    EXPECT_TRUE(WaitUntil([&] { return TextLines() == QStringList{"line 16"}; }))
        << TextLines().join(",").toStdString();
    EXPECT_EQ(page.PagerBar()->CurrentPage(), 2);
    page.PagerBar()->OnBtnPrev();
    EXPECT_TRUE(WaitUntil([&] { return TextLines().size() == 15; }));
    EXPECT_EQ(TextLines().front(), "line 1");
}

TEST_F(RecordPageTest, DeleteAfterANoteChangeRemovesTheRightRowAndOnlyChatRows) {
    for (const char* vid : {"10", "20", "30"}) {
        data.AddVisitor(QString::fromLatin1(vid), QStringLiteral("旧名"));
        data.AddLines(QString::fromLatin1(vid), 2);
    }
    stTrackInfo track;
    track.vid = QStringLiteral("20");
    track.url = QStringLiteral("https://example.com/");
    data.store.InsertTrack(track);
    ShowPage();
    ASSERT_EQ(Rows(), (QStringList{"30(旧名)", "20(旧名)", "10(旧名)"}));

    // The note changes after the list was built; the nodes learn it, the rows do not.
    data.store.UpdateVisitorName(QStringLiteral("20"), QStringLiteral("新名"), 1);
    data.store.LoadVisitorList();
    page.OnClickList(1);
    ASSERT_EQ(page.CurrentVisitorId(), "20");

    // Cancel leaves all three rows; the second delete gets the recorder's default answer and goes
    // ahead.
    boxes.QueueAnswer(IdCancel);
    page.OnBtnDelete();
    EXPECT_EQ(Rows().size(), 3);
    page.OnBtnDelete();
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, "你确定要删除访客[新名]的对话记录吗？");
    EXPECT_EQ(boxes.Shown()[1].caption, "Velmora提示");
    // Only the low four bits, the button set, are compared.
    EXPECT_EQ(boxes.Shown()[1].style & 0x0F, MbOkCancel);

    EXPECT_EQ(Rows(), (QStringList{"30(旧名)", "10(旧名)"}));
    EXPECT_EQ(page.Nodes().count(QStringLiteral("20")), 0u);
    EXPECT_TRUE(page.CurrentVisitorId().isEmpty());
    EXPECT_TRUE(ViewLines(*page.ChatView()).isEmpty());
    EXPECT_EQ(data.store.CountChatLines(QStringLiteral("20")), 0);
    EXPECT_EQ(data.store.CountChatLines(QStringLiteral("10")), 2);
    // Only chat rows are removed: the visitor record and its track stay in the store.
    EXPECT_TRUE(data.store.VisitorExists(QStringLiteral("20")));
    RowCollector tracks;
    // Attach takes over the store's callback, so the router is set back afterwards for the page to
    // get later results.
    tracks.Attach(data.store);
    data.store.LoadTrack(QStringLiteral("20"));
    EXPECT_EQ(tracks.rows.size(), 1u);
    data.store.SetCallback(&PageRouter::Proc, &data.router);

    // Neither the refresh nor a later visit lists the visitor again.
    page.OnBtnRefresh();
    EXPECT_EQ(Rows(), (QStringList{"30(旧名)", "10(旧名)"}));
    ShowPage();
    EXPECT_EQ(Rows(), (QStringList{"30(旧名)", "10(旧名)"}));
    // With 20 gone, the first row is now 30 and becomes the shown visitor.
    EXPECT_EQ(page.CurrentVisitorId(), "30");
}

// A delete the store refuses (a full disk) is said, and the conversation stays listed and shown.
TEST_F(RecordPageTest, ARefusedDeleteKeepsTheConversation) {
    data.AddVisitor(QStringLiteral("20"), QStringLiteral("老客"));
    data.AddLines(QStringLiteral("20"), 2);
    ShowPage();
    // This SQLite trigger aborts every delete on chat, so the store refuses the delete that the
    // confirmation allows.
    ASSERT_EQ(data.store.Execute(
                  "CREATE TRIGGER refuse BEFORE DELETE ON chat BEGIN SELECT RAISE(ABORT, 'full'); END"),
              1);
    page.OnBtnDelete();
    // Two boxes: the confirmation, then the failure notice.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, "本地记录删除失败，请检查磁盘空间");
    EXPECT_EQ(boxes.Shown()[1].caption, "Velmora提示");
    EXPECT_EQ(Rows(), QStringList{"20(老客)"});
    EXPECT_EQ(page.CurrentVisitorId(), "20");
    EXPECT_EQ(TextLines().size(), 2);
    EXPECT_EQ(data.store.CountChatLines(QStringLiteral("20")), 2);
}

TEST_F(RecordPageTest, AfterADeleteNoRowStaysSelected) {
    for (const char* vid : {"10", "20", "30"}) {
        data.AddVisitor(QString::fromLatin1(vid), QStringLiteral("客"));
        data.AddLines(QString::fromLatin1(vid), 2);
    }
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ShowPage();
    // Three deletes on three rows leave the list empty, with the selection checked after each one.
    for (const int row : {1, 1, 0}) { // the middle row, then the new middle row, then the first
        QWidget* rows = page.List()->viewport();
        const QRect cell = page.List()->visualRect(page.List()->model()->index(row, 0));
        QTest::mouseClick(rows, Qt::LeftButton, {}, cell.center());
        ASSERT_FALSE(page.CurrentVisitorId().isEmpty());
        // isRowSelected with an empty parent index checks the top-level row.
        ASSERT_TRUE(page.List()->selectionModel()->isRowSelected(row, {}));
        page.OnBtnDelete();
        EXPECT_TRUE(page.CurrentVisitorId().isEmpty());
        EXPECT_FALSE(page.List()->selectionModel()->hasSelection()) << row;
        EXPECT_FALSE(page.List()->currentIndex().isValid()) << row;
    }
    EXPECT_EQ(page.List()->rowCount(), 0);
}

TEST_F(RecordPageTest, LayoutSplitsTheHeightInFifths) {
    page.resize(900, 503);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const int d = 201; // 2 * 503 / 5
    const int e = 301; // 3 * 503 / 5
    // For a 503-high page the list runs from 32 to 201, the conversation from 206 down to 206 +
    // 272 = 478, and the pager bar starts at 479 and ends at the bottom, 503.
    EXPECT_EQ(page.List()->geometry(), QRect(0, 32, 900, d - 32));
    EXPECT_EQ(page.ChatView()->geometry(), QRect(0, d + 5, 900, e - 29));
    EXPECT_EQ(page.PagerBar()->geometry(), QRect(700, 479, 165, 24));
    EXPECT_EQ(page.Button(CDlgRecordEx::IdRefresh)->geometry(), QRect(128, 5, 52, 22));
}

TEST_F(RecordPageTest, ExportAndDeleteNeedAVisitor) {
    FileChooserRecorder chooser;
    page.OnBtnExport();
    // With no visitor chosen, both buttons only show a box: boxes 0 and 1 below.
    page.OnBtnDelete();
    data.AddVisitor(QStringLiteral("9"), QStringLiteral("客"));
    data.AddLines(QStringLiteral("9"), 1);
    ShowPage();
    const QString path = data.dir.filePath(QStringLiteral("records.txt"));
    chooser.QueueChoice(path);
    page.OnBtnExport();
    const QString expected = QStringLiteral("访客[9] (2013-5-7 09:05:00) \r\n   line 1\r\n");
    // The file must be a UTF-16 byte order mark followed by the text's UTF-16 code units, with
    // CRLF line ends and the text line indented three spaces.
    QByteArray bytes = FromHex("FF FE");
    bytes.append(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2);
    EXPECT_EQ(ReadAll(path), bytes);

    // Only system lines: nothing to export.
    data.AddVisitor(QStringLiteral("6"), QStringLiteral("系统"));
    // Visitor 6 has only a system line, so its export shows the error box.
    data.store.InsertChatLine(MakeLine(QStringLiteral("6"), QStringLiteral("sys"), CHAT_LINE_SYSTEM));
    ShowPage();
    // Row 1, because "9" sorts before "6".
    page.OnClickList(1);
    ASSERT_EQ(page.CurrentVisitorId(), "6");
    page.OnBtnExport();

    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].text, "sorry, 导出错误");
    EXPECT_EQ(boxes.Shown()[0].text, "请选择一个访客.");
    // The two empty-selection boxes use different captions: the application name for export, the
    // fixed caption for delete.
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    EXPECT_EQ(boxes.Shown()[1].text, "请选中要删除的访客。");
    EXPECT_EQ(boxes.Shown()[1].caption, "Velmora提示");
}

} // namespace
