/*
 * Tests the three sign-in windows on SignInFixture, which supplies a host that records login
 * commands, recorded message boxes, a folder holding the ini file, and IniPath and LoginXmlPath.
 * CDlgConnect shows one text per status code and sends a single Cancel to the host however it is
 * dismissed. CDlgNetSet reads ip and port from the ini at each opening and writes them back only
 * on OK. CDlgLogin checks its fields, takes a per-account lock file under s_org, sets the
 * session's loginState and hands Start to the host; Drag feeds press, move and release straight to
 * a window so moves need no real mouse.
 */
#include "app/LogFile.h"
#include "app/LoginXml.h"
#include "app/Session.h"
#include "app/SignInTexts.h"
#include "controls/HyperLink.h"
#include "controls/SkinButton.h"
#include "platform/DataProtector.h"
#include "windows/DlgConnect.h"
#include "windows/DlgLogin.h"
#include "windows/DlgNetSet.h"

#include "FaultInjection.h"
#include "LockHolder.h"
#include "QtPrinters.h"
#include "SignInFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::HolderProcess;
using velmora::test::ReadAll;
using velmora::test::SignInFixture;
using velmora::test::WaitUntil;
using velmora::test::WriteAll;

namespace {

// Sends a left-button drag of `delta` starting at `start` (client coordinates).
void Drag(QWidget& window, QPoint start, QPoint delta) {
    // Move and release carry start+delta both locally and globally, so a window that follows the
    // global difference ends exactly delta from where it was.
    const QPoint global = window.mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, start, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    QMouseEvent move(QEvent::MouseMove, start + delta, global + delta, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, start + delta, global + delta, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
}

// ---- connecting window ----

using ConnectWindow = SignInFixture;

TEST_F(ConnectWindow, MadeHiddenWithItsOwnTextLinkAndLayout) {
    // A new window is hidden at 377x271 with a starting text that is not status 0's; the cancel
    // button is centred and its bottom()+1 is 261, ten pixels above the lower edge.
    CDlgConnect dialog(&host);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.size(), QSize(377, 271));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmora-连接"));
    EXPECT_EQ(dialog.StatusLabel()->text(), QStringLiteral("正在连接服务器，请稍后...."));
    EXPECT_NE(dialog.StatusText(), ConnectStatusText(0));
    EXPECT_EQ(dialog.HelpLink()->GetURL(), QStringLiteral("http://help.example/"));
    EXPECT_EQ(dialog.HelpLink()->Text(), QStringLiteral("常见问题帮助?"));
    EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(340, 1, 32, 24));
    const QRect cancel = dialog.CancelButton()->geometry();
    EXPECT_EQ(cancel.x(), 377 / 2 - cancel.width() / 2);
    EXPECT_EQ(cancel.bottom() + 1, 271 - 10);
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("取消"));

    // An empty [url] information: no address.
    WriteAll(IniPath(), "[url]\r\ninformation=\r\n");
    // The help address is read from the ini when a window is made, so this second window sees the
    // rewritten file.
    CDlgConnect empty(&host);
    EXPECT_EQ(empty.HelpLink()->GetURL(), QString());
}

TEST_F(ConnectWindow, EveryStatusSetsItsTextAndLeavesTheVisibilityDocumented) {
    CDlgConnect dialog(&host);
    // Statuses 0 to 8 are tried on a shown and on a hidden window: the text always follows the
    // status, and the window stays shown only when it was shown and the status is 2 or more; 0 and
    // 1 hide it and no status shows a hidden window.
    for (int status = 0; status <= 8; ++status) {
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(testing::Message() << status << (shown ? " shown" : " hidden"));
            dialog.setVisible(shown);
            dialog.SetStatus(status);
            EXPECT_EQ(dialog.StatusLabel()->text(), ConnectStatusText(status));
            EXPECT_EQ(dialog.StatusText(), ConnectStatusText(status));
            EXPECT_EQ(dialog.isVisible(), shown && status >= 2);
        }
    }
    EXPECT_EQ(ConnectStatusText(2), QStringLiteral("机构\\工号\\密码错误，登录失败"));
    dialog.show();
    dialog.SetStatus(9); // not a status: nothing changes
    EXPECT_EQ(dialog.StatusText(), ConnectStatusText(8));
    EXPECT_TRUE(dialog.isVisible());
    // SetStatus never sends a command to the host.
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(ConnectWindow, StatusesFromAWorkerThreadArriveWholeAndInOrder) {
    CDlgConnect dialog(&host);
    dialog.show();
    std::vector<QString> seen;
    // PostStatus queues each status to the window's thread, so the worker touches nothing, and the
    // statuses apply in posted order, leaving the last one, 7, on show.
    std::thread worker([&dialog] {
        for (const int status : {3, 4, 2, 7})
            dialog.PostStatus(status);
    });
    worker.join();
    // Nothing has touched the window on the worker thread.
    EXPECT_EQ(dialog.StatusLabel()->text(), ConnectInitialText());
    ASSERT_TRUE(WaitUntil([&] { return dialog.StatusText() == ConnectStatusText(7); }));
    EXPECT_TRUE(dialog.isVisible());
    // A status 0 posted later hides the window once it is delivered.
    std::thread([&dialog] { dialog.PostStatus(0); }).join();
    ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.StatusLabel()->text(), ConnectStatusText(0));
}

TEST_F(ConnectWindow, CancelPostsOneCancelThenHidesAndTheWindowLives) {
    CDlgConnect dialog(&host);
    QPointer<CDlgConnect> alive(&dialog);
    // Four ways to dismiss: cancel button, close button, Escape and close(). Each must hide the
    // window before the Cancel is delivered, which onCommand records, send exactly one Cancel with
    // this dialog as sender, and leave the object alive for the next round.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton, {}, QPoint(36, 13)); },
        [&] { QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton, {}, QPoint(16, 12)); },
        [&] { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [&] { dialog.close(); },
    };
    size_t expected = 0;
    for (const auto& cancel : ways) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        bool hiddenWhenDelivered = false;
        host.onCommand = [&](LoginCommand) { hiddenWhenDelivered = !dialog.isVisible(); };
        cancel();
        EXPECT_FALSE(dialog.isVisible());
        ++expected;
        ASSERT_TRUE(WaitUntil([&] { return host.commands.size() == expected; }));
        EXPECT_EQ(host.commands.back().command, LoginCommand::Cancel);
        EXPECT_EQ(host.commands.back().sender, &dialog);
        EXPECT_TRUE(hiddenWhenDelivered);
        EXPECT_TRUE(alive);
    }
    // The extra wait shows that no late second Cancel follows.
    QTest::qWait(20);
    EXPECT_EQ(host.commands.size(), expected);

    // The cancel's status 5 finds the window hidden: the text waits for the next showing.
    dialog.SetStatus(5);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.StatusLabel()->text(), QStringLiteral("取消登录，登录失败"));
}

TEST_F(ConnectWindow, APressAnywhereMovesTheWindow) {
    CDlgConnect dialog(&host);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    // Unlike the other two windows, a press well below the title band still moves the connect
    // window by the full drag.
    Drag(dialog, QPoint(150, 200), QPoint(30, 20));
    EXPECT_EQ(dialog.pos(), before + QPoint(30, 20));
}

// ---- server settings dialog ----

using NetSetDialog = SignInFixture;

TEST_F(NetSetDialog, EachOpeningShowsTheFileAndCancelKeepsItByteForByte) {
    CDlgLogin login(&host, nullptr, {0ms, 1h});
    std::vector<std::pair<QString, QString>> shown;
    // The driver stands in for the dialog's modal run: it records what the edits show, changes
    // both, then dismisses with Cancel the first time and the close button the second; neither may
    // touch the ini.
    login.SetNetSetDriverForTesting([&](QDialog& d) {
        auto& dialog = static_cast<CDlgNetSet&>(d);
        shown.emplace_back(dialog.AddressEdit()->text(), dialog.PortEdit()->text());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("网络设置"));
        EXPECT_EQ(dialog.size(), QSize(377, 271));
        EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(340, 1, 32, 24));
        dialog.AddressEdit()->setText(QStringLiteral("changed"));
        dialog.PortEdit()->setText(QStringLiteral("1"));
        CxSkinButton* button = shown.size() == 1 ? dialog.CancelButton() : dialog.CloseButton();
        button->click();
    });
    const QByteArray first = ReadAll(IniPath());
    login.OnBtnNetSet();
    EXPECT_EQ(ReadAll(IniPath()), first);
    // Rewriting the file between openings proves the dialog reads it again each time.
    QByteArray second = first;
    second.replace("ip=127.0.0.1", "ip=other.host").replace("port=9000", "port=9100");
    WriteAll(IniPath(), second);
    login.OnBtnNetSet();
    EXPECT_EQ(ReadAll(IniPath()), second);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::pair(QStringLiteral("127.0.0.1"), QStringLiteral("9000")));
    EXPECT_EQ(shown[1], std::pair(QStringLiteral("other.host"), QStringLiteral("9100")));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(NetSetDialog, OkSavesTheTwoValuesAndSaysSo) {
    const struct {
        const char* label;
        QString address;
        QByteArray ipLine;
    } cases[] = {
        {"address", QStringLiteral("10.1.2.3"), "ip=10.1.2.3"},
        {"empty address", QString(), "ip="},
    };
    // Each case starts from kIni and a new dialog; OK replaces only the ip and port lines (an
    // empty address leaves a bare "ip="), shows one box captioned with the application name, and
    // accepts and hides the dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(IniPath(), SignInFixture::kIni);
        boxes.Clear();
        CDlgNetSet dialog;
        dialog.show();
        dialog.AddressEdit()->setText(c.address);
        dialog.PortEdit()->setText(QStringLiteral("9100"));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton, {}, QPoint(36, 13));
        QByteArray expected = SignInFixture::kIni;
        expected.replace("ip=127.0.0.1", c.ipLine).replace("port=9000", "port=9100");
        EXPECT_EQ(ReadAll(IniPath()), expected);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("配置成功"));
        EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(NetSetDialog, AFailedSaveSaysSoAndWritesNothing) {
    // With the ini folder gone the save can't succeed; the dialog must not recreate the folder and
    // still closes.
    QDir(folder.File(QStringLiteral("ini"))).removeRecursively();
    CDlgNetSet dialog;
    EXPECT_EQ(dialog.AddressEdit()->text(), QString()); // a missing file reads as ""
    dialog.show();
    dialog.AddressEdit()->setText(QStringLiteral("h"));
    dialog.OnBtnOk();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("配置失败"));
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("ini"))));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(NetSetDialog, AFullDiskSaysConfigFailedAndKeepsTheFile) {
    WriteAll(IniPath(), SignInFixture::kIni);
    CDlgNetSet dialog;
    dialog.show();
    dialog.AddressEdit()->setText(QStringLiteral("10.1.2.3"));
    {
        // Inside this scope the file size limit is 0 so the write fails; the test requires the
        // earlier file to survive byte for byte.
        test::FileSizeLimitScope full(0);
        dialog.OnBtnOk();
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("配置失败"));
    EXPECT_EQ(ReadAll(IniPath()), SignInFixture::kIni);
}

TEST_F(NetSetDialog, EditsTakeDigitsForThePortAndAHundredCharactersForTheAddress) {
    CDlgNetSet dialog;
    dialog.show();
    dialog.PortEdit()->clear();
    // Non-digit keys are dropped one by one, so of "9a0-1 2" only 9, 0, 1 and 2 remain.
    QTest::keyClicks(dialog.PortEdit(), QStringLiteral("9a0-1 2"));
    EXPECT_EQ(dialog.PortEdit()->text(), QStringLiteral("9012"));
    dialog.AddressEdit()->clear();
    // Of 120 typed characters only the first 100 are kept.
    QTest::keyClicks(dialog.AddressEdit(), QString(120, u'a'));
    EXPECT_EQ(dialog.AddressEdit()->text(), QString(100, u'a'));
}

TEST_F(NetSetDialog, OnlyTheTopBandMovesTheDialog) {
    CDlgNetSet dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    // A drag from y=60 leaves the dialog still; the same drag from y=10, inside the top band,
    // moves it by the delta.
    Drag(dialog, QPoint(150, 60), QPoint(20, 20));
    EXPECT_EQ(dialog.pos(), before);
    Drag(dialog, QPoint(150, 10), QPoint(20, 20));
    EXPECT_EQ(dialog.pos(), before + QPoint(20, 20));
}

// ---- sign-in window ----

class LoginWindow : public SignInFixture {
protected:
    // No wait after the first encrypt run and a one-hour automatic timer, so no remembered sign-in
    // fires during a test.
    static constexpr CDlgLogin::Intervals kNoAuto{0ms, std::chrono::hours(1)};

    void Fill(CDlgLogin& dialog, const QString& org, const QString& agent, const QString& password) {
        dialog.OrgEdit()->setText(org);
        dialog.AgentEdit()->setText(agent);
        dialog.PasswordEdit()->setText(password);
    }
};

TEST_F(LoginWindow, EmptyFieldsAreNamedInOrderAndStartNothing) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    // Fields are checked in order organisation, agent, password: the first empty one is named in
    // an OK-only box even if later ones are empty too, and nothing else happens, no command,
    // loginState 0 and no lock folder.
    const struct {
        const char* org;
        const char* agent;
        const char* password;
        const char16_t* message;
    } cases[] = {
        {"", "", "", u"请输入机构ID"},   {"", "2", "p", u"请输入机构ID"}, {"1", "", "", u"请输入用户ID"},
        {"1", "", "p", u"请输入用户ID"}, {"1", "2", "", u"请输入密码"},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        Fill(dialog, QString::fromLatin1(c.org), QString::fromLatin1(c.agent),
             QString::fromLatin1(c.password));
        dialog.OnBtnLogin();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, QString::fromUtf16(c.message));
        EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
        EXPECT_EQ(boxes.Shown()[0].style, MbOk);
    }
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(Session().loginState, 0);
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("s_org/org1"))));
}

TEST_F(LoginWindow, AFilledPressMakesTheLockFileAndStartsTheSignIn) {
    WriteAll(IniPath(), "[ims]\r\nip=localhost\r\nport=9000\r\n");
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    // ImsAddress reports localhost from the ini as 127.0.0.1.
    EXPECT_EQ(dialog.ImsAddress(), QStringLiteral("127.0.0.1"));
    WriteAll(IniPath(), "[ims]\r\nip=127.0.0.2\r\nport=9100\r\n"); // read again at the press
    int stateDuringStart = -1;
    // onCommand runs inside the press, where loginState is still 0 and the field values and the
    // reread ini are already readable; loginState turns 1 only after Start returns.
    host.onCommand = [&](LoginCommand) {
        stateDuringStart = Session().loginState;
        EXPECT_EQ(dialog.OrgId(), QStringLiteral("1")); // the values are there for the main window
        EXPECT_EQ(dialog.ImsAddress(), QStringLiteral("127.0.0.2"));
    };
    Fill(dialog, QStringLiteral("1"), QStringLiteral("800"), QStringLiteral("pw"));
    QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton, {}, QPoint(36, 13));
    ASSERT_EQ(host.commands.size(), 1u); // handed over during the press, not posted
    EXPECT_EQ(host.commands[0].command, LoginCommand::Start);
    EXPECT_EQ(host.commands[0].sender, &dialog);
    EXPECT_EQ(stateDuringStart, 0);
    EXPECT_EQ(Session().loginState, 1);
    // Organisation 1 and agent 800 give s_org/org1/800.ini inside the fixture folder, and the
    // press leaves that file in place.
    EXPECT_EQ(dialog.LockFilePath(), folder.File(QStringLiteral("s_org/org1/800.ini")));
    EXPECT_TRUE(QFileInfo(dialog.LockFilePath()).isFile());
    EXPECT_EQ(dialog.ImsPort(), QStringLiteral("9100"));
    EXPECT_EQ(dialog.Password(), QStringLiteral("pw"));
    EXPECT_TRUE(boxes.Shown().empty());

    // Shown again (after a cancel): Enter belongs to the sign-in window again.
    dialog.show();
    EXPECT_EQ(Session().loginState, 0);
}

TEST_F(LoginWindow, ALockOutOfReachLetsTheSignInGoOnAndTheLogSaysWhy) {
    // Init starts the log so the failed lock is written to Log/Log.txt.
    CLogFile::GetInstance()->Init();
    // A file where the organisation's folder belongs: the lock can be neither probed nor made.
    WriteAll(folder.File(QStringLiteral("s_org/org1")), "");
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    Fill(dialog, QStringLiteral("1"), QStringLiteral("800"), QStringLiteral("pw"));
    dialog.OnBtnLogin();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(host.Count(LoginCommand::Start), 1u);
    EXPECT_EQ(Session().loginState, 1);
    const QByteArray log = ReadAll(folder.File(QStringLiteral("Log/Log.txt")));
    CLogFile::DeleteInstance();
    EXPECT_TRUE(log.contains("s_org/org1/800.ini not taken (Not a directory)")) << log.toStdString();
}

TEST_F(LoginWindow, AnAccountHeldByAnotherProcessIsRefused) {
    const QString held = folder.File(QStringLiteral("s_org/org1/800.ini"));
    QDir().mkpath(folder.File(QStringLiteral("s_org/org1")));
    // HolderProcess keeps the lock from another process: the same organisation and agent are
    // refused with one box, another agent of that organisation signs in, and after Stop the first
    // account can too.
    HolderProcess holder(held);
    ASSERT_TRUE(holder.Held());
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    Fill(dialog, QStringLiteral("1"), QStringLiteral("800"), QStringLiteral("pw"));
    dialog.OnBtnLogin();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("已经登录了相同账号!"));
    EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(Session().loginState, 0);

    // Another agent number of the same organisation signs in.
    Fill(dialog, QStringLiteral("1"), QStringLiteral("801"), QStringLiteral("pw"));
    dialog.OnBtnLogin();
    EXPECT_EQ(host.Count(LoginCommand::Start), 1u);
    // Agent 801 added no box.
    EXPECT_EQ(boxes.Shown().size(), 1u);

    // Once the holder ends, the account is free.
    holder.Stop();
    Fill(dialog, QStringLiteral("1"), QStringLiteral("800"), QStringLiteral("pw"));
    dialog.OnBtnLogin();
    EXPECT_EQ(host.Count(LoginCommand::Start), 2u);
}

TEST_F(LoginWindow, ValuesThatAreNoPlainFileNameStopThePressSilently) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    // "..", ".", a slash, a backslash or a colon each stop the press without a box, a command or a
    // state change, and nothing appears under s_org.
    for (const auto& [org, agent] : {std::pair("..", "1"), std::pair("1", "a/b"), std::pair("a\\b", "1"),
                                     std::pair("1", "c:x"), std::pair("1", ".")}) {
        SCOPED_TRACE(std::string(org) + " " + agent);
        Fill(dialog, QString::fromLatin1(org), QString::fromLatin1(agent), QStringLiteral("pw"));
        dialog.OnBtnLogin();
    }
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(Session().loginState, 0);
    EXPECT_EQ(QDir(folder.File(QStringLiteral("s_org"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

TEST_F(LoginWindow, CheckBoxRules) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    // Filled means the agent field has text. Filled: ticking auto ticks remember too, clearing
    // auto leaves remember ticked, and remember can't be cleared while auto is ticked. Agent
    // empty: a click on remember clears both boxes and a click on auto leaves auto clear.
    // Remember() and AutoLogin() mirror the boxes as 1 or 0.
    const struct {
        const char* label;
        bool filled;
        bool remember, autoLogin; // before the click
        bool clickAuto;           // else the remember box
        bool rememberAfter, autoAfter;
    } cases[] = {
        {"filled, auto ticked", true, false, false, true, true, true},
        {"filled, auto cleared", true, true, true, true, true, false},
        {"filled, remember cleared while auto", true, true, true, false, true, true},
        {"filled, remember ticked", true, false, false, false, true, false},
        {"empty, remember ticked", false, false, true, false, false, false},
        {"empty, remember cleared", false, true, true, false, false, false},
        {"empty, auto ticked", false, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fill(dialog, QStringLiteral("1"), c.filled ? QStringLiteral("2") : QString(), QStringLiteral("p"));
        dialog.RememberBox()->setChecked(c.remember);
        dialog.AutoBox()->setChecked(c.autoLogin);
        QTest::mouseClick(c.clickAuto ? dialog.AutoBox() : dialog.RememberBox(), Qt::LeftButton, {},
                          QPoint(5, 5));
        EXPECT_EQ(dialog.RememberBox()->isChecked(), c.rememberAfter);
        EXPECT_EQ(dialog.AutoBox()->isChecked(), c.autoAfter);
        EXPECT_EQ(dialog.Remember(), c.rememberAfter ? 1 : 0);
        EXPECT_EQ(dialog.AutoLogin(), c.autoAfter ? 1 : 0);
    }
}

// Sees the events that reach the password edit after the window's own filter.
class EventSpy : public QObject {
public:
    // Returns false so every event goes on to the edit; key presses are kept by key code and other
    // events by type, and only what the window's filter let through gets here.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        else
            seen.push_back(event->type());
        return false;
    }
    std::vector<QEvent::Type> seen;
    std::vector<int> keys; // presses
};

TEST_F(LoginWindow, PasswordFieldSwallowsCtrlVAndTheRightButtonOnly) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.PasswordEdit();
    EventSpy spy;
    // Qt runs the most recently installed filter first, hence removing and reinstalling the
    // window's filter after the spy.
    edit->removeEventFilter(&dialog);
    edit->installEventFilter(&spy);
    edit->installEventFilter(&dialog); // the window's filter first, then the spy
    edit->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    QTest::keyClicks(edit, QStringLiteral("pwv"));
    EXPECT_EQ(edit->text(), QStringLiteral("pwv"));
    // A plain v is typed and reaches the spy once.
    EXPECT_EQ(std::count(spy.keys.begin(), spy.keys.end(), Qt::Key_V), 1);
    // Ctrl+V and Ctrl+Shift+V are swallowed: the text stays the same and no further V press
    // reaches the spy.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("pwv"));
    EXPECT_EQ(std::count(spy.keys.begin(), spy.keys.end(), Qt::Key_V), 1);

    // A right-button release and a context menu event are both stopped before the spy.
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &menu);
    EXPECT_EQ(std::count(spy.seen.begin(), spy.seen.end(), QEvent::MouseButtonRelease), 0);
    EXPECT_EQ(std::count(spy.seen.begin(), spy.seen.end(), QEvent::ContextMenu), 0);

    // A left-button release and other paste paths still reach the field.
    QMouseEvent left(QEvent::MouseButtonRelease, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &left);
    EXPECT_EQ(std::count(spy.seen.begin(), spy.seen.end(), QEvent::MouseButtonRelease), 1);
    // Shift+Insert is not blocked, reaches the spy and pastes the clipboard text.
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(std::count(spy.keys.begin(), spy.keys.end(), Qt::Key_Insert), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("pwvpasted"));
    edit->removeEventFilter(&spy);
}

TEST_F(LoginWindow, ShowsTheRememberedSignInBetweenTwoEncryptRuns) {
    // The window runs the encrypt script twice per construction, as the starts recorder shows,
    // with the remembered values read between the runs.
    test::MakeScript(folder.File(QStringLiteral("encrypt")));
    WriteAll(LoginXmlPath(), "<default/>");
    for (const int remember : {1, 0}) {
        SCOPED_TRACE(remember);
        // The last two values are the remember and automatic flags the window shows in its boxes.
        ASSERT_TRUE(LoginXml::Write(
            {QStringLiteral("机构"), QStringLiteral("8"), QStringLiteral("密码"), remember, 0}));
        const size_t before = starts.Starts().size();
        CDlgLogin dialog(&host, nullptr, kNoAuto);
        EXPECT_EQ(starts.Starts().size(), before + 2);
        EXPECT_EQ(dialog.OrgEdit()->text(), QStringLiteral("机构"));
        EXPECT_EQ(dialog.AgentEdit()->text(), QStringLiteral("8"));
        // With remember 0 the written password is not filled in.
        EXPECT_EQ(dialog.PasswordEdit()->text(), remember ? QStringLiteral("密码") : QString());
        EXPECT_EQ(dialog.RememberBox()->isChecked(), remember == 1);
        EXPECT_FALSE(dialog.AutoBox()->isChecked());
        EXPECT_EQ(dialog.RegisterLink()->GetURL(), QStringLiteral("http://reg.example/"));
        EXPECT_EQ(dialog.IntroLink()->GetURL(), QStringLiteral("http://intro.example/"));
        // Typing stops at 50 characters.
        dialog.PasswordEdit()->setText(QString());
        QTest::keyClicks(dialog.PasswordEdit(), QString(51, QChar(u'x')));
        EXPECT_EQ(dialog.PasswordEdit()->text().size(), 50);
    }
    // No remembered sign-in (a file without "default"): empty fields, the file unchanged, both runs made.
    WriteAll(LoginXmlPath(), "<other/>");
    const size_t before = starts.Starts().size();
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    EXPECT_EQ(starts.Starts().size(), before + 2);
    EXPECT_EQ(dialog.OrgEdit()->text(), QString());
    EXPECT_FALSE(dialog.RememberBox()->isChecked());
    EXPECT_EQ(ReadAll(LoginXmlPath()), QByteArray("<other/>"));
}

TEST_F(LoginWindow, AutomaticSignInFiresOnceAfterTheWaits) {
    WriteAll(LoginXmlPath(), "<default/>");
    ASSERT_TRUE(LoginXml::Write({QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("pw"), 1, 1}));
    QElapsedTimer made;
    made.start();
    // Construction blocks at least 60 ms; then the 40 ms timer is left running and fires Start
    // once, and the 100 ms wait shows no second firing.
    CDlgLogin dialog(&host, nullptr, {60ms, 40ms});
    EXPECT_GE(made.elapsed(), 60); // the wait after the first encrypt run comes before the read
    EXPECT_TRUE(host.commands.empty());
    EXPECT_TRUE(dialog.AutoLoginTimerActive());
    ASSERT_TRUE(WaitUntil([&] { return host.Count(LoginCommand::Start) == 1; }));
    EXPECT_FALSE(dialog.AutoLoginTimerActive());
    QTest::qWait(100);
    EXPECT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(Session().loginState, 1);

    // Automatic without a remembered password: the press finds it empty.
    ASSERT_TRUE(LoginXml::Write({QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("pw"), 0, 1}));
    // Automatic is on but remember is 0, so the automatic press finds no password and shows the
    // password box instead of starting.
    CDlgLogin second(&host, nullptr, {0ms, 1ms});
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().empty(); }));
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("请输入密码"));
    EXPECT_EQ(host.commands.size(), 1u);

    // Remembered, but the key it was protected with is deleted: forgotten, never sent as the password.
    boxes.Clear();
    ASSERT_TRUE(LoginXml::Write({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("pw"), 1, 1}));
    // Without the key file the stored password can't be read back, so the field stays empty and
    // the same box appears.
    ASSERT_TRUE(QFile::remove(DataProtector::KeyFilePath()));
    CDlgLogin third(&host, nullptr, {0ms, 1ms});
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().empty(); }));
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("请输入密码"));
    EXPECT_EQ(third.PasswordEdit()->text(), QString());
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(LoginWindow, CloseHidesAndPostsTheCloseOnce) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmora-登录"));
    EXPECT_EQ(dialog.size(), QSize(377, 271));
    EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(375 - 37, 1, 32, 24));
    EXPECT_EQ(dialog.MinimiseButton()->geometry(), QRect(375 - 68, 1, 32, 24));
    EXPECT_EQ(dialog.LoginButton()->geometry(), QRect(375 - 82, 278 - 40, 72, 26));
    EXPECT_EQ(dialog.NetSetButton()->geometry(), QRect(10, 278 - 40, 82, 26));

    QTest::keyClick(&dialog, Qt::Key_Escape); // does not hide the window
    EXPECT_TRUE(dialog.isVisible());
    // The close button hides at once but posts Close, so the host sees nothing until the event
    // loop runs; the later wait checks it arrives once.
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton, {}, QPoint(16, 12));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(host.commands.empty()); // posted
    ASSERT_TRUE(WaitUntil([&] { return host.commands.size() == 1; }));
    EXPECT_EQ(host.commands[0].command, LoginCommand::Close);
    QTest::qWait(20);
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(LoginWindow, OnlyTheTopBandMovesTheWindow) {
    CDlgLogin dialog(&host, nullptr, kNoAuto);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    // A drag from y=60 does nothing; the same drag from y=24, inside the top band, moves the
    // window.
    Drag(dialog, QPoint(60, 60), QPoint(15, 25));
    EXPECT_EQ(dialog.pos(), before);
    Drag(dialog, QPoint(60, 24), QPoint(15, 25));
    EXPECT_EQ(dialog.pos(), before + QPoint(15, 25));
}

} // namespace
