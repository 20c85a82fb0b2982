/*
 * Tests CDlgMsgManager, the window that edits a phrase file at xml/message.xml in a temporary
 * program folder. Groups are MSG elements named by msgType, and phrases are ITEM children holding
 * msgContext. Each test writes kPhrases, opens the manager, fills the group and phrase edits,
 * clicks a button by id, and then checks the recorded message box, the tree, the file bytes and
 * PhrasesChanged. A QSignalSpy separates a queued signal from one emitted during the click:
 * PostedOnce wants zero deliveries during the click and exactly one after events are processed.
 */
#include "windows/DlgMsgManager.h"

#include "controls/MessageBox.h"
#include "controls/PhraseTree.h"
#include "controls/SkinButton.h"

#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Two top-level MSG elements with no common root, which the manager still reads as two groups: 问候
// with two phrases, 售后 with one. Several tests compare FileBytes with these exact bytes to prove a
// failed action left the file alone.
const QByteArray kPhrases = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                           "<MSG msgType=\"问候\">\n"
                                           "\t<ITEM msgContext=\"您好，请问有什么可以帮您？\"/>\n"
                                           "\t<ITEM msgContext=\"请稍等\"/>\n"
                                           "</MSG>\n"
                                           "<MSG msgType=\"售后\">\n"
                                           "\t<ITEM msgContext=\"再见\"/>\n"
                                           "</MSG>\n")
                                .toUtf8();

// Caption for input-validation boxes; result boxes use ApplicationName() instead.
const QString kNotice = QStringLiteral("Velmora提示");

struct PhraseManager : ::testing::Test {
    // Runs before any Open; tests that need other content overwrite the file before calling Open.
    void SetUp() override { test::WriteAll(PhraseFile(), kPhrases); }

    QString PhraseFile() const { return folder.File(QStringLiteral("xml/message.xml")); }
    QByteArray FileBytes() const { return test::ReadAll(PhraseFile()); }

    void Click(int id) { QTest::mouseClick(manager->Button(id), Qt::LeftButton); }
    void Fill(const QString& group, const QString& phrase) {
        manager->GroupNameEdit()->setText(group);
        manager->PhraseEdit()->setText(phrase);
    }
    // The one box shown since the last call, as (caption, text).
    std::pair<QString, QString> TakeBox() {
        // Fails the test unless exactly one box was shown. With none, it returns an empty pair so
        // the caller's comparison fails instead of indexing an empty list.
        EXPECT_EQ(boxes.Shown().size(), 1u);
        if (boxes.Shown().empty())
            return {};
        const auto box = boxes.Shown().back();
        // Clears the recorder so the next step starts counting from zero.
        boxes.Clear();
        return {box.caption, box.text};
    }
    // Whether PhrasesChanged was posted (not emitted during the click) exactly once.
    bool PostedOnce() {
        if (spy->count() != 0)
            return false;
        // Delivers the queued signal; a direct emit would already have shown up in the count
        // checked above.
        QCoreApplication::processEvents();
        const bool once = spy->count() == 1;
        spy->clear();
        return once;
    }
    bool PostedNothing() {
        // Events are processed first, so a queued signal would also be caught.
        QCoreApplication::processEvents();
        return spy->count() == 0;
    }
    QStringList TreeGroups() const {
        QStringList groups;
        for (int i = 0; i < manager->Tree()->topLevelItemCount(); ++i)
            groups << manager->Tree()->topLevelItem(i)->text(0);
        return groups;
    }
    QStringList TreePhrases(int group) const {
        QStringList phrases;
        // topLevelItem returns null for an index out of range, and the loop then yields an empty
        // list.
        const QTreeWidgetItem* item = manager->Tree()->topLevelItem(group);
        for (int i = 0; item && i < item->childCount(); ++i)
            phrases << item->child(i)->text(0);
        return phrases;
    }
    // visualItemRect is in viewport coordinates, which is why clicks go to tree->viewport().
    QPoint ItemCenter(QTreeWidgetItem* item) const { return manager->Tree()->visualItemRect(item).center(); }

    test::ProgramFolder folder;
    MessageBoxRecorder boxes;
    std::unique_ptr<CDlgMsgManager> manager;
    // Declared after manager, so it is destroyed first and never outlives the object it watches.
    std::unique_ptr<QSignalSpy> spy;

    void Open() {
        manager = std::make_unique<CDlgMsgManager>();
        // Has to be created after the manager it spies on; each Open replaces both.
        spy = std::make_unique<QSignalSpy>(manager.get(), &CDlgMsgManager::PhrasesChanged);
        manager->show();
    }
};

TEST_F(PhraseManager, OpensHiddenWithTheFileAsATree) {
    // Made without Open: construction alone leaves the window hidden but already fills the tree
    // from the file.
    manager = std::make_unique<CDlgMsgManager>();
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(manager->size(), QSize(635, 480));
    EXPECT_EQ(TreeGroups(), (QStringList{QStringLiteral("问候"), QStringLiteral("售后")}));
    EXPECT_EQ(TreePhrases(0),
              (QStringList{QStringLiteral("您好，请问有什么可以帮您？"), QStringLiteral("请稍等")}));
    EXPECT_TRUE(manager->Tree()->topLevelItem(1)->isExpanded());

    // The close button only hides.
    manager->show();
    // The point (16, 12) lies inside the close button. The click only hides the window, and the
    // tree still has both groups after the window is shown again.
    QTest::mouseClick(manager->Button(CDlgMsgManager::IdClose), Qt::LeftButton, {}, QPoint(16, 12));
    EXPECT_FALSE(manager->isVisible());
    manager->show();
    EXPECT_EQ(manager->Tree()->topLevelItemCount(), 2);
}

TEST_F(PhraseManager, APressOnItsOwnSurfaceDragsTheWindow) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.get()));
    manager->move(100, 100);
    const QPoint start = manager->pos();
    // (300, 400) is on the window's own surface rather than a child; dragging by (40, 30) moves
    // the window by the same amount.
    QTest::mousePress(manager.get(), Qt::LeftButton, {}, QPoint(300, 400));
    QTest::mouseMove(manager.get(), QPoint(340, 430));
    QTest::mouseRelease(manager.get(), Qt::LeftButton, {}, QPoint(340, 430));
    EXPECT_EQ(manager->pos(), start + QPoint(40, 30));
}

TEST_F(PhraseManager, TreeClicksPickAPhraseAGroupOrNothing) {
    Open();
    QTreeWidget* tree = manager->Tree();
    QTreeWidgetItem* greeting = tree->topLevelItem(0);

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ItemCenter(greeting->child(1)));
    EXPECT_EQ(manager->GroupNameEdit()->text(), QStringLiteral("问候"));
    EXPECT_EQ(manager->PhraseEdit()->text(), QStringLiteral("请稍等"));
    EXPECT_TRUE(greeting->isExpanded());

    // A group: its name, no phrase, and it closes; a second click opens it again.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ItemCenter(greeting));
    EXPECT_EQ(manager->GroupNameEdit()->text(), QStringLiteral("问候"));
    EXPECT_EQ(manager->PhraseEdit()->text(), QString());
    EXPECT_FALSE(greeting->isExpanded());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ItemCenter(greeting));
    EXPECT_TRUE(greeting->isExpanded());

    // Empty space below the items empties both fields.
    Fill(QStringLiteral("问候"), QStringLiteral("请稍等"));
    // Five pixels above the viewport's bottom is below the three visible rows, so the click hits
    // no item.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 5));
    EXPECT_EQ(manager->GroupNameEdit()->text(), QString());
    EXPECT_EQ(manager->PhraseEdit()->text(), QString());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(PhraseManager, AddGroupMapsItsResults) {
    Open();
    const QString app = ApplicationName();

    // An empty name is rejected before the phrase field is looked at.
    Fill(QString(), QStringLiteral("ignored"));
    Click(CDlgMsgManager::IdAddGroup);
    EXPECT_EQ(TakeBox(), std::make_pair(kNotice, QStringLiteral("请输入要添加组的名称!")));
    EXPECT_TRUE(PostedNothing());

    Fill(QStringLiteral("售后"), QString());
    Click(CDlgMsgManager::IdAddGroup);
    EXPECT_EQ(TakeBox(), std::make_pair(app, QStringLiteral("该组已经存在")));
    EXPECT_TRUE(PostedNothing());

    // Names differing in case are different groups; the new one is refilled into the tree before the box.
    Fill(QStringLiteral("FAQ"), QString());
    Click(CDlgMsgManager::IdAddGroup);
    EXPECT_EQ(TakeBox(), std::make_pair(app, QStringLiteral("添加组成功")));
    EXPECT_EQ(TreeGroups().last(), QStringLiteral("FAQ"));
    EXPECT_TRUE(PostedOnce());
    Fill(QStringLiteral("faq"), QString());
    Click(CDlgMsgManager::IdAddGroup);
    EXPECT_EQ(TakeBox().second, QStringLiteral("添加组成功"));
    EXPECT_TRUE(PostedOnce());
    EXPECT_EQ(TreeGroups().size(), 4);
    // The fields stay as they were.
    EXPECT_EQ(manager->GroupNameEdit()->text(), QStringLiteral("faq"));
}

// The case order matters: the fourth case adds the phrase, and the fifth repeats it to get the
// duplicate message.
TEST_F(PhraseManager, AddPhraseMapsItsResults) {
    Open();
    const QString app = ApplicationName();
    const struct {
        QString group, phrase, caption, text;
        bool posted;
    } cases[] = {
        {QString(), QStringLiteral("x"), kNotice, QStringLiteral("组名不能为空"), false},
        {QString(), QString(), kNotice, QStringLiteral("组名不能为空"), false},
        {QStringLiteral("售后"), QString(), kNotice, QStringLiteral("内容不能为空"), false},
        {QStringLiteral("售后"), QStringLiteral("欢迎再来"), app, QStringLiteral("添加常用语成功"), true},
        {QStringLiteral("售后"), QStringLiteral("欢迎再来"), app, QStringLiteral("该常用语已经存在"), false},
        // The same phrase in another group is allowed.
        {QStringLiteral("问候"), QStringLiteral("欢迎再来"), app, QStringLiteral("添加常用语成功"), true},
    };
    for (const auto& c : cases) {
        Fill(c.group, c.phrase);
        Click(CDlgMsgManager::IdAddPhrase);
        EXPECT_EQ(TakeBox(), std::make_pair(c.caption, c.text)) << c.text.toStdString();
        EXPECT_EQ(c.posted ? PostedOnce() : PostedNothing(), true) << c.text.toStdString();
    }
    // New phrases are appended at the end of their group.
    EXPECT_EQ(TreePhrases(1), (QStringList{QStringLiteral("再见"), QStringLiteral("欢迎再来")}));
    EXPECT_EQ(TreePhrases(0).last(), QStringLiteral("欢迎再来"));
}

TEST_F(PhraseManager, AddPhraseToAMissingGroupIsAFailureNotASuccess) {
    Open();
    Fill(QStringLiteral("没有这个组"), QStringLiteral("您好"));
    Click(CDlgMsgManager::IdAddPhrase);
    EXPECT_EQ(TakeBox(), std::make_pair(ApplicationName(), QStringLiteral("该组不存在，添加常用语失败")));
    EXPECT_TRUE(PostedNothing());
    // A failed add leaves the file byte for byte unchanged.
    EXPECT_EQ(FileBytes(), kPhrases);
    EXPECT_EQ(TreeGroups().size(), 2);
}

TEST_F(PhraseManager, DeleteGroupAsksFirstAndCancelLeavesTheFileAlone) {
    Open();
    const QString app = ApplicationName();

    Fill(QString(), QString());
    Click(CDlgMsgManager::IdDeleteGroup);
    EXPECT_EQ(TakeBox(), std::make_pair(kNotice, QStringLiteral("请选中你要删除的组!")));

    Fill(QStringLiteral("问候"), QString());
    // Cancel answers the confirmation, so nothing is deleted and nothing is posted.
    boxes.QueueAnswer(IdCancel);
    Click(CDlgMsgManager::IdDeleteGroup);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("删除组后将不能恢复,你确定删除吗?"));
    // Only the low four style bits, where the button set is compared, are checked; any icon bits
    // are ignored.
    EXPECT_EQ(boxes.Shown()[0].style & 0x0F, MbOkCancel);
    boxes.Clear();
    EXPECT_EQ(FileBytes(), kPhrases);
    EXPECT_TRUE(PostedNothing());

    boxes.QueueAnswer(IdOk);
    Click(CDlgMsgManager::IdDeleteGroup);
    // The confirmation counts as the first box and the result as the second.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].caption, app);
    EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("删除组成功"));
    boxes.Clear();
    EXPECT_TRUE(PostedOnce());
    EXPECT_EQ(TreeGroups(), QStringList{QStringLiteral("售后")});
    EXPECT_FALSE(FileBytes().contains("请稍等")); // its phrases went with it

    Click(CDlgMsgManager::IdDeleteGroup); // OK again: the group is gone now
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("该组不存在，删除组失败"));
    EXPECT_TRUE(PostedNothing());
}

TEST_F(PhraseManager, DeletePhraseMapsItsResults) {
    Open();
    const QString app = ApplicationName();

    Fill(QStringLiteral("问候"), QString());
    Click(CDlgMsgManager::IdDeletePhrase);
    EXPECT_EQ(TakeBox(), std::make_pair(kNotice, QStringLiteral("请选中你要删除的内容!")));

    // A phrase without a group: nothing at all.
    Fill(QString(), QStringLiteral("请稍等"));
    Click(CDlgMsgManager::IdDeletePhrase);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(FileBytes(), kPhrases);
    EXPECT_TRUE(PostedNothing());

    Fill(QStringLiteral("问候"), QStringLiteral("请稍等"));
    Click(CDlgMsgManager::IdDeletePhrase);
    EXPECT_EQ(TakeBox(), std::make_pair(app, QStringLiteral("删除常用语成功")));
    EXPECT_TRUE(PostedOnce());
    EXPECT_EQ(TreePhrases(0), QStringList{QStringLiteral("您好，请问有什么可以帮您？")});

    // The fields still name the phrase just deleted, so the second delete finds nothing.
    Click(CDlgMsgManager::IdDeletePhrase);
    EXPECT_EQ(TakeBox(), std::make_pair(app, QStringLiteral("该常用语不存在")));
    EXPECT_TRUE(PostedNothing());
}

TEST_F(PhraseManager, AFileThatCannotBeReadOrWrittenIsReportedAndNothingIsPosted) {
    // A file that does not parse is never written over.
    const QByteArray broken = "<MSG msgType=\"a\"><ITEM msgContext=\"b\"/></MSG><MSG msgType=";
    test::WriteAll(PhraseFile(), broken);
    Open();
    const QString app = ApplicationName();
    const struct {
        int button;
        QString group, phrase, text;
    } cases[] = {
        {CDlgMsgManager::IdAddGroup, QStringLiteral("新组"), QString(),
         QStringLiteral("常用语文件读写失败，添加组失败")},
        {CDlgMsgManager::IdAddPhrase, QStringLiteral("a"), QStringLiteral("c"),
         QStringLiteral("常用语文件读写失败，添加常用语失败")},
        {CDlgMsgManager::IdDeleteGroup, QStringLiteral("a"), QString(),
         QStringLiteral("常用语文件读写失败，删除组失败")},
        {CDlgMsgManager::IdDeletePhrase, QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("常用语文件读写失败，删除常用语失败")},
    };
    for (const auto& c : cases) {
        Fill(c.group, c.phrase);
        Click(c.button);
        // At least one box is required and only the last is checked, since these cases don't need
        // exactly one.
        ASSERT_FALSE(boxes.Shown().empty());
        EXPECT_EQ(boxes.Shown().back().caption, app);
        EXPECT_EQ(boxes.Shown().back().text, c.text);
        boxes.Clear();
        EXPECT_TRUE(PostedNothing()) << c.text.toStdString();
        // Every failed action leaves the unparsable bytes in place.
        EXPECT_EQ(FileBytes(), broken);
    }

    // No folder to write into: the new group cannot be saved.
    ASSERT_TRUE(QDir(folder.File(QStringLiteral("xml"))).removeRecursively());
    Fill(QStringLiteral("新组"), QString());
    Click(CDlgMsgManager::IdAddGroup);
    EXPECT_EQ(TakeBox(), std::make_pair(app, QStringLiteral("常用语文件读写失败，添加组失败")));
    EXPECT_TRUE(PostedNothing());
}

TEST_F(PhraseManager, TheGroupNameTakesFiftyTypedCharactersButKeepsALongerStoredName) {
    // Ten characters over the 50-character limit on the group edit.
    const QString longName(60, QChar(u'组'));
    test::WriteAll(PhraseFile(), QStringLiteral("<MSG msgType=\"%1\"/>").arg(longName).toUtf8());
    Open();
    QLineEdit* edit = manager->GroupNameEdit();
    edit->setFocus();
    // After 49 typed characters only one more fits: "bc" keeps just the 'b', giving 50.
    QTest::keyClicks(edit, QString(49, QChar(u'a')));
    QTest::keyClicks(edit, QStringLiteral("bc"));
    EXPECT_EQ(edit->text(), QString(49, QChar(u'a')) + u'b');
    // A paste is cut to what still fits.
    edit->setText(QString(45, QChar(u'a')));
    edit->setCursorPosition(2);
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
    edit->paste();
    // 45 characters leave room for 5, so "0123456789" is cut to "01234" and inserted at position
    // 2. That gives 50 characters with the cursor at 2 + 5 = 7.
    EXPECT_EQ(edit->text(), QStringLiteral("aa01234") + QString(43, QChar(u'a')));
    EXPECT_EQ(edit->cursorPosition(), 7);

    // Picked from the tree, the 60-character name stays whole and the group can be deleted.
    QTest::mouseClick(manager->Tree()->viewport(), Qt::LeftButton, {},
                      ItemCenter(manager->Tree()->topLevelItem(0)));
    EXPECT_EQ(edit->text(), longName);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The 60-character name is over the limit, yet deleting a character is accepted.
    EXPECT_EQ(edit->text().size(), 59); // shortening is allowed
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text().size(), 59); // growing is not
    // Restores the full stored name so the delete below matches the group in the file.
    edit->setText(longName);
    Click(CDlgMsgManager::IdDeleteGroup);
    EXPECT_EQ(boxes.Shown().back().text, QStringLiteral("删除组成功"));
}

} // namespace
