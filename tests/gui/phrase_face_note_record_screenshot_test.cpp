/*
 * Shows four real windows: the emoticon picker, the phrase manager, the note editor and the record
 * viewer. Each is grabbed as opaque RGB and checked by its size, exact pixel colours, and counts
 * of dark or coloured pixels inside chosen rectangles or inside a child widget's area. The fixture
 * points both the current and the module directory overrides at the program folder for the shipped
 * pictures, phrase file and skins, and moves the pointer far off-screen so no control sits under
 * it. Tests that need files of their own use test::ProgramFolder and copy in only the shipped
 * files they use.
 */
#include "windows/DlgCombobox.h"
#include "windows/DlgMsgManager.h"
#include "windows/DlgTemplate.h"
#include "windows/FaceDlg.h"

#include "app/Session.h"
#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"

#include "Screenshot.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace velmora;
using test::CountPixels;
using test::ProgramDir;

namespace {

// The pictures are compared as opaque RGB.
QImage Shoot(QWidget& window, const char* name) {
    // Converting to RGB32 drops alpha, so exact comparisons with opaque colours from
    // ColorFromColorRef can match.
    return test::SaveScreenshot(&window, QString::fromLatin1(name)).convertToFormat(QImage::Format_RGB32);
}

// Dark pixels of a widget's text, inside the widget's rectangle on the window.
int TextPixels(const QImage& shot, const QWidget* widget) {
    // mapTo gives the widget's origin in window coordinates, since the shot covers the whole
    // window: a widget at (10, 20) inside a frame at (100, 50) is counted at (110, 70) with its
    // own size.
    return CountPixels(shot, QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()),
                       test::IsDark);
}

struct Screenshots : ::testing::Test {
    // The program folder holds the shipped pictures, phrase file and skins.
    void SetUp() override {
        ASSERT_FALSE(ProgramDir().isEmpty());
        SetCurrentDirOverride(ProgramDir());
        SetModuleDirOverride(ProgramDir());
        // Keeps hover drawing out of the shots.
        QCursor::setPos(QPoint(-1000, -1000));
    }
    void TearDown() override {
        SetCurrentDirOverride(QString());
        // Both overrides are process-wide and are cleared so later tests see the defaults.
        SetModuleDirOverride(QString());
    }
};

TEST_F(Screenshots, EmoticonPicker) {
    CFaceDlg picker;
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QImage shot = Shoot(picker, "emoticon_picker");
    // Asserted first so the corner reads at (298, 147) stay inside the image.
    ASSERT_EQ(shot.size(), QSize(299, 148));
    EXPECT_EQ(shot.pixelColor(0, 0), ColorFromColorRef(0x00B87948));
    EXPECT_EQ(shot.pixelColor(298, 147), ColorFromColorRef(0x00B87948));
    // Cells start at 4 and repeat every 29 pixels with 24 drawn, so x 28 lies in the gap after the
    // first column and y 29 in the gap after the first row.
    EXPECT_EQ(shot.pixelColor(28, 15), ColorFromColorRef(0x00F6E6DF)); // a grid line
    EXPECT_EQ(shot.pixelColor(15, 29), ColorFromColorRef(0x00F6E6DF));
    // Every one of the fifty cells shows a picture, not an empty white cell.
    for (int k = 0; k < 50; ++k) {
        // Ten columns by five rows: k = 13 is column 3, row 1, the 24 x 24 square at (91, 33); the
        // last row ends at 4 + 29 * 4 + 24 = 144, inside the 148-high shot.
        const QRect picture(4 + 29 * (k % 10), 4 + 29 * (k / 10), 24, 24);
        // At least 150 of the cell's 576 pixels must be non-white.
        EXPECT_GT(CountPixels(shot, picture, [](const QColor& c) { return c != QColor(Qt::white); }), 150)
            << k;
    }
}

TEST_F(Screenshots, PhraseManager) {
    // A phrase file of the test's own, beside the shipped background.
    test::ProgramFolder folder;
    ASSERT_TRUE(QFile::copy(ProgramDir() + QStringLiteral("/res/msg_manage_bk.bmp"),
                            folder.File(QStringLiteral("res/msg_manage_bk.bmp"))));
    // Two groups of two and one phrases, written as UTF-8 bytes with no XML declaration.
    test::WriteAll(
        folder.File(QStringLiteral("xml/message.xml")),
        QStringLiteral("<MSG msgType=\"常用问候\"><ITEM msgContext=\"您好，请问有什么可以帮您？\"/>"
                       "<ITEM msgContext=\"请稍等，马上为您查询\"/></MSG>"
                       "<MSG msgType=\"售后服务\"><ITEM msgContext=\"感谢您的耐心等待\"/></MSG>")
            .toUtf8());
    CDlgMsgManager manager;
    manager.GroupNameEdit()->setText(QStringLiteral("常用问候"));
    manager.PhraseEdit()->setText(QStringLiteral("您好，请问有什么可以帮您？"));
    manager.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
    const QImage shot = Shoot(manager, "phrase_manager");
    ASSERT_EQ(shot.size(), QSize(635, 480));
    EXPECT_GT(TextPixels(shot, manager.Tree()), 150);
    EXPECT_GT(TextPixels(shot, manager.GroupNameEdit()), 40);
    EXPECT_GT(TextPixels(shot, manager.PhraseEdit()), 80);
    // The skinned buttons are drawn from their bitmaps: not the plain background.
    for (int id : {CDlgMsgManager::IdAddGroup, CDlgMsgManager::IdDeleteGroup, CDlgMsgManager::IdAddPhrase,
                   CDlgMsgManager::IdDeletePhrase}) {
        QWidget* button = manager.Button(id);
        // Every one of the four skinned buttons must be 72 x 26.
        EXPECT_EQ(button->size(), QSize(72, 26)) << id;
        EXPECT_GT(TextPixels(shot, button), 20) << id;
    }
}

TEST_F(Screenshots, NoteEditor) {
    // All four constructor arguments are null; the editor is deleted by hand at the end of the
    // test.
    auto* editor = new CDlgTemplate(nullptr, nullptr, nullptr, nullptr);
    stVisitorInfo visitor;
    visitor.vid = QStringLiteral("1234567890123");
    visitor.name = QStringLiteral("北京张先生");
    // The name given here is what the name-field check below looks for as dark text.
    editor->SetRecord(visitor);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const QImage shot = Shoot(*editor, "note_editor");
    ASSERT_EQ(shot.size(), QSize(285, 150));
    EXPECT_GT(TextPixels(shot, editor->NameEdit()), 40);
    // The title and the label left of the field.
    EXPECT_GT(CountPixels(shot, QRect(10, 6, 120, 22), test::IsDark), 40);
    EXPECT_GT(CountPixels(shot, QRect(30, 56, 74, 24), test::IsDark), 30);
    for (int id : {CDlgTemplate::IdOk, CDlgTemplate::IdCancel}) {
        QWidget* button = editor->Button(id);
        EXPECT_EQ(button->size(), QSize(72, 26)) << id;
        EXPECT_GT(TextPixels(shot, button), 20) << id;
    }
    delete editor;
}

TEST_F(Screenshots, RecordViewer) {
    test::ProgramFolder folder;
    // Only the face pictures used by the lines below, 0, 4 and 21, are copied.
    for (int n : {0, 4, 21})
        ASSERT_TRUE(QFile::copy(ProgramDir() + QStringLiteral("/image/face/%1.gif").arg(n),
                                folder.File(QStringLiteral("image/face/%1.gif").arg(n))));
    // Reset both here and at the end, so the uid and nickname set for this test stay out of other
    // tests.
    Session().ResetForTesting();
    Session().uid = 11;
    Session().SetText(SessionText::Nickname, QStringLiteral("客服小王"));
    // The folder name matches the uid 11 set above.
    QDir().mkpath(folder.File(QStringLiteral("Users/11")));
    const QString path = folder.File(QStringLiteral("Users/11/UserData.mdb"));
    ASSERT_TRUE(QFile::copy(ProgramDir() + QStringLiteral("/Bin/UserData.mdb"), path));
    // Gives the owner read and write on the copy so the store can insert lines into it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    HaccessCtr store;
    ASSERT_EQ(store.Open(path), 1);
    const struct {
        int kind;
        const char* time;
        const char* text;
    } lines[] = {{0, "10:00:01", "访客进入对话"},
                 {1, "10:00:05", "你好，请问这款产品还有货吗？"},
                 {2, "10:00:20", "您好[face:0]有货的，今天下单明天发货[face:21]"},
                 {1, "10:01:02", "好的，谢谢[face:4]"},
                 {2, "10:01:10", "不客气，欢迎再来[face:4]"}};
    for (const auto& line : lines)
        ASSERT_EQ(store.Execute("INSERT INTO chat (vid, theDate, theTime, name, userName, theText, theType, "
                                "date_time) VALUES ('1234567890123', '2013-5-7', ?, '', '', ?, ?, ?)",
                                {QString::fromLatin1(line.time), QString::fromUtf8(line.text), line.kind,
                                 QStringLiteral("2013-05-07 ") + QString::fromLatin1(line.time)}),
                  1);

    auto* viewer = new CDlgCombobox(nullptr, &store);
    viewer->ShowRecords(QStringLiteral("1234567890123"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    // Gives the view 50 ms more after the window is exposed before the grab.
    QTest::qWait(50);
    const QImage shot = Shoot(*viewer, "record_viewer");
    ASSERT_EQ(shot.size(), QSize(723, 416));
    // The red page header, the Chinese text, the agent's pictures, and the two buttons below the view.
    const QRect view(QPoint(0, 0), viewer->View()->size());
    // Strongly red pixels: red above 200 with green and blue below 80.
    EXPECT_GT(CountPixels(shot, view,
                          [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }),
              100);
    EXPECT_GT(CountPixels(shot, view, test::IsDark), 400);
    EXPECT_GT(CountPixels(shot, view, test::IsFaceYellow), 300);
    // A point 40 pixels from the view's right edge and 10 from its bottom must show exactly this
    // colour.
    EXPECT_EQ(shot.pixelColor(view.width() - 40, view.height() - 10), ColorFromColorRef(0x00FDFAF2));
    EXPECT_GT(TextPixels(shot, viewer->Button(CDlgCombobox::IdPrev)), 20);
    EXPECT_GT(TextPixels(shot, viewer->Button(CDlgCombobox::IdNext)), 20);
    // Deleted before the session reset, while the store on the stack still exists.
    delete viewer;
    Session().ResetForTesting();
}

} // namespace
