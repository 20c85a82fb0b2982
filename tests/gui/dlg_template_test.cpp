/*
 * Tests the visitor note editor against a real copy of the agent's local store and a SQLite
 * organisation database, driving it with keys and mouse clicks. Each test's fixture sets up an
 * on-line session for agent 11 of organisation 7, copies the store file from the program folder,
 * opens it and connects the database. Open builds each editor with SetAgent, show and then
 * SetRecord. Results are read back through LocalRows and Notes, the notices RecordingMainWindow
 * records and the boxes MessageBoxRecorder catches. Destroyed waits for an editor that deletes
 * itself after closing.
 */
#include "windows/DlgTemplate.h"

#include "app/Session.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"

#include "OrgDatabase.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

constexpr int kAgent = 11;
constexpr int kOrganisation = 7;
const QString kVid = QStringLiteral("1234567890123");

// Types text key by key (QTest::keyClicks takes ASCII only).
void Type(QWidget* widget, const QString& text) {
    // Each character goes as a press/release pair carrying it as event text with no key code, so
    // Chinese text such as 李四 reaches the line edit as typed input.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

// The main window's side: what it was told, and what both stores held at that moment.
struct RecordingMainWindow : VisitorNoteSink {
    // Runs inside OnVisitorNoted, before the call returns to the editor, so a test can sample both
    // stores at the moment of the notice.
    std::function<void()> onNotice;
    std::vector<std::pair<QString, QString>> notices;
    void OnVisitorNoted(const QString& vid, const QString& name) override {
        notices.emplace_back(vid, name);
        if (onNotice)
            onNotice();
    }
};

struct NoteEditor : ::testing::Test {
    void SetUp() override {
        // Session() is shared global state; resetting it here and in TearDown keeps one test's
        // online flag, uid and orgId from reaching the next.
        Session().ResetForTesting();
        Session().online = 1;
        Session().uid = kAgent;
        Session().orgId = kOrganisation;
        // QFile::copy creates no folders, so Users/11 (11 is kAgent) must exist before the store
        // file is copied into it.
        QDir().mkpath(folder.File(QStringLiteral("Users/11")));
        storePath = folder.File(QStringLiteral("Users/11/UserData.mdb"));
        ASSERT_TRUE(QFile::copy(
            qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb"), storePath));
        // Gives the owner read and write access to the copy, whatever permissions the source file
        // carried, so the store can write to it.
        QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(store.Open(storePath), 1);
        ASSERT_TRUE(org.Ready());
        // Connects with the organisation database's name from org.Name(); 1 is the success result.
        ASSERT_EQ(database.Connect(QStringLiteral("sa"), QStringLiteral("pw"), org.Name(),
                                   QStringLiteral("127.0.0.1")),
                  1);
    }
    void TearDown() override { Session().ResetForTesting(); }

    // An editor opened as the openers open it.
    CDlgTemplate* Open(const stVisitorInfo& visitor) {
        auto* editor = new CDlgTemplate(nullptr, &store, &database, &mainWindow);
        editor->SetAgent(Session().uid, Session().orgId);
        editor->show();
        editor->SetRecord(visitor);
        return editor;
    }
    // The editor deletes itself through deferred deletion and no event loop runs here, so each
    // poll flushes DeferredDelete events; the QPointer turns null once the editor is gone.
    static bool Destroyed(const QPointer<CDlgTemplate>& editor) {
        return test::WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return editor.isNull();
        });
    }
    // Ordered by rowid, rows come back in insertion order, every column as text; sex and oldMan
    // are the last two.
    std::vector<QStringList> LocalRows() {
        return test::QueryFile(storePath,
                               QStringLiteral("select vid, name, email, phone, tel, address, info, sex, "
                                              "oldMan from visitor order by rowid"));
    }
    // Columns by index: 3 is vis_name, 4 sex, 7 email; ordering by id keeps the seeded rows first.
    std::vector<QStringList> Notes() {
        return org.Query(QStringLiteral("select visitor_id, orgUser_id, organ_id, vis_name, sex, mobile, "
                                        "phone, email, qq, address, annotation from vis_remark order by id"));
    }

    // Has no name; the tests give one either through the editor or on the record.
    static stVisitorInfo Visitor() {
        stVisitorInfo v;
        v.vid = kVid;
        v.email = QStringLiteral("li@example.com");
        v.phone = QStringLiteral("13900000000");
        v.tel = QStringLiteral("01088886666");
        v.address = QStringLiteral("上海");
        v.info = QStringLiteral("老客户");
        return v;
    }

    test::ProgramFolder folder;
    QString storePath;
    HaccessCtr store;
    test::OrgDatabase org;
    CDbOperator database{DbSettings{QStringLiteral("SQLite3"), QString(), 5}};
    RecordingMainWindow mainWindow;
    MessageBoxRecorder boxes;
};

TEST_F(NoteEditor, ConfirmTellsTheMainWindowFirstThenSavesLocallyAndInTheOrganisation) {
    // Another agent's note of this organisation and another organisation's note on the same visitor.
    org.Exec(
        QStringLiteral("insert into vis_remark (visitor_id, orgUser_id, organ_id, vis_name, sex, mobile, "
                       "phone, email, qq, address, annotation) values "
                       "(1234567890123, 99, 7, '旧名', 0, 'm99', '', '', 'q99', '', 'theirs'), "
                       "(1234567890123, 11, 8, '别家', 0, 'm8', '', '', 'q8', '', 'other organisation')"));
    // 99 fails both checks below if the notice never arrives, so the sampled counts cannot pass by
    // default.
    size_t localRowsAtNotice = 99;
    size_t notesAtNotice = 99;
    mainWindow.onNotice = [&] {
        localRowsAtNotice = LocalRows().size();
        notesAtNotice = Notes().size();
    };

    QPointer<CDlgTemplate> editor = Open(Visitor());
    EXPECT_EQ(editor->size(), QSize(285, 150));
    editor->NameEdit()->setFocus();
    Type(editor->NameEdit(), QStringLiteral("李四"));
    QTest::keyClick(editor->NameEdit(), Qt::Key_Return); // Enter is "确认"
    ASSERT_EQ(mainWindow.notices.size(), 1u);
    EXPECT_EQ(mainWindow.notices[0], std::make_pair(kVid, QStringLiteral("李四")));
    // At the notice nothing was written yet: no local row, and only the two seeded notes.
    EXPECT_EQ(localRowsAtNotice, 0u);
    EXPECT_EQ(notesAtNotice, 2u);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Destroyed(editor));

    // A first note: the visitor is inserted locally, and one note with sex 1 is inserted.
    EXPECT_EQ(LocalRows(), (std::vector<QStringList>{{kVid, "李四", "li@example.com", "13900000000",
                                                      "01088886666", "上海", "老客户", "0", "1"}}));
    auto notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    // The record's phone lands in the phone column and info in annotation; mobile and qq stay
    // empty, and the new note's sex is 1 while the local row's sex is 0.
    EXPECT_EQ(notes[2], (QStringList{kVid, "11", "7", "李四", "1", "", "13900000000", "li@example.com", "",
                                     "上海", "老客户"}));

    // The second note updates the same row and the other agent's, not the other organisation's,
    // with the stored sex and without touching mobile and qq.
    org.Exec(QStringLiteral(
        "update vis_remark set mobile = 'm11', qq = 'q11' where orgUser_id = 11 and organ_id = 7"));
    // Reopened from what the store holds, so the stored sex (0) is what the update writes.
    stVisitorInfo stored = *store.GetVisitor(kVid);
    stored.name = QStringLiteral("李四");
    editor = Open(stored);
    EXPECT_EQ(editor->NameEdit()->text(), QStringLiteral("李四"));
    editor->NameEdit()->setText(QStringLiteral("王五"));
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    EXPECT_TRUE(Destroyed(editor));
    EXPECT_EQ(mainWindow.notices.back(), std::make_pair(kVid, QStringLiteral("王五")));
    EXPECT_EQ(LocalRows().size(), 1u);
    EXPECT_EQ(LocalRows()[0][1], QStringLiteral("王五"));
    // Both organisation-7 rows, this agent's and agent 99's, take 王五 and sex 0 and keep their own
    // mobile and qq; the organisation-8 row is unchanged.
    EXPECT_EQ(Notes(), (std::vector<QStringList>{
                           {kVid, "99", "7", "王五", "0", "m99", "13900000000", "li@example.com", "q99",
                            "上海", "老客户"},
                           {kVid, "11", "8", "别家", "0", "m8", "", "", "q8", "", "other organisation"},
                           {kVid, "11", "7", "王五", "0", "m11", "13900000000", "li@example.com", "q11",
                            "上海", "老客户"}}));
}

TEST_F(NoteEditor, OffLineNothingIsSavedAndTheEditorStaysOpen) {
    Session().online = 0;
    QPointer<CDlgTemplate> editor = Open(Visitor());
    editor->NameEdit()->setText(QStringLiteral("李四"));
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Velmora已经下线，操作失败"));
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    // Flushes pending deletions so a deleteLater issued by the editor would already have run
    // before the isNull check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(mainWindow.notices.empty());
    EXPECT_TRUE(LocalRows().empty());
    EXPECT_TRUE(Notes().empty());
    // The editor stayed open and never deleted itself, so the test deletes it.
    delete editor.data();
}

TEST_F(NoteEditor, CloseAndCancelSaveNothing) {
    for (int id : {CDlgTemplate::IdCancel, CDlgTemplate::IdClose}) {
        QPointer<CDlgTemplate> editor = Open(Visitor());
        editor->NameEdit()->setText(QStringLiteral("李四"));
        // The second loop pass uses IdClose; both buttons must close the editor without saving.
        QTest::mouseClick(editor->Button(id), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(Destroyed(editor)) << id;
    }
    QPointer<CDlgTemplate> editor = Open(Visitor());
    // Escape closes like Cancel.
    QTest::keyClick(editor->NameEdit(), Qt::Key_Escape);
    EXPECT_TRUE(Destroyed(editor));
    EXPECT_TRUE(mainWindow.notices.empty());
    EXPECT_TRUE(LocalRows().empty());
    EXPECT_TRUE(Notes().empty());
}

TEST_F(NoteEditor, LongStoredTextsAreKeptWholeAndALongNameCanBeEdited) {
    // Texts the profile page allows: a 40-character name and a 35-character e-mail.
    const QString longName = QString(40, QChar(u'名'));
    // 23 'e' characters plus the 12 of "@example.com" give 35.
    const QString longEmail = QString(23, QChar(u'e')) + QStringLiteral("@example.com");
    ASSERT_EQ(longEmail.size(), 35);
    stVisitorInfo visitor = Visitor();
    visitor.name = longName;
    visitor.email = longEmail;
    // The visitor is already in the local store, so the save below must leave a single local row.
    ASSERT_EQ(store.InsertVisitor(visitor), 1);
    QPointer<CDlgTemplate> editor = Open(visitor);
    EXPECT_EQ(editor->NameEdit()->text(), longName);
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    // No check of a field the agent cannot see, nothing cut, nothing dropped.
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Destroyed(editor));
    EXPECT_EQ(mainWindow.notices.back().second, longName);
    EXPECT_EQ(LocalRows()[0][1], longName);
    EXPECT_EQ(Notes().at(0)[3], longName);
    EXPECT_EQ(Notes().at(0)[7], longEmail);

    // The agent shortens the long name by one character: the edit is saved.
    editor = Open(visitor);
    editor->NameEdit()->setFocus();
    // Moves the cursor to the end without selecting, so Backspace removes the 40th character,
    // leaving 39.
    editor->NameEdit()->end(false);
    QTest::keyClick(editor->NameEdit(), Qt::Key_Backspace);
    // The field already holds 39 characters, more than the 25 typing allows, so the 'x' is refused
    // and the saved name is longName.left(39).
    QTest::keyClicks(editor->NameEdit(), QStringLiteral("x")); // typing stays held back
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Destroyed(editor));
    const QString edited = longName.left(39);
    EXPECT_EQ(mainWindow.notices.back().second, edited);
    EXPECT_EQ(LocalRows()[0][1], edited);
    EXPECT_EQ(LocalRows()[0][2], longEmail);
    EXPECT_EQ(Notes().at(0)[3], edited);
    EXPECT_EQ(Notes().at(0)[7], longEmail);

    // Typed, the field takes 25 characters and no 26th.
    editor = Open(Visitor());
    editor->NameEdit()->setFocus();
    // 26 typed characters, 25 kept: the 26th is refused.
    QTest::keyClicks(editor->NameEdit(), QString(26, QChar(u'x')));
    EXPECT_EQ(editor->NameEdit()->text(), QString(25, QChar(u'x')));
    boxes.Clear();
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Destroyed(editor));
    // Row 0 is still kVid, now renamed to the 25 'x' characters.
    EXPECT_EQ(LocalRows()[0][1], QString(25, QChar(u'x')));
}

TEST_F(NoteEditor, TheStoredSexIsKeptOnUpdate) {
    // The seeded note has sex 9 and each case expects the record's sex, so the saved value comes
    // from the record passed to Open, not from the note row; for example, stored 2 saves "2".
    const struct {
        int stored;
        const char* saved;
    } cases[] = {{0, "0"}, {1, "1"}, {2, "2"}};
    for (const auto& c : cases) {
        // Emptying vis_remark first leaves exactly one row per case, so the query compares a
        // single row.
        org.Exec(QStringLiteral("delete from vis_remark; insert into vis_remark (visitor_id, orgUser_id, "
                                "organ_id, sex) values (1234567890123, 11, 7, 9)"));
        stVisitorInfo visitor = Visitor();
        visitor.sex = c.stored;
        QPointer<CDlgTemplate> editor = Open(visitor);
        editor->NameEdit()->setText(QStringLiteral("改名"));
        QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
        EXPECT_TRUE(Destroyed(editor));
        EXPECT_EQ(org.Query(QStringLiteral("select sex, vis_name from vis_remark")),
                  (std::vector<QStringList>{{c.saved, "改名"}}))
            << c.stored;
    }
}

// Row 0 holds a prefix of kVid and row 2 another number, so only row 1, "kVid/(旧名)", may change.
TEST_F(NoteEditor, OpenedFromTheOnlineListItsRowGetsTheName) {
    CListCtrlEdit list;
    list.setColumnCount(2);
    list.setRowCount(3);
    list.SetItemText(0, 0, QStringLiteral("12345678901"));
    list.SetItemText(1, 0, kVid + QStringLiteral("/(旧名)"));
    list.SetItemText(2, 0, QStringLiteral("555"));
    // 李四 makes row 1 "kVid/(李四)"; the empty name leaves the bare kVid, without the "/()" suffix.
    for (const QString& name : {QStringLiteral("李四"), QString()}) {
        QPointer<CDlgTemplate> editor = Open(Visitor());
        editor->SetOnlineList(&list);
        editor->NameEdit()->setText(name);
        QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
        EXPECT_TRUE(Destroyed(editor));
        EXPECT_EQ(list.GetItemText(1, 0), name.isEmpty() ? kVid : kVid + QStringLiteral("/(李四)"));
        EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("12345678901"));
    }
    // An empty name is stored as empty.
    EXPECT_EQ(LocalRows()[0][1], QString());
    EXPECT_EQ(Notes().at(0)[3], QString());
}

// This editor gets no SetAgent call and a database never connected: the local row is still
// written, no note is, no box shows, and the editor closes.
TEST_F(NoteEditor, WithoutADatabaseTheLocalSaveStillHappensAndTheEditorCloses) {
    CDbOperator unconnected{DbSettings{QStringLiteral("SQLite3"), QString(), 5}};
    auto* editor = new CDlgTemplate(nullptr, &store, &unconnected, &mainWindow);
    editor->show();
    editor->SetRecord(Visitor());
    editor->NameEdit()->setText(QStringLiteral("李四"));
    QPointer<CDlgTemplate> watched = editor;
    QTest::mouseClick(editor->Button(CDlgTemplate::IdOk), Qt::LeftButton);
    EXPECT_TRUE(Destroyed(watched));
    EXPECT_EQ(LocalRows().size(), 1u);
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(boxes.Shown().empty());
}

} // namespace
