#include "windows/DlgMsgManager.h"
#include "windows/DlgTemplate.h"
#include "windows/FaceDlg.h"

#include "controls/SkinButton.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString ProgramDir() {
    return qEnvironmentVariable("VELMORA_PROGRAM_DIR");
}

// Saves the window's picture as <name>.png in the program (build) folder.
QImage Shoot(QWidget& window, const char* name) {
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shot.save(QDir(ProgramDir()).filePath(QString::fromLatin1(name) + QStringLiteral(".png"))));
    return shot;
}

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& wanted) {
    int n = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            if (wanted(image.pixelColor(x, y)))
                ++n;
    return n;
}

bool Dark(QColor c) {
    return qGray(c.rgb()) < 110;
}

// Dark pixels of a widget's text, inside the widget's rectangle on the window.
int TextPixels(const QImage& shot, const QWidget* widget) {
    return CountPixels(shot, QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()), Dark);
}

struct Screenshots : ::testing::Test {
    // The program folder holds the shipped pictures, phrase file and skins.
    void SetUp() override {
        ASSERT_FALSE(ProgramDir().isEmpty());
        SetCurrentDirOverride(ProgramDir());
        SetModuleDirOverride(ProgramDir());
        QCursor::setPos(QPoint(-1000, -1000));
    }
    void TearDown() override {
        SetCurrentDirOverride(QString());
        SetModuleDirOverride(QString());
    }
};

TEST_F(Screenshots, EmoticonPicker) {
    CFaceDlg picker;
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QImage shot = Shoot(picker, "emoticon_picker");
    ASSERT_EQ(shot.size(), QSize(299, 148));
    EXPECT_EQ(shot.pixelColor(0, 0), ColorFromColorRef(0x00B87948));
    EXPECT_EQ(shot.pixelColor(298, 147), ColorFromColorRef(0x00B87948));
    EXPECT_EQ(shot.pixelColor(28, 15), ColorFromColorRef(0x00F6E6DF)); // a grid line
    EXPECT_EQ(shot.pixelColor(15, 29), ColorFromColorRef(0x00F6E6DF));
    // Every one of the fifty cells shows a picture, not an empty white cell.
    for (int k = 0; k < 50; ++k) {
        const QRect picture(4 + 29 * (k % 10), 4 + 29 * (k / 10), 24, 24);
        EXPECT_GT(CountPixels(shot, picture, [](QColor c) { return c != QColor(Qt::white); }), 150) << k;
    }
}

TEST_F(Screenshots, PhraseManager) {
    // A phrase file of the test's own, beside the shipped background.
    test::ProgramFolder folder;
    ASSERT_TRUE(QFile::copy(ProgramDir() + QStringLiteral("/res/msg_manage_bk.bmp"),
                            folder.File(QStringLiteral("res/msg_manage_bk.bmp"))));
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
        EXPECT_EQ(button->size(), QSize(72, 26)) << id;
        EXPECT_GT(TextPixels(shot, button), 20) << id;
    }
}

TEST_F(Screenshots, NoteEditor) {
    auto* editor = new CDlgTemplate(nullptr, nullptr, nullptr, nullptr);
    stVisitorInfo visitor;
    visitor.vid = QStringLiteral("1234567890123");
    visitor.name = QStringLiteral("北京张先生");
    editor->SetRecord(visitor);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const QImage shot = Shoot(*editor, "note_editor");
    ASSERT_EQ(shot.size(), QSize(285, 150));
    EXPECT_GT(TextPixels(shot, editor->NameEdit()), 40);
    // The title and the label left of the field.
    EXPECT_GT(CountPixels(shot, QRect(10, 6, 120, 22), Dark), 40);
    EXPECT_GT(CountPixels(shot, QRect(30, 56, 74, 24), Dark), 30);
    for (int id : {CDlgTemplate::IdOk, CDlgTemplate::IdCancel}) {
        QWidget* button = editor->Button(id);
        EXPECT_EQ(button->size(), QSize(72, 26)) << id;
        EXPECT_GT(TextPixels(shot, button), 20) << id;
    }
    delete editor;
}

} // namespace
