// The real Velmora executable, run from a copy of the program folder on a virtual X display against the
// scripted IMS and WEB servers and a SQLite organisation database: signed in through the sign-in
// window, driven with X tools and observed through the servers' recorded datagrams, the agent's store
// file and screenshots.

#include "app/LoginXml.h"
#include "platform/Paths.h"

#include "FileTree.h"
#include "OrgDatabase.h"
#include "RealProgram.h"
#include "Screenshot.h"
#include "SilentDatabase.h"
#include "TestSupport.h"
#include "UserKeyScope.h"
#include "X11Session.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const QString kVid = QStringLiteral("1365000000001");
constexpr int kIntervalDivisor = 10;

// GBK bytes of the texts the datagrams carry.
const QByteArray kGbkSignIn = test::FromHex("BFCD B7FE B5C7 C2BD");      // 客服登陆
const QByteArray kGbkUdpMessage = test::FromHex("55 44 50 CF FB CF A2"); // UDP消息
const QByteArray kGbkNickname = test::FromHex("BFCD B7FE D2BB");         // 客服一

// A JSON object as the client writes it: keys in byte order, no blanks, a line feed at the end.
// Values: int, or a QByteArray holding the ANSI bytes of a text (no character here needs escaping).
QByteArray WrittenJson(const std::map<QByteArray, std::variant<int, QByteArray>>& fields) {
    QByteArray out("{");
    for (const auto& [key, value] : fields) {
        if (out.size() > 1)
            out += ',';
        out += '"' + key + "\":";
        if (const int* number = std::get_if<int>(&value))
            out += QByteArray::number(*number);
        else
            out += '"' + std::get<QByteArray>(value) + '"';
    }
    return out + "}\n";
}

// The 22 keys of a packet with their unset values.
std::map<QByteArray, std::variant<int, QByteArray>> PacketDefaults() {
    std::map<QByteArray, std::variant<int, QByteArray>> f;
    for (const char* key : {"code", "vInfo_i", "orgId", "uid", "state", "uInfo_i", "version", "port", "type"})
        f[key] = -1;
    for (const char* key : {"sid", "info", "vid", "text", "time", "vInfo_s", "orgname", "jopnumber", "pwd",
                            "uName", "uInfo_s", "adapter", "ip"})
        f[key] = QByteArray();
    return f;
}

QStringList StoredChatTexts(const QString& storeFile, const QString& vid) {
    QStringList texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(storeFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select theText from chat where vid = ? order by rowid", -1, &st,
                               nullptr) == SQLITE_OK) {
            const QByteArray v = vid.toUtf8();
            sqlite3_bind_text(st, 1, v.constData(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return texts;
}

// The program folder of one run: the executable copied (not linked: the program finds its folder
// through /proc/self/exe), the run-time folders, and a System.ini naming the test servers, the
// database driver (SQLite3 unless told) and short intervals.
class ProgramCopy {
public:
    explicit ProgramCopy(int imsPort, const char* odbcDriver = "SQLite3") {
        const QString build = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
        ok = QFile::copy(build + QStringLiteral("/Velmora"), Path(QStringLiteral("Velmora")));
        for (const char* dir : {"res", "image", "Bin", "xml"})
            ok =
                ok && test::CopyTree(build + QLatin1Char('/') + QLatin1String(dir), Path(QLatin1String(dir)));
        for (const char* dir : {"ini", "Users", "Log", "s_org"})
            QDir(m_dir.path()).mkpath(QLatin1String(dir));
        test::WriteAll(Path(QStringLiteral("ini/System.ini")),
                       QStringLiteral("[ims]\r\nip=127.0.0.1\r\nport=%1\r\n[url]\r\nregister=\r\nforget=\r\n"
                                      "information=\r\n[platform]\r\ncodepage=CP936\r\nodbcdriver=%3\r\n"
                                      "intervaldivisor=%2\r\n")
                           .arg(imsPort)
                           .arg(kIntervalDivisor)
                           .arg(QLatin1String(odbcDriver))
                           .toLatin1());
    }
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    bool ok = false;

private:
    QTemporaryDir m_dir;
};

QImage Crop(const QImage& screen, const QRect& r) {
    return screen.copy(r);
}

// Polls fresh pictures (10 s at most) until `drawn` holds of one; `shot` keeps the last taken, the one
// to save. The pause first keeps the saved picture from being caught in the middle of a paint.
bool PictureOnceDrawn(QImage& shot, const std::function<QImage()>& take,
                      const std::function<bool(const QImage&)>& drawn,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(300)) {
    test::WaitUntil([] { return false; }, pause);
    return test::WaitUntil(
        [&] {
            shot = take();
            return drawn(shot);
        },
        std::chrono::seconds(10));
}

// The IMS server's sign-in answer: agent 1001 of organisation 8, the WEB server, the database.
void AnswerSignIn(test::FakeServers& servers, const QString& dbServer, const QString& dbName) {
    servers.Reply(QStringLiteral("ims"), 0,
                  {{"type", 100},
                   {"uid", 1001},
                   {"nickName", "客服一"},
                   {"orgName", "示例公司"},
                   {"orgKey", "k-8"},
                   {"orgId", 8},
                   {"info", "0x0000"},
                   {"webIp", "$web_host"},
                   {"webPort", "$web_port"},
                   {"version", 1},
                   {"url", ""},
                   {"file", ""},
                   {"dbServer", dbServer},
                   {"dbName", dbName},
                   {"dbid", "sa"},
                   {"dbPassword", "pw"}});
}

// The real program started from its own program folder, with the remembered sign-in of agent 1001
// (the test presses Enter in the sign-in window) and the organisation database that the IMS server's
// sign-in answer names: a SQLite file in that folder, or a server for the FreeTDS driver.
class ProgramRun : public test::RealProgram {
public:
    ProgramRun(const test::VirtualDisplay& display, test::FakeServers& servers,
               const QString& tdsServer = QString())
        : RealProgram(display), copy(servers.ImsPort(), tdsServer.isEmpty() ? "SQLite3" : "FreeTDS"),
          org(copy.Path(QString())) {
        if (tdsServer.isEmpty())
            AnswerSignIn(servers, QStringLiteral("127.0.0.1"), org.Name());
        else
            AnswerSignIn(servers, tdsServer, QStringLiteral("org"));
        SetModuleDirOverride(copy.Path(QString()));
        m_remembered =
            LoginXml::Write({QStringLiteral("8"), QStringLiteral("1001"), QStringLiteral("pw"), 1, 0});
        SetModuleDirOverride(QString());
    }

    // Starts the program and waits for its sign-in window.
    bool Start() { return copy.ok && m_remembered && RealProgram::Start(copy.Path(QString())); }
    // Starts, signs in and waits for the first WEB heartbeat (on line).
    bool SignedInAndOnLine(test::FakeServers& servers) {
        return Start() && SignIn() && servers.WaitForReceived(QStringLiteral("web"), 1, 1, 30s);
    }
    static constexpr QSize kNoticeSize{285, 148}; // the corner notice popup
    // Windows named like the main window that are not it (a message box without a caption of its own).
    std::vector<test::VirtualDisplay::Window> Boxes() const {
        std::vector<test::VirtualDisplay::Window> boxes;
        for (const auto& w : m_display.Windows(QStringLiteral("^Velmora$")))
            if (w.id != mainWindow.id && w.geometry.width() > 50 && w.geometry.size() != kNoticeSize)
                boxes.push_back(w);
        return boxes;
    }

    ProgramCopy copy;
    test::OrgDatabase org;

private:
    bool m_remembered = false;
};

// The server's report (type 0) of visitor 1365000000001 with its whole data, in this state.
QJsonObject VisitorReport(const char* sid, int state) {
    return {{"type", 0},        {"code", 0},
            {"sid", sid},       {"vid", 1365000000001.0},
            {"state", state},   {"time", "2026-12-17 09:00:00"},
            {"ip", "10.0.0.7"}, {"address", "上海市"},
            {"title", "首页"},  {"url", "http://shop.example.com/"},
            {"count", 1}};
}

// Whether the server acknowledged (type 8) the event with this sid.
bool Acknowledged(test::FakeServers& servers, const QString& sid) {
    return test::WaitUntil(
        [&] {
            for (const auto& d : servers.Received(QStringLiteral("web"), 8))
                if (d.json.value(QStringLiteral("sid")).toString() == sid)
                    return true;
            return false;
        },
        20s);
}

// Clicks the main window's close button (no notification area: it closes rather than hides) and
// waits for the question; the question's windows, none when it never came.
std::vector<test::VirtualDisplay::Window> AskToClose(const test::VirtualDisplay& display,
                                                     const QRect& mainRect) {
    display.Click(mainRect.topLeft() + QPoint(980 - 35 + 16, 1 + 12));
    std::vector<test::VirtualDisplay::Window> question;
    test::WaitUntil(
        [&] {
            question = display.Windows(QStringLiteral("^提示$"));
            return !question.empty();
        },
        20s);
    return question;
}

// Exactly three logouts to each server (none more once the program is gone).
void ExpectThreeLogoutsEach(test::FakeServers& servers) {
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 101, 3, 5s));
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 7, 3, 5s));
    test::WaitUntil([] { return false; }, 300ms);
    EXPECT_EQ(servers.Received(QStringLiteral("ims"), 101).size(), 3u);
    EXPECT_EQ(servers.Received(QStringLiteral("web"), 7).size(), 3u);
}

// A virtual display of the test's own, and the protection key the program shares with the test (it
// reads the remembered password the test writes).
class EndToEnd : public test::VirtualDisplayTest {
protected:
    test::UserKeyScope key;
};

} // namespace

TEST_F(EndToEnd, SignInConverseReRegisterAndCloseWithTheRealProgram) {
    test::FakeServers servers(true);
    ASSERT_TRUE(servers.Started());
    ProgramRun run(display, servers);
    ASSERT_TRUE(run.org.Exec(QStringLiteral(
        "insert into leave_message (id, organ_id, name, phone, email, theme, content, time, statu) values "
        "(1, 8, '王先生', '138', 'w@example.com', '发货', '多久发货？', '2026-12-15 10:21:00', 1),"
        "(2, 8, '李女士', '139', 'l@example.com', '退换', '杯子有裂纹', '2026-12-16 14:05:00', 1)")));
    ASSERT_TRUE(run.Start());
    ProgramCopy& copy = run.copy;

    // --- The sign-in window, then Enter in it (sign-in state 0: sign in).
    const auto& login = run.signInWindow;
    const QRect loginRect = login.front().geometry;
    EXPECT_EQ(loginRect.size(), QSize(377, 271));
    EXPECT_EQ(loginRect.center(), QRect(0, 0, 1280, 1024).center() + QPoint(0, 0)) << "centred";
    QImage signIn;
    EXPECT_TRUE(PictureOnceDrawn(
        signIn, [&] { return Crop(display.Screenshot(), loginRect); },
        [](const QImage& shot) {
            return test::DistinctColours(shot, shot.rect()) > 50 &&
                   test::DarkPixels(shot, QRect(40, 95, 60, 100)) > 40;
        }))
        << "the sign-in window with its field labels 机构 工号 密码";
    EXPECT_TRUE(test::SaveShot(signIn, QStringLiteral("e2e_sign_in")));
    run.PressEnter();

    // The sign-in datagram, byte for byte, to the IMS server and then the same bytes to the WEB server.
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 0, 1, 30s));
    const test::PeerDatagram ims0 = servers.Received(QStringLiteral("ims"), 0).front();
    auto signInFields = PacketDefaults();
    signInFields["type"] = 0;
    signInFields["info"] = kGbkSignIn;
    signInFields["sid"] = ims0.json.value(QStringLiteral("sid")).toString().toLatin1();
    signInFields["orgname"] = QByteArray("8");
    signInFields["jopnumber"] = QByteArray("1001");
    signInFields["pwd"] = QByteArray("pw");
    signInFields["adapter"] = ims0.json.value(QStringLiteral("adapter")).toString().toLatin1();
    signInFields["version"] = 1;
    EXPECT_EQ(ims0.bytes, WrittenJson(signInFields));
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 0, 1, 30s));
    EXPECT_EQ(servers.Received(QStringLiteral("web"), 0).front().bytes, ims0.bytes);

    // --- The main window: 980 by 600, centred, titled "Velmora".
    ASSERT_TRUE(run.WaitForMainWindow());
    const auto mainWindow = run.mainWindow;
    const QRect mainRect = mainWindow.geometry;
    EXPECT_EQ(mainRect.topLeft(), QPoint(150, 212));
    EXPECT_EQ(mainWindow.name, QStringLiteral("Velmora"));

    // --- On line (the first WEB heartbeat), a visitor arrives: acknowledged and listed.
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 1, 1, 30s));
    servers.SendJson(QStringLiteral("web"), VisitorReport("e2e-1", 0));
    auto acknowledged = [&](const char* sid) { return Acknowledged(servers, QString::fromLatin1(sid)); };
    ASSERT_TRUE(acknowledged("e2e-1"));

    // --- The visitor talks with this agent: "你好" with an emoticon.
    servers.SendJson(QStringLiteral("web"), {{"type", 1},
                                             {"code", 0},
                                             {"sid", "e2e-2"},
                                             {"vid", 1365000000001.0},
                                             {"state", 3},
                                             {"uId", 1001},
                                             {"uName", "客服一"}});
    servers.SendJson(QStringLiteral("web"), {{"type", 8},
                                             {"code", 0},
                                             {"sid", "e2e-3"},
                                             {"vid", 1365000000001.0},
                                             {"state", 3},
                                             {"uId", 1001},
                                             {"uName", "客服一"},
                                             {"text", "你好[face:1]"}});
    ASSERT_TRUE(acknowledged("e2e-3"));
    const QString store = copy.Path(QStringLiteral("Users/1001/UserData.mdb"));
    EXPECT_TRUE(test::WaitUntil(
        [&] { return StoredChatTexts(store, kVid).contains(QStringLiteral("你好[face:1]")); }));

    // The notice popup at the bottom right of the screen.
    const QRect popup(1280 - 285 - 10, 1024 - 148, 285, 148);
    ASSERT_TRUE(
        test::WaitUntil([&] { return test::DistinctColours(display.Screenshot(), popup) > 20; }, 20s));
    QImage notice;
    EXPECT_TRUE(PictureOnceDrawn(
        notice, [&] { return Crop(display.Screenshot(), popup); },
        [](const QImage& shot) { return test::DarkPixels(shot, QRect(22, 60, 250, 40)) > 30; }, 200ms))
        << "the line's text in the notice";
    EXPECT_TRUE(test::SaveShot(notice, QStringLiteral("e2e_notice")));

    // --- A click on the notice opens the conversation; the agent answers with an emoticon.
    display.Click(popup.topLeft() + QPoint(100, 70));
    ASSERT_TRUE(
        test::WaitUntil([&] { return test::DistinctColours(display.Screenshot(), popup) <= 2; }, 20s));
    display.Focus(mainWindow.id);
    display.Type(QStringLiteral("Hi [face:2]"));
    display.Key(QStringLiteral("Return"));
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 4, 1, 20s));
    const test::PeerDatagram line = servers.Received(QStringLiteral("web"), 4).front();
    auto lineFields = PacketDefaults();
    lineFields["type"] = 4;
    lineFields["sid"] = line.json.value(QStringLiteral("sid")).toString().toLatin1();
    lineFields["info"] = kGbkUdpMessage;
    lineFields["vid"] = kVid.toLatin1();
    lineFields["text"] = QByteArray("Hi [face:2]");
    lineFields["orgId"] = 8;
    lineFields["uid"] = 1001;
    lineFields["uName"] = kGbkNickname;
    lineFields["uInfo_s"] = QByteArray("1001");
    lineFields["vInfo_i"] = 0;
    EXPECT_EQ(line.bytes, WrittenJson(lineFields));
    // Acknowledged by the server at once (type 4 with the sid): once the program has taken that, the line
    // never goes again. Taken it has when it acknowledges the visitor's refresh the server sends after it
    // (datagrams come in order). A send decided before (a busy machine taking longer than the resend
    // interval) has gone out once the next line has: the queue sends on one thread, in order.
    const auto sends = [&](const QString& text) {
        size_t n = 0;
        for (const auto& d : servers.Received(QStringLiteral("web"), 4))
            n += d.json.value(QStringLiteral("text")).toString() == text;
        return n;
    };
    QJsonObject refresh = VisitorReport("e2e-4", 3);
    refresh.insert(QStringLiteral("uId"), 1001);
    refresh.insert(QStringLiteral("uName"), QStringLiteral("客服一"));
    servers.SendJson(QStringLiteral("web"), refresh);
    display.Type(QStringLiteral("ok"));
    ASSERT_TRUE(acknowledged("e2e-4"));
    display.Key(QStringLiteral("Return"));
    ASSERT_TRUE(test::WaitUntil([&] { return sends(QStringLiteral("ok")) > 0; }, 20s));
    const size_t sendsWhenTaken = sends(QStringLiteral("Hi [face:2]"));
    test::WaitUntil([] { return false; }, std::chrono::milliseconds(3000 * 2 / kIntervalDivisor + 300));
    EXPECT_EQ(sends(QStringLiteral("Hi [face:2]")), sendsWhenTaken);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return StoredChatTexts(store, kVid).contains(QStringLiteral("Hi [face:2]")); }));

    QImage conversation;
    EXPECT_TRUE(PictureOnceDrawn(
        conversation, [&] { return Crop(display.Screenshot(), mainRect); },
        [](const QImage& shot) {
            return test::DistinctColours(shot, shot.rect()) > 100 &&
                   test::DarkPixels(shot, QRect(0, 140, 980, 300)) > 100;
        }))
        << "the conversation's lines in the main window";
    EXPECT_TRUE(test::SaveShot(conversation, QStringLiteral("e2e_main_conversation")));

    // --- The left-message page (button 1109): the two messages of the organisation database.
    display.Click(mainRect.topLeft() + QPoint(980 + 4 * 76 - 436 + 33, 32 + 33));
    QImage leftMessages;
    EXPECT_TRUE(PictureOnceDrawn(
        leftMessages, [&] { return Crop(display.Screenshot(), mainRect); },
        [](const QImage& shot) { return test::DarkPixels(shot, QRect(0, 140, 980, 60)) > 100; }, 500ms))
        << "the left-message page's header and rows";
    EXPECT_TRUE(test::SaveShot(leftMessages, QStringLiteral("e2e_left_messages")));

    // --- Heartbeats to both servers on the shortened period.
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 108, 2, 20s));
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 1, 2, 20s));

    // --- The servers fall silent: off line, re-registration once they answer again. They leave the first
    // attempt unanswered and answer the next themselves: the test answering it would race the stage's
    // attempts (750 ms in all), which a busy machine may lose.
    servers.Silent(QStringLiteral("ims"), 108);
    servers.Silent(QStringLiteral("web"), 1);
    servers.Silent(QStringLiteral("ims"), 9, 1);
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 9, 1, 60s));
    servers.Reply(QStringLiteral("ims"), 108, {{"type", 108}, {"code", 1}});
    servers.Reply(QStringLiteral("web"), 1, {{"type", 3}, {"code", 0}});
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 9, 1, 60s));
    const size_t heartbeats = servers.Received(QStringLiteral("web"), 1).size();
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 1, heartbeats + 2, 20s)); // on line again

    // --- The session asks the program to end (SIGTERM): no question, the logouts, exit code 0.
    run.Signal(SIGTERM);
    EXPECT_TRUE(run.EndsOnItsOwn());
    ExpectThreeLogoutsEach(servers);
}

TEST_F(EndToEnd, CtrlCAndTheSessionsEndSignOutWithoutAQuestion) {
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::FakeServers servers(true);
        ASSERT_TRUE(servers.Started());
        ProgramRun run(display, servers);
        ASSERT_TRUE(run.SignedInAndOnLine(servers));
        run.Signal(signal);
        EXPECT_TRUE(run.EndsOnItsOwn()) << "no question waits for an answer";
        ExpectThreeLogoutsEach(servers);
    }
}

TEST_F(EndToEnd, ASignalAtTheSignInWindowEndsAtOnceAndSendsNothing) {
    test::FakeServers servers(true);
    ASSERT_TRUE(servers.Started());
    ProgramRun run(display, servers);
    ASSERT_TRUE(run.Start());
    run.Signal(SIGINT);
    EXPECT_TRUE(run.EndsOnItsOwn());
    test::WaitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(servers.Received().empty());
}

// Xvfb has no notification area: no tray icon and no tray menu there.
TEST_F(EndToEnd, WithoutANotificationAreaThePictureMenuAndTheCloseButtonServe) {
    test::FakeServers servers(true);
    ASSERT_TRUE(servers.Started());
    ProgramRun run(display, servers);
    ASSERT_TRUE(run.SignedInAndOnLine(servers));
    const QRect mainRect = run.mainWindow.geometry;

    // The servers go away for longer than the watchdog waits: the re-registration fails.
    servers.Silent(QStringLiteral("ims"), 108);
    servers.Silent(QStringLiteral("web"), 1);
    servers.Silent(QStringLiteral("ims"), 9);
    std::vector<test::VirtualDisplay::Window> failed;
    ASSERT_TRUE(test::WaitUntil([&] { return !(failed = run.Boxes()).empty(); }, 60s)) << "连接服务器失败！";
    // Sent before the box showed; the servers may not have read the last of them yet.
    EXPECT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 9, 5, 10s));
    display.Focus(failed.back().id);
    display.Key(QStringLiteral("Return"));
    ASSERT_TRUE(test::WaitUntil([&] { return run.Boxes().empty(); }, 10s));

    // The servers are back; nothing brings the agent on line by itself. A visitor's line waits.
    servers.Reply(QStringLiteral("ims"), 108, {{"type", 108}, {"code", 1}});
    servers.Reply(QStringLiteral("web"), 1, {{"type", 3}, {"code", 0}});
    servers.Reply(QStringLiteral("ims"), 9, {{"type", 109}, {"code", 1}});
    const size_t reRegistrations = servers.Received(QStringLiteral("ims"), 9).size();

    // A right click on the agent picture opens the tray menu at the pointer (a popup window the size
    // of four commands); "上线", its second command, registers again.
    const QPoint picture = mainRect.topLeft() + QPoint(20 + 26, 35 + 26);
    display.Focus(run.mainWindow.id);
    display.Click(picture, 3);
    test::VirtualDisplay::Window menu;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (const auto& w : display.Windows(QStringLiteral(".*")))
                if (w.geometry.topLeft() == picture)
                    menu = w;
            return !menu.id.isEmpty();
        },
        10s));
    EXPECT_GT(menu.geometry.width(), 60);
    EXPECT_GT(menu.geometry.height(), 4 * 16);
    EXPECT_LT(menu.geometry.height(), 4 * 40);
    QImage menuShot;
    EXPECT_TRUE(PictureOnceDrawn(
        menuShot, [&] { return display.Screenshot(menu.id); },
        [](const QImage& shot) {
            const int h = shot.height() / 4;
            for (int item = 0; item < 4; ++item)
                if (test::DarkPixels(shot, QRect(0, item * h, shot.width(), h)) <= 10)
                    return false;
            return true;
        }))
        << "a text on each of the menu's four lines";
    EXPECT_TRUE(test::SaveShot(menuShot, QStringLiteral("e2e_picture_menu")));
    display.Click(menu.geometry.topLeft() +
                  QPoint(menu.geometry.width() / 2, menu.geometry.height() * 3 / 8));
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("ims"), 9, reRegistrations + 1, 20s));
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 9, 1, 20s));
    const size_t heartbeats = servers.Received(QStringLiteral("web"), 1).size();
    ASSERT_TRUE(servers.WaitForReceived(QStringLiteral("web"), 1, heartbeats + 1, 20s)); // on line again
    servers.SendJson(
        QStringLiteral("web"),
        {{"type", 0}, {"code", 0}, {"sid", "back-1"}, {"vid", 1365000000001.0}, {"state", 0}, {"count", 1}});
    EXPECT_TRUE(Acknowledged(servers, QStringLiteral("back-1")));

    // The close button asks (there is no tray to hide to); OK signs out and ends the program.
    const auto question = AskToClose(display, mainRect);
    ASSERT_FALSE(question.empty());
    EXPECT_EQ(servers.Received(QStringLiteral("ims"), 101).size(), 0u);
    display.Focus(question.back().id);
    display.Key(QStringLiteral("Return"));
    EXPECT_TRUE(run.EndsOnItsOwn());
    ExpectThreeLogoutsEach(servers);
}

// The sign-in's completion waits for an organisation database (FreeTDS) that accepts the connection
// and never answers: the close, by the session's signal or confirmed in the question, signs out and
// ends the program within 5 s all the same.
TEST_F(EndToEnd, ACloseWhileTheOrganisationDatabaseNeverAnswersEndsWithinFiveSeconds) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed close" : "SIGTERM");
        test::FakeServers servers(true);
        ASSERT_TRUE(servers.Started());
        test::SilentDatabase database(test::SilentDatabase::Kind::AcceptsOnly);
        ASSERT_TRUE(database.Started());
        ProgramRun run(display, servers, database.Server());
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.SignIn());
        ASSERT_TRUE(database.WaitUntilAClientWaits(30s));
        if (confirmed) {
            const auto question = AskToClose(display, run.mainWindow.geometry);
            ASSERT_FALSE(question.empty());
            display.Focus(question.back().id);
            display.Key(QStringLiteral("Return"));
        } else {
            run.Signal(SIGTERM);
        }
        EXPECT_TRUE(run.EndsCleanlyWithin(5s));
        ExpectThreeLogoutsEach(servers);
    }
}

// Caught from the start of main: a signal before any window ends the program at once, exit code 0.
TEST_F(EndToEnd, ASignalBeforeAnyWindowEndsWithExitCodeZero) {
    test::FakeServers servers(true);
    ASSERT_TRUE(servers.Started());
    ProgramCopy copy(servers.ImsPort());
    ASSERT_TRUE(copy.ok);
    test::RealProgram program(display);
    ASSERT_TRUE(program.Launch(copy.Path(QString())));
    ASSERT_TRUE(test::WaitUntil([&] { return program.Catches(SIGTERM); }, 10s)) << "main has begun";
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.EndsOnItsOwn());
    EXPECT_TRUE(servers.Received().empty());
}
