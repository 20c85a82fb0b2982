#include "app/Clock.h"
#include "app/VisitorEvent.h"
#include "controls/SkinButton.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"
#include "windows/BlackNameManagerDlg.h"
#include "windows/DlgMsgTip.h"

#include "../core/StoreFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

QStringList ListLines(const CBlackNameManagerDlg& dialog) {
    QStringList lines;
    for (int i = 0; i < dialog.List()->count(); ++i)
        lines.append(dialog.List()->item(i)->text());
    return lines;
}

// A store file of the test's own with one visitor whose stored name is "老顾客".
class NoticePopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = test::CopyTemplate(m_dir);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(m_store.Open(path), 1);
        stVisitorInfo visitor;
        visitor.vid = QStringLiteral("1001");
        visitor.name = QStringLiteral("老顾客");
        ASSERT_EQ(m_store.InsertVisitor(visitor), 1);
    }

    QTemporaryDir m_dir;
    HaccessCtr m_store;
    ManualClock m_clock{QDateTime(QDate(2013, 5, 7), QTime(9, 5, 7))};
    test::ClockScope m_clockScope{m_clock};
};

TEST_F(NoticePopupTest, TextsNamesAndTruncation) {
    CDlgMsgTip tip(&m_store);
    const QString s51 = QString(51, QChar(u'字'));
    const QString s52 = QString(48, QChar(u'字')) + QStringLiteral("尾巴四字");
    const struct {
        QString vid, name, text;
        QString shownText;
        QString header;
        int kind;
    } cases[] = {
        {"1001", "", "", "进入网站", "访客 老顾客: [09:05:07]", 1},
        {"2002", "", "离开网站", "离开网站", "访客 2002: [09:05:07]", 1},
        {"1001", "小王", "在吗", "在吗", "访客 小王: [09:05:07]", 0},
        {"2002", "", s51, s51, "访客 2002: [09:05:07]", 0},
        {"2002", "", s52, QString(48, QChar(u'字')) + "....", "访客 2002: [09:05:07]", 0},
        // Only the exact texts of entering and leaving count as such.
        {"2002", "", "进入网站 ", "进入网站 ", "访客 2002: [09:05:07]", 0},
    };
    for (const auto& c : cases) {
        tip.SetInfo(c.vid, c.name, c.text);
        EXPECT_EQ(tip.NoticeText(), c.shownText) << c.text.toStdString();
        EXPECT_EQ(tip.HeaderText(), c.header) << c.text.toStdString();
        EXPECT_EQ(tip.NoticeKind(), c.kind) << c.text.toStdString();
        EXPECT_FALSE(tip.isVisible());
    }
    // The cut text is kept: a second setting of the same notice stays at 52 characters.
    tip.SetInfo("2002", "", s52);
    EXPECT_EQ(tip.NoticeText().size(), 52);

    // Without a store the id stands in for a missing name.
    CDlgMsgTip bare(nullptr);
    bare.SetInfo("1001", "", "");
    EXPECT_EQ(bare.HeaderText(), QStringLiteral("访客 1001: [09:05:07]"));
}

TEST_F(NoticePopupTest, SizePlaceAndWindowKind) {
    EXPECT_EQ(CDlgMsgTip::CornerPosition(QRect(0, 0, 1920, 1040)), QPoint(1920 - 285 - 10, 1040 - 148));
    EXPECT_EQ(CDlgMsgTip::CornerPosition(QRect(100, 30, 800, 570)), QPoint(900 - 295, 600 - 148));

    CDlgMsgTip tip(&m_store);
    EXPECT_EQ(tip.size(), QSize(285, 148));
    EXPECT_EQ(tip.pos(), CDlgMsgTip::CornerPosition(QGuiApplication::primaryScreen()->availableGeometry()));
    // A tool window has no task-bar button; it stays above the others and has no frame.
    EXPECT_TRUE(tip.isWindow());
    EXPECT_EQ(tip.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(tip.isVisible());

    // The default hide interval is ten seconds.
    EXPECT_EQ(kNoticeHideAfter, 10000ms);
    tip.ShowNotice("1001", "", "");
    ASSERT_TRUE(test::WaitUntil([&] { return tip.isVisible(); }));
    EXPECT_TRUE(tip.IsHideTimerActive());
}

TEST_F(NoticePopupTest, SecondNoticeRestartsTheHideTimer) {
    // Long enough that a busy machine's lag of a second cannot hide the first notice before the
    // second comes. The timer is a precise one: it never fires early.
    constexpr auto kInterval = 2500ms;
    CDlgMsgTip tip(&m_store);
    tip.SetHideInterval(kInterval);
    tip.ShowNotice("1001", "", "");
    ASSERT_TRUE(test::WaitUntil([&] { return tip.isVisible(); }));
    QTest::qWait(1000);
    ASSERT_TRUE(tip.isVisible());
    const auto secondPosted = std::chrono::steady_clock::now();
    tip.ShowNotice("2002", "", "在吗");

    ASSERT_TRUE(test::WaitUntil([&] { return !tip.isVisible(); }, 10s));
    // Hidden a full interval after the second notice (without the restart it would hide at most
    // 1500 ms after it).
    EXPECT_GE(std::chrono::steady_clock::now() - secondPosted, kInterval - 50ms);
    EXPECT_FALSE(tip.IsHideTimerActive());
    // The texts survive hiding.
    EXPECT_EQ(tip.VisitorId(), QStringLiteral("2002"));
    EXPECT_EQ(tip.NoticeText(), QStringLiteral("在吗"));
}

// Notices from a worker reach the window whole and in order: the last one is what stays shown.
TEST_F(NoticePopupTest, NoticesFromAWorkerThreadArriveWholeInOrder) {
    CDlgMsgTip tip(&m_store);
    std::thread worker([&tip] {
        for (int i = 1; i <= 20; ++i)
            tip.ShowNotice(QString::number(3000 + i), QStringLiteral("客%1").arg(i),
                           QStringLiteral("第%1条").arg(i));
    });
    worker.join();
    ASSERT_TRUE(test::WaitUntil([&] { return tip.VisitorId() == QStringLiteral("3020"); }));
    QCoreApplication::processEvents(); // nothing older may still be on its way
    EXPECT_EQ(tip.VisitorId(), QStringLiteral("3020"));
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.IsHideTimerActive());
    EXPECT_EQ(tip.VisitorName(), QStringLiteral("客20"));
    EXPECT_EQ(tip.NoticeText(), QStringLiteral("第20条"));
}

TEST_F(NoticePopupTest, TextAreaClickReportsAndHidesBandDragsCloseHides) {
    CDlgMsgTip tip(&m_store);
    QSignalSpy clicked(&tip, &CDlgMsgTip::TipClicked);
    auto show = [&](const QString& vid, const QString& text) {
        tip.ShowNotice(vid, "", text);
        return test::WaitUntil([&] { return tip.isVisible() && tip.VisitorId() == vid; });
    };

    // A press in the top band and a move drag the window; nothing is reported.
    ASSERT_TRUE(show("1001", ""));
    const QPoint start = tip.pos();
    test::SendMouse(&tip, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(70, -10), QPointF(tip.mapToGlobal(QPoint(70, -10))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tip, &move);
    test::SendMouse(&tip, QEvent::MouseButtonRelease, QPoint(70, -10) + start - tip.pos(), Qt::LeftButton,
                    Qt::NoButton);
    EXPECT_EQ(tip.pos(), start + QPoint(-30, -20));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(tip.isVisible());

    // A click outside both areas does nothing.
    test::Click(&tip, QPoint(10, 120));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(tip.isVisible());

    // A click in the text area reports once and hides: 1 for entering the site, 0 for a chat line.
    const struct {
        QString vid, text;
        QPoint at;
        int kind;
    } clicks[] = {{"1001", "", QPoint(22, 45), 1},
                  {"2002", "离开网站", QPoint(279, 104), 1},
                  {"3003", "你好", QPoint(150, 80), 0}};
    for (const auto& c : clicks) {
        ASSERT_TRUE(show(c.vid, c.text));
        clicked.clear();
        test::Click(&tip, c.at);
        ASSERT_EQ(clicked.count(), 1) << c.vid.toStdString();
        EXPECT_EQ(clicked[0][0].toInt(), c.kind);
        EXPECT_EQ(clicked[0][1].toString(), c.vid);
        EXPECT_FALSE(tip.isVisible());
        EXPECT_FALSE(tip.IsHideTimerActive());
    }

    // The close button hides without reporting.
    ASSERT_TRUE(show("1001", ""));
    clicked.clear();
    tip.CloseButton()->click();
    EXPECT_FALSE(tip.isVisible());
    EXPECT_FALSE(tip.IsHideTimerActive());
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(NoticePopupTest, ScreenshotShowsBlueHeaderBodyAndPicture) {
    const QString programDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    SetCurrentDirOverride(programDir);
    CDlgMsgTip tip(&m_store);
    SetCurrentDirOverride(QString());
    tip.ShowNotice("1001", "", "您好，请问这件商品还有货吗？我想今天下单，明天能发货吗？谢谢");
    ASSERT_TRUE(test::WaitUntil([&] { return tip.isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
    const QImage image = test::SaveScreenshot(&tip, "notice_popup");
    ASSERT_EQ(image.size(), QSize(285, 148));

    // The header is blue on white, the body dark on white, and the picture covers the rest.
    const int blue = test::CountPixels(image, QRect(40, 44, 200, 14), [](const QColor& c) {
        return c.blue() > 160 && c.red() < 120 && c.green() < 120;
    });
    EXPECT_GT(blue, 40);
    EXPECT_GT(test::CountPixels(image, QRect(40, 65, 215, 68), test::IsDark), 150);
    const int picture = test::CountPixels(image, QRect(0, 0, 285, 40), [](const QColor& c) {
        return c != QColor(Qt::white) && !test::IsDark(c);
    });
    EXPECT_GT(picture, 2000);
    // The bell icon.
    EXPECT_GT(test::CountPixels(image, QRect(15, 43, 16, 16),
                                [](const QColor& c) { return c != QColor(Qt::white); }),
              20);
}

class BlacklistDialogTest : public ::testing::Test {
protected:
    CBlacklist m_blacklist;
};

TEST_F(BlacklistDialogTest, ListsSortedAndLiftsOneOfThree) {
    m_blacklist.Add("200", "2013-05-07 09:01");
    m_blacklist.Add("300", "2013-05-07 09:02");
    m_blacklist.Add("100", "2013-05-07 09:03");
    CBlackNameManagerDlg dialog(m_blacklist);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("屏蔽访客"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog.UnblockButton()->isDefault());
    EXPECT_EQ(ListLines(dialog), (QStringList{"100", "200", "300"}));
    EXPECT_EQ(dialog.SelectedVid(), "100");
    EXPECT_EQ(dialog.VidField()->text(), "100");
    EXPECT_EQ(dialog.TimeField()->text(), "2013-05-07 09:03");

    dialog.List()->setCurrentRow(1);
    EXPECT_EQ(dialog.SelectedVid(), "200");
    EXPECT_EQ(dialog.TimeField()->text(), "2013-05-07 09:01");
    dialog.UnblockButton()->click();

    EXPECT_EQ(m_blacklist.IsBlackListed("200"), 0);
    EXPECT_EQ(m_blacklist.IsBlackListed("100"), 1);
    EXPECT_EQ(m_blacklist.IsBlackListed("300"), 1);
    EXPECT_EQ(ListLines(dialog), (QStringList{"100", "300"}));
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    EXPECT_EQ(dialog.VidField()->text(), "100");
    EXPECT_EQ(dialog.TimeField()->text(), "2013-05-07 09:03");

    // Blocks added while the dialog is open show only after its next refill.
    m_blacklist.Add("050", "2013-05-07 09:04");
    EXPECT_EQ(dialog.List()->count(), 2);
    dialog.FillList();
    EXPECT_EQ(ListLines(dialog), (QStringList{"050", "100", "300"}));
}

TEST_F(BlacklistDialogTest, EmptiedDialogLiftsNothing) {
    m_blacklist.Add("100", "2013-05-07 09:03");
    CBlackNameManagerDlg dialog(m_blacklist);
    CBlackNameManagerDlg other(m_blacklist);
    dialog.UnblockButton()->click();
    EXPECT_EQ(m_blacklist.Count(), 0);
    EXPECT_EQ(dialog.List()->count(), 0);
    EXPECT_TRUE(dialog.VidField()->text().isEmpty());
    EXPECT_TRUE(dialog.TimeField()->text().isEmpty());
    EXPECT_TRUE(dialog.SelectedVid().isEmpty());

    // The other dialog still shows the lifted block: lifting it again removes nothing.
    other.UnblockButton()->click();
    EXPECT_EQ(other.List()->count(), 0);

    // The visitor is blocked again from the list; the emptied dialog has nothing selected and lifts
    // nothing, then shows the new block.
    m_blacklist.Add("100", "2013-05-07 09:30");
    dialog.UnblockButton()->click();
    EXPECT_EQ(m_blacklist.IsBlackListed("100"), 1);
    EXPECT_EQ(ListLines(dialog), QStringList{"100"});
    EXPECT_EQ(dialog.TimeField()->text(), "2013-05-07 09:30");
}

TEST_F(BlacklistDialogTest, Screenshot) {
    m_blacklist.Add("13800001111", "2013-05-07 09:03");
    m_blacklist.Add("13800002222", "2013-05-07 10:15");
    CBlackNameManagerDlg dialog(m_blacklist);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = test::SaveScreenshot(&dialog, "blacklist_dialog");
    // Ids in the list and the labels and buttons drawn in dark text.
    EXPECT_GT(test::CountPixels(image, dialog.List()->geometry(), test::IsDark), 60);
    EXPECT_GT(test::CountPixels(image, dialog.UnblockButton()->geometry(), test::IsDark), 30);
    EXPECT_GT(test::CountPixels(image, dialog.TimeField()->geometry(), test::IsDark), 40);
}

} // namespace
