// How the main window ends: the close with window work still queued, a close already decided (a
// termination signal) while a box is up, the close button and the tray menu on a desktop whose
// notification area comes after the sign-in or never, the connecting window's place, and the toolkit's own
// texts in Chinese.

#include "app/LogFile.h"
#include "app/Session.h"
#include "app/ui/DlgMain.h"
#include "controls/MessageBox.h"
#include "controls/SaveTextDialog.h"
#include "controls/SkinButton.h"
#include "data/AccessStore.h"
#include "windows/DlgChat.h"
#include "windows/DlgConnect.h"
#include "windows/DlgOnLineUser.h"

#include "MainWindowSupport.h"
#include "TestSupport.h"
#include "UserKeyScope.h"
#include "X11Session.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 50;
constexpr int kAgentUid = 1001;
const QString kVid = QStringLiteral("1365000000001");
constexpr const char* kWayVariable = "VELMORA_CLOSE_WITH_WORK";

VisitorEvent Event(const char* code, int state) {
    return test::MakeVisitorEvent(kVid, code, state, kAgentUid);
}

// The window work a service hands over from its own thread at the moment of the close.
void QueueFromWorker(CDlgMain& main, const QByteArray& way) {
    std::thread worker([&] {
        if (way == "line") {
            VisitorEvent line = Event(VISITOR_EVENT_CHAT, 3);
            line.text = QStringLiteral("还在吗？");
            line.chatFlag = 1;
            main.OnVisitorEvent(line);
        } else {
            stVisitorNotice idle;
            idle.code = QStringLiteral("0x0002");
            idle.text = kVid;
            idle.state = 5;
            main.OnConversationEvent(idle);
        }
    });
    worker.join();
}

// The agent confirms the close while the services still hand window work to the UI thread: a line
// from the visitor on screen, or the idle watchdog's notice about that visitor. That work sits in the
// UI thread's queue when the services are released; it must never run on them. A fault here hangs
// (a mutex inside a freed service) or crashes, so the rounds run in a child process with a time limit.
//
// One round: a main window on line with its local store open and a visitor's conversation on
// screen; the work is queued, the agent answers OK to the question, and the queue is then run.
void CloseWithWorkQueued(const QByteArray& way) {
    test::ProgramFolder folder;
    test::UserKeyScope key;
    MessageBoxRecorder boxes;
    test::FreshServices services;
    const QString store = folder.File(QStringLiteral("UserData.mdb"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb"),
                            store));
    {
        CDlgMain main{nullptr, test::FastMainWindowOptions()};
        main.OnInitDialog();
        main.SetForegroundCheck([] { return true; });
        ASSERT_EQ(HaccessCtr::GetInstance()->Open(store), 1);
        Session().uid = kAgentUid;
        Session().online = 1;

        std::thread([&] { main.OnVisitorEvent(Event(VISITOR_EVENT_STATE, 3)); }).join();
        ASSERT_TRUE(test::WaitUntil([&] { return main.OnlineList()->FindVisitorRow(kVid) >= 0; }));
        main.ConversationPanel()->SelectVisitor(kVid);
        ASSERT_EQ(main.ConversationPanel()->CurrentVisitor(), kVid);

        QueueFromWorker(main, way);
        boxes.QueueAnswer(IdOk);
        main.OnMenuCommand(CDlgMain::CmdExit);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("您确定要退出Velmora吗？"));
        ASSERT_TRUE(main.Host()->IsClosed());
        EXPECT_EQ(HaccessCtr::GetInstance(), nullptr) << "released";
        test::WaitUntil([] { return false; }, 30ms); // whatever is queued gets its chance to run
    }
    CLogFile::DeleteInstance();
}

} // namespace

namespace {

// Runs the tests of `filter` in a child process of this program with `variables` added to its
// environment, and expects them to pass within the time limit.
void ExpectChildPasses(const QString& filter, const std::vector<std::pair<QString, QString>>& variables,
                       int timeLimitMs) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(timeLimitMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << "the child hung:\n" << output.right(4000).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.right(4000).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.right(4000).toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(4000).toStdString();
}

} // namespace

TEST(CloseWithQueuedWindowWork, FiftyRoundsEachWayInAChildProcessWithATimeLimit) {
    for (const char* way : {"line", "idle"}) {
        SCOPED_TRACE(way);
        ExpectChildPasses(QStringLiteral("CloseWithQueuedWindowWorkRounds.*"),
                          {{QString::fromLatin1(kWayVariable), QString::fromLatin1(way)}}, 240000);
    }
}

// The child's part (skipped when run on its own).
TEST(CloseWithQueuedWindowWorkRounds, Rounds) {
    const QByteArray way = qgetenv(kWayVariable);
    if (way.isEmpty())
        GTEST_SKIP() << "runs in the child process of FiftyRoundsEachWayInAChildProcessWithATimeLimit";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        CloseWithWorkQueued(way);
        if (::testing::Test::HasFailure())
            return;
    }
}

namespace {

constexpr const char* kTrayOwnerVariable = "VELMORA_LATE_TRAY_OWNER";

} // namespace

// The close button with a real notification area that comes after the sign-in: in a child process of
// this program on the X platform, on a virtual display of its own, where a bare tray manager starts
// once the sign-in's icon was added.
TEST(CloseButtonWithALateNotificationArea, OnAVirtualDisplayInAChildProcess) {
#ifndef VELMORA_TRAY_OWNER
    GTEST_SKIP() << "the tray manager for tests was not built (no X client library)";
#else
    if (!test::VirtualDisplay::ToolsAvailable())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup.sh installs them)";
    test::VirtualDisplay display;
    ASSERT_TRUE(display.Started());
    ExpectChildPasses(QStringLiteral("CloseButtonWithALateNotificationAreaChild.*"),
                      {{QStringLiteral("DISPLAY"), display.Name()},
                       {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                       {QString::fromLatin1(kTrayOwnerVariable), QStringLiteral(VELMORA_TRAY_OWNER)}},
                      120000);
#endif
}

// The child's part (skipped when run on its own).
TEST(CloseButtonWithALateNotificationAreaChild, HidesOnlyWithTheIconShown) {
    const QString owner = qEnvironmentVariable(kTrayOwnerVariable);
    if (owner.isEmpty())
        GTEST_SKIP() << "runs in the child process of CloseButtonWithALateNotificationArea";
    test::ProgramFolder folder;
    test::UserKeyScope key;
    test::FreshServices services;
    MessageBoxRecorder boxes;
    {
        CDlgMain main{nullptr, test::FastMainWindowOptions()};
        main.OnInitDialog();
        main.setGeometry(0, 0, 980, 600);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        ASSERT_FALSE(IsTrayAvailable());
        main.AddTrayIcon(QStringLiteral("Velmora: 小林"), kTrayIconId); // as the sign-in adds it
        ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).visible; }));
        EXPECT_FALSE(TrayIconState(&main).shown);

        QProcess tray;
        tray.start(owner, {});
        ASSERT_TRUE(tray.waitForReadyRead(10000));
        ASSERT_EQ(tray.readLine().trimmed(), "OWNER");
        ASSERT_TRUE(test::WaitUntil([] { return IsTrayAvailable(); }));
        main.Button(CDlgMain::IdClose)->click();
        EXPECT_TRUE(TrayIconState(&main).shown);
        EXPECT_FALSE(main.isVisible());
        EXPECT_FALSE(main.Host()->IsClosed());

        // The notification area goes: the close button ends the program again (off line, unasked).
        tray.closeWriteChannel();
        ASSERT_TRUE(tray.waitForFinished(10000));
        ASSERT_TRUE(test::WaitUntil([] { return !IsTrayAvailable(); }));
        main.show();
        main.Button(CDlgMain::IdClose)->click();
        EXPECT_TRUE(main.Host()->IsClosed());
        EXPECT_TRUE(boxes.Shown().empty());
    }
    CLogFile::DeleteInstance();
}

namespace {

// A main window after its start, not signed in; message boxes recorded unless a test shows real ones.
class MainClose : public ::testing::Test {
protected:
    void SetUp() override { main.OnInitDialog(); }
    void TearDown() override { CLogFile::DeleteInstance(); }

    // The modal window up now, once it shows (real message boxes and dialogs run their own loop).
    template <typename W> static void WhenShown(std::function<void(W*)> act) {
        QTimer::singleShot(0, [act] {
            W* shown = nullptr;
            test::WaitUntil(
                [&] { return (shown = qobject_cast<W*>(QApplication::activeModalWidget())) != nullptr; });
            act(shown);
        });
    }
    static void SaveShot(const QImage& image, const char* name) {
        ASSERT_TRUE(
            image.save(QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath(QLatin1String(name))));
    }

    test::ProgramFolder folder;
    test::UserKeyScope key;
    test::FreshServices services;
    CDlgMain main{nullptr, test::FastMainWindowOptions()};
};

} // namespace

TEST_F(MainClose, CloseButtonAndAgentPictureFollowTheNotificationArea) {
    MessageBoxRecorder boxes;
    CxSkinButton* picture = main.Button(CDlgMain::IdAgentPicture);
    main.setGeometry(0, 0, 980, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    {
        // The sign-in's icon, added while the desktop has no notification area.
        test::TrayAvailability none(false);
        main.AddTrayIcon(QStringLiteral("Velmora: 小林"), kTrayIconId);
        ASSERT_TRUE(test::WaitUntil([&] { return TrayIconState(&main).visible; }));
        EXPECT_FALSE(TrayIconState(&main).shown);
    }
    {
        // A notification area that appears after the sign-in: the close button puts the icon there
        // and then hides to it, and the picture has no menu.
        test::TrayAvailability tray(true);
        main.Button(CDlgMain::IdClose)->click();
        EXPECT_TRUE(TrayIconState(&main).shown);
        EXPECT_FALSE(main.isVisible());
        EXPECT_FALSE(main.Host()->IsClosed());
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10),
                                     picture->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(picture, &rightClick);
        EXPECT_FALSE(main.TrayMenu()->isVisible());
    }
    test::TrayAvailability tray(false);
    main.show();
    // Without one the tray menu opens from a right click on the agent picture.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10),
                                 picture->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(picture, &rightClick);
    ASSERT_TRUE(test::WaitUntil([&] { return main.TrayMenu()->isVisible(); }));
    QStringList texts;
    for (QAction* action : main.TrayMenu()->actions()) {
        texts << action->text();
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("常用语"), QStringLiteral("上线"), QStringLiteral("离开"),
                                  QStringLiteral("退出Velmora")}));
    main.TrayMenu()->hide();

    // ... and the close button is "退出Velmora": on line it asks (Cancel keeps the program), then ends.
    Session().online = 1;
    boxes.QueueAnswer(IdCancel);
    main.Button(CDlgMain::IdClose)->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("您确定要退出Velmora吗？"));
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.Host()->IsClosed());
    QSignalSpy ended(&main, &CDlgMain::DialogEnded);
    boxes.QueueAnswer(IdOk);
    main.Button(CDlgMain::IdClose)->click();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(main.Host()->IsClosed());
    EXPECT_FALSE(main.isVisible());
}

TEST_F(MainClose, ADecidedCloseEndsTheOpenQuestionAndSignsOutWithoutAsking) {
    Session().online = 1;
    QSignalSpy ended(&main, &CDlgMain::DialogEnded);
    int questions = 0;
    // From inside the UI thread's loop, as in the program (the box then runs a loop inside it).
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        // The agent's close shows the question; a termination signal comes while it is up.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            ++questions;
            EXPECT_EQ(box->text(), QStringLiteral("您确定要退出Velmora吗？"));
            main.CloseDecided();
            EXPECT_FALSE(main.Host()->IsClosed()) << "never inside the box's own loop";
        });
        main.OnMenuCommand(CDlgMain::CmdExit);
        loop.quit();
    });
    loop.exec();
    ASSERT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(main.Host()->IsClosed());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    main.CloseDecided(); // a second signal changes nothing
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(MainClose, ADecidedCloseOffLineEndsAtOnce) {
    MessageBoxRecorder boxes;
    QSignalSpy ended(&main, &CDlgMain::DialogEnded);
    main.CloseDecided();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(main.Host()->IsClosed());
}

TEST_F(MainClose, ConnectingWindowAtTheScreensHalvesRoundedDown) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    main.StartConnecting();
    const QWidget* connect = main.ConnectWindow();
    EXPECT_EQ(connect->pos(),
              QPoint(screen.width() / 2 - connect->width() / 2, screen.height() / 2 - connect->height() / 2));
    if (screen.size() == QSize(800, 800)) { // the offscreen screen
        EXPECT_EQ(connect->pos(), QPoint(212, 265));
    }
}

// The close question and the save dialog with the toolkit's texts in Chinese, saved as
// close_question.png and save_dialog.png in the program folder.
TEST_F(MainClose, TheToolkitsOwnTextsAreChinese) {
    QImage question;
    QStringList buttons;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        question = box->grab().toImage();
        box->reject();
    });
    EXPECT_EQ(ShowMessageBox(&main, QStringLiteral("您确定要退出Velmora吗？"), QStringLiteral("提示"),
                             MbOkCancel | MbIconWarning),
              IdCancel);
    EXPECT_TRUE(buttons.contains(QStringLiteral("确定"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("取消"))) << buttons.join(u',').toStdString();
    SaveShot(question, "close_question.png");

    QImage dialog;
    QStringList dialogButtons;
    WhenShown<QFileDialog>([&](QFileDialog* files) {
        for (QPushButton* button : files->findChildren<QPushButton*>())
            dialogButtons << button->text();
        files->resize(560, 380);
        dialog = files->grab().toImage();
        files->reject();
    });
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("记录"), &main), 0);
    EXPECT_TRUE(dialogButtons.contains(QStringLiteral("取消"))) << dialogButtons.join(u',').toStdString();
    SaveShot(dialog, "save_dialog.png");
}
