/*
 * Tests the chat record viewer CDlgCombobox against a real store file. Each test gets a per-agent
 * UserData.mdb in a temporary program folder and fills its chat table through HaccessCtr. It then
 * opens the viewer for one visitor id and checks paging, headings, colours, error boxes and the
 * closing keys, mostly through the plain text of the viewer's rich edit. The fixture resets
 * Session before and after each test and sets agent uid 11 with a nickname, which the viewer shows
 * as the agent heading. MessageBoxRecorder captures every message box, so a test can assert that
 * none or exactly one appeared. OpenStore has to run before AddLine, because the inserts go
 * through the opened store.
 */
#include "windows/DlgCombobox.h"

#include "app/Session.h"
#include "controls/MessageBox.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace velmora;

namespace {

// The agent uid; SetUp hard-codes the matching "Users/11" folder, so the two must change together.
constexpr int kAgent = 11;
// Also written literally into the hand-made table of the failing-statement test.
const QString kVid = QStringLiteral("1234567890123");

struct RecordViewer : ::testing::Test {
    void SetUp() override {
        Session().ResetForTesting();
        Session().uid = kAgent;
        Session().SetText(SessionText::Nickname, QStringLiteral("客服小王"));
        // QFile::copy does not create directories, so the user folder has to exist before
        // OpenStore copies the template into it.
        QDir().mkpath(folder.File(QStringLiteral("Users/11")));
        storePath = folder.File(QStringLiteral("Users/11/UserData.mdb"));
    }
    void TearDown() override { Session().ResetForTesting(); }

    void OpenStore() {
        // Copies the shipped template database; this fails if VELMORA_PROGRAM_DIR is unset or the
        // target already exists, because QFile::copy does not overwrite.
        ASSERT_TRUE(QFile::copy(
            qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb"), storePath));
        // Makes the copy owner-writable so the inserts below can write even if the template file
        // is read-only.
        QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(store.Open(storePath), 1);
    }
    void AddLine(const QString& vid, const QString& text, int kind, const QString& dateTime,
                 const QString& time = QStringLiteral("09:05:00")) {
        // theDate is fixed at '2013-5-7' and theTime defaults to 09:05:00; date_time is the value
        // the paging orders by, newest first. The system heading shows theDate and theTime, as in
        // "(1234567890123 2013-5-7 09:05:11)".
        ASSERT_EQ(store.Execute("INSERT INTO chat (vid, theDate, theTime, name, userName, theText, theType, "
                                "date_time) VALUES (?, '2013-5-7', ?, '', '', ?, ?, ?)",
                                {vid, time, text, kind, dateTime}),
                  1);
    }
    // The viewer as the chat board opens it.
    CDlgCombobox* Open(const QString& vid) {
        // Has no parent, so every test deletes it, unless a closing key makes the viewer free
        // itself.
        auto* viewer = new CDlgCombobox(nullptr, &store);
        viewer->ShowRecords(vid);
        return viewer;
    }
    // The view's lines (pictures read as U+FFFC), without the empty last one.
    static QStringList Lines(const CDlgCombobox* viewer) {
        QStringList lines = viewer->View()->toPlainText().split(u'\n');
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The texts of the line bodies ("  text" lines), in view order.
    static QStringList Bodies(const CDlgCombobox* viewer) {
        QStringList bodies;
        for (const QString& line : Lines(viewer))
            if (line.startsWith(QStringLiteral("  ")))
                bodies << line.mid(2);
        return bodies;
    }
    // The page number here is 1-based, while CurrentPage() is 0-based: after one Next,
    // CurrentPage() is 1 and the header reads page 2.
    static QString Header(int pages, int page) {
        return QStringLiteral("--------------聊天记录总共%1页, 当前是第%2页--------------")
            .arg(pages)
            .arg(page);
    }
    static QStringList Numbered(int from, int to) {
        QStringList texts;
        for (int n = from; n >= to; --n)
            texts << QStringLiteral("line %1").arg(n);
        return texts;
    }

    test::ProgramFolder folder;
    QString storePath;
    HaccessCtr store;
    MessageBoxRecorder boxes;
};

TEST_F(RecordViewer, TwentyFiveLinesGiveThreePagesNewestFirstTheLastRepeatingFive) {
    OpenStore();
    // Stored in time order, all in one second but two: equal times keep their stored order.
    for (int n = 1; n <= 25; ++n)
        AddLine(kVid, QStringLiteral("line %1").arg(n), 1,
                n <= 2 ? QStringLiteral("2013-05-07 09:00:0%1").arg(n)
                       : QStringLiteral("2013-05-07 09:05:00"));
    // Belongs to another visitor, so it must not be counted: RowCount stays 25, not 26.
    AddLine(QStringLiteral("555"), QStringLiteral("someone else"), 1, QStringLiteral("2013-05-07 09:06:00"));

    QPointer<CDlgCombobox> viewer = Open(kVid);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("对话记录 - ") + kVid);
    EXPECT_EQ(viewer->RowCount(), 25);
    // At ten rows per page, 25 rows give 3 pages.
    EXPECT_EQ(viewer->PageCount(), 3);
    EXPECT_EQ(Lines(viewer).first(), Header(3, 1));
    EXPECT_EQ(Bodies(viewer), Numbered(25, 16));

    // On page 0, Prev leaves both the page and the text as they were.
    viewer->OnBtnPrev(); // nothing before the first page
    EXPECT_EQ(viewer->CurrentPage(), 0);
    EXPECT_EQ(Bodies(viewer), Numbered(25, 16));

    QTest::mouseClick(viewer->Button(CDlgCombobox::IdNext), Qt::LeftButton);
    EXPECT_EQ(Lines(viewer).first(), Header(3, 2));
    EXPECT_EQ(Bodies(viewer), Numbered(15, 6));
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdNext), Qt::LeftButton);
    EXPECT_EQ(Lines(viewer).first(), Header(3, 3));
    EXPECT_EQ(Bodies(viewer), Numbered(10, 1)); // the ten oldest: five of the second page again
    // On the last page, Next keeps CurrentPage at 2.
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdNext), Qt::LeftButton);
    EXPECT_EQ(viewer->CurrentPage(), 2);
    EXPECT_EQ(Bodies(viewer), Numbered(10, 1));
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdPrev), Qt::LeftButton);
    EXPECT_EQ(Lines(viewer).first(), Header(3, 2));
    EXPECT_TRUE(boxes.Shown().empty());
    delete viewer.data();
}

TEST_F(RecordViewer, TenLinesAreOnePageAndNoLinesNoPage) {
    OpenStore();
    for (int n = 1; n <= 10; ++n)
        AddLine(kVid, QStringLiteral("line %1").arg(n), 1, QStringLiteral("2013-05-07 09:05:%1").arg(n + 10));
    QPointer<CDlgCombobox> viewer = Open(kVid);
    EXPECT_EQ(viewer->PageCount(), 1);
    // With a single page, Next does nothing.
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdNext), Qt::LeftButton);
    EXPECT_EQ(viewer->CurrentPage(), 0);
    EXPECT_EQ(Lines(viewer).first(), Header(1, 1));
    EXPECT_EQ(Bodies(viewer), Numbered(10, 1));
    delete viewer.data();

    // Its own connection reads the file also while the store has it closed.
    store.Open(QString());
    viewer = Open(kVid);
    EXPECT_EQ(Bodies(viewer), Numbered(10, 1));
    delete viewer.data();

    // An id with no rows still shows the window, with zero pages and an empty view; both buttons
    // are harmless and no box appears.
    viewer = Open(QStringLiteral("404"));
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->PageCount(), 0);
    EXPECT_EQ(viewer->View()->toPlainText(), QString());
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdNext), Qt::LeftButton);
    QTest::mouseClick(viewer->Button(CDlgCombobox::IdPrev), Qt::LeftButton);
    EXPECT_EQ(viewer->View()->toPlainText(), QString());
    EXPECT_TRUE(boxes.Shown().empty());
    delete viewer.data();

    // An empty id shows nothing at all.
    viewer = Open(QString());
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("对话记录"));
    delete viewer.data();
}

TEST_F(RecordViewer, EachKindOfLineHasItsHeadingColoursAndEmoticons) {
    OpenStore();
    // The view's animated picture of emoticon 0, under the current directory.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/image/face/0.gif"),
                            folder.File(QStringLiteral("image/face/0.gif"))));
    stVisitorInfo named;
    named.vid = QStringLiteral("777");
    named.name = QStringLiteral("李先生");
    ASSERT_EQ(store.InsertVisitor(named), 1);
    // Kinds 0, 1 and 2 render as system, visitor and agent lines. Kind 7 is stored but never
    // displayed.
    const struct {
        QString vid;
        int kind;
        QString text;
    } rows[] = {
        {kVid, 0, QStringLiteral("对话开始")},
        {kVid, 1, QStringLiteral("你好[face:0]")},
        {kVid, 2, QStringLiteral("您好[face:0]")},
        {kVid, 7, QStringLiteral("never shown")},
    };
    // Times 09:05:11 to 09:05:14 go to the rows in order, so the kind-7 row is the newest, yet it
    // is absent from the view.
    int second = 11;
    for (const auto& row : rows) {
        const QString time = QStringLiteral("09:05:%1").arg(second++);
        AddLine(row.vid, row.text, row.kind, QStringLiteral("2013-05-07 ") + time, time);
    }
    AddLine(QStringLiteral("777"), QStringLiteral("named"), 1, QStringLiteral("2013-05-07 09:05:30"));

    QPointer<CDlgCombobox> viewer = Open(kVid);
    EXPECT_EQ(viewer->PageCount(), 1);
    const QString picture(QChar::ObjectReplacementCharacter);
    // Newest first: agent at :13, visitor at :12, system at :11. Only the agent text turns
    // [face:0] into a picture (U+FFFC); the visitor text keeps it literally. A visitor with no
    // stored name is headed by the id in brackets.
    EXPECT_EQ(
        Lines(viewer),
        (QStringList{Header(1, 1), QStringLiteral(" 客服小王 09:05:13"), QStringLiteral("  您好") + picture,
                     QStringLiteral(" 访客[%1] 09:05:12").arg(kVid), QStringLiteral("  你好[face:0]"),
                     QStringLiteral(" 系统消息  (%1 2013-5-7 09:05:11) 对话开始").arg(kVid)}));

    // Colours by piece: the page header red, headings by kind, texts black.
    const auto colorAt = [&](const QString& piece) {
        const int position = viewer->View()->toPlainText().indexOf(piece);
        EXPECT_GE(position, 0) << piece.toStdString();
        QTextCursor cursor(viewer->View()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_EQ(colorAt(QStringLiteral("-----聊天记录")), QColor(255, 0, 0));
    EXPECT_EQ(colorAt(QStringLiteral(" 客服小王")), QColor(10, 134, 74));
    EXPECT_EQ(colorAt(QStringLiteral(" 访客[")), QColor(0, 0, 255));
    EXPECT_EQ(colorAt(QStringLiteral("你好[face")), QColor(0, 0, 0));
    EXPECT_EQ(colorAt(QStringLiteral(" 系统消息")), QColor(249, 133, 0));
    EXPECT_EQ(colorAt(QStringLiteral("对话开始")), QColor(249, 133, 0));
    delete viewer.data();

    // A visitor with a stored name is headed by the name.
    viewer = Open(QStringLiteral("777"));
    // The line for visitor 777 took the default time, 09:05:00.
    EXPECT_EQ(Lines(viewer).at(1), QStringLiteral(" 访客[李先生] 09:05:00"));
    delete viewer.data();
}

TEST_F(RecordViewer, AMissingStoreFileShowsTheDriversMessageAndAnEmptyView) {
    // OpenStore is skipped, so no database file exists at the path the viewer reads.
    QPointer<CDlgCombobox> viewer = Open(kVid);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The box shows the SQLite driver's own text, with the application name as caption.
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("unable to open database file"));
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    EXPECT_FALSE(QFile::exists(storePath)); // never created
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("对话记录 - ") + kVid);
    EXPECT_EQ(viewer->PageCount(), 0);
    EXPECT_EQ(viewer->View()->toPlainText(), QString());
    delete viewer.data();
}

TEST_F(RecordViewer, AFailingPageStatementShowsTheErrorText) {
    // A chat table the count can read but the page cannot (no date_time column).
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "create table chat (vid text, theText text); "
                           "insert into chat values ('1234567890123', 'a')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QPointer<CDlgCombobox> viewer = Open(kVid);
    EXPECT_EQ(viewer->PageCount(), 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral(" cdlgcombobox sql error "));
    delete viewer.data();
}

TEST_F(RecordViewer, EscapeOrEnterClosesAndFreesTheViewer) {
    OpenStore();
    AddLine(kVid, QStringLiteral("hello"), 1, QStringLiteral("2013-05-07 09:05:00"));
    // Three keys, each with focus either on the view or on the Next button: six viewers, and each
    // one must delete itself.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        for (const bool onView : {true, false}) {
            QPointer<CDlgCombobox> viewer = Open(kVid);
            QWidget* target =
                onView ? static_cast<QWidget*>(viewer->View()) : viewer->Button(CDlgCombobox::IdNext);
            target->setFocus();
            QTest::keyClick(target, key);
            EXPECT_TRUE(test::WaitUntil([&] {
                // deleteLater requests run only when flushed like this or when control returns to
                // an event loop, so each poll flushes them before checking the guard.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return viewer.isNull();
            })) << key
                << " " << onView;
        }
    }
}

} // namespace
