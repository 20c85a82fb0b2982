// The real Velmora executable against the demo's simulated site (scripts/demo_site.py), the site run
// kScale times faster and the program's intervals kDivisor times shorter, on a virtual X display for
// the equivalent of over an hour: visitors keep arriving, the conversation the agent keeps up stays
// listed and on screen past the visitor table's idle limit, and a nickname changed on the settings page
// comes back at the next sign-in.

#include "app/LoginXml.h"
#include "app/VisitorTable.h"
#include "platform/Paths.h"

#include "OrgDatabase.h"
#include "RealProgram.h"
#include "Screenshot.h"
#include "TestSupport.h"
#include "UserKeyScope.h"
#include "X11Session.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kScale = 60; // site seconds per real second
// The program's own intervals are divided less than the site is sped up. Divided by 60, its heartbeat
// watchdog took the servers for gone after 1 s without an answer and a re-registration stage gave up
// after 125 ms: a busy machine stalls the servers, or the program's receive thread in a write of its
// store, for longer, and the agent was then off line. Divided by 10 they are 6 s and 750 ms.
constexpr int kDivisor = 10;
const QString kTalker = QStringLiteral("1365000000002"); // asks for a conversation in the first minute
const QString kNickname = QStringLiteral("Lin Xiao");

// Real time for a span of site time.
SteadyClock::duration SiteTime(std::chrono::seconds span) {
    return std::chrono::duration_cast<SteadyClock::duration>(span) / kScale;
}

// Real time for a span of the program's own time.
SteadyClock::duration ProgramTime(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<SteadyClock::duration>(span) / kDivisor;
}

void Pause(SteadyClock::duration span) {
    test::WaitUntil([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(span));
}

// Places in the 980 by 600 main window.
const QPoint kOnlineTab(45, 118);
const QPoint kConversationTab(140, 118);
const QPoint kFirstConversation(100, 146);
const QPoint kInput(480, 490);
const QPoint kSettingsButton(805, 65);
const QPoint kNicknamePage(113, 192);
const QPoint kNicknameEdit(426, 193);
const QRect kConversationView(210, 140, 548, 280);
const QRect kAddressValue(66, 454, 60, 16); // after "地址区域:" in the visitor's details
const QRect kStateColumn(103, 154, 96, 420);
const QRect kHeader(0, 0, 980, 100);

// scripts/demo_site.py laying out `folder` from the build folder and serving it, scaled.
class DemoSite {
public:
    explicit DemoSite(const QString& folder) : m_folder(folder) {
        const QString source = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {source + QStringLiteral("/scripts/demo_site.py"), QStringLiteral("--program-dir"),
                         folder, QStringLiteral("--build-dir"), test::ProgramDir(),
                         QStringLiteral("--source-dir"), source, QStringLiteral("--time-scale"),
                         QString::number(kScale), QStringLiteral("--interval-divisor"),
                         QString::number(kDivisor)});
        const auto deadline = SteadyClock::now() + 60s;
        while (!m_process.canReadLine() && SteadyClock::now() < deadline &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        m_ready = m_process.readLine().startsWith("READY ");
    }
    ~DemoSite() {
        m_process.closeWriteChannel(); // the servers end once they have handled what they received
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    bool Ready() const { return m_ready; }
    // servers.log: one line per datagram the servers received.
    QStringList Log() const { return test::LinesOfFile(m_folder + QStringLiteral("/servers.log")); }

private:
    QString m_folder;
    QProcess m_process;
    bool m_ready = false;
    test::FailureEvidence m_evidence{QStringLiteral("Servers' log"), QStringLiteral("servers.log"),
                                     [this](const QDir&) { return Log(); }, test::kHeartbeatLines};
};

int Number(const QString& storeFile, const QString& sql) {
    if (!QFile::exists(storeFile))
        return 0;
    const auto rows = test::QueryFile(storeFile, sql);
    return rows.empty() ? 0 : rows.front().value(0).toInt();
}

// The agent's lines to the visitor who talks.
int AgentLines(const QString& storeFile) {
    return Number(storeFile,
                  QStringLiteral("select count(*) from chat where vid = '%1' and theType = 2").arg(kTalker));
}

// Whether the visitor wrote after the agent's latest line to it.
bool AnsweredLatestLine(const QString& storeFile) {
    return Number(storeFile,
                  QStringLiteral("select count(*) from chat where vid = '%1' and theType = 1 and "
                                 "rowid > (select max(rowid) from chat where vid = '%1' and theType = 2)")
                      .arg(kTalker)) > 0;
}

int Dark(const QImage& image, const QRect& area) {
    return test::CountPixels(image, area, test::IsDark);
}

// The red of the state text "正在对话".
bool IsStateRed(const QColor& c) {
    return c.red() > 170 && c.green() < 90 && c.blue() < 90;
}

// Lines of the log from the last one matching `from` on.
QStringList LinesSince(const QStringList& log, const QRegularExpression& from) {
    qsizetype start = log.size();
    for (qsizetype i = log.size() - 1; i >= 0; --i)
        if (from.match(log[i]).hasMatch()) {
            start = i;
            break;
        }
    return log.mid(start);
}

} // namespace

// Ends the program as the session does (no question: a signal has decided).
bool End(test::RealProgram& program) {
    program.Signal(SIGTERM);
    return program.EndsOnItsOwn();
}

using DemoEndToEnd = test::VirtualDisplayTest;

TEST_F(DemoEndToEnd, TheSiteLivesForAnHourWithTheRealProgram) {
    test::UserKeyScope key; // the program gets the same key folder: it reads the remembered password
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    DemoSite site(folder);
    ASSERT_TRUE(site.Ready());
    SetModuleDirOverride(folder);
    ASSERT_TRUE(
        LoginXml::Write({QStringLiteral("8"), QStringLiteral("1001"), QStringLiteral("demo123"), 1, 0}));
    SetModuleDirOverride(QString());
    const QString store = folder + QStringLiteral("/Users/1001/UserData.mdb");
    const auto visitors = [&] { return Number(store, QStringLiteral("select count(*) from visitor")); };

    auto program = std::make_unique<test::RealProgram>(display);
    ASSERT_TRUE(program->Start(folder) && program->SignIn());
    test::VirtualDisplay::Window main = program->mainWindow;
    const auto start = SteadyClock::now(); // the site opens at the program's first heartbeat, right after
    auto at = [&](const QPoint& p) { return main.geometry.topLeft() + p; };
    // Typing goes to the focused window, and the notice popup takes the focus when it shows.
    auto type = [&](const QPoint& field, const QString& text) {
        display.Focus(main.id);
        display.Click(at(field));
        display.Key(QStringLiteral("ctrl+a"));
        display.Type(text);
        display.Key(QStringLiteral("Return"));
    };

    // --- The opening conversation: the visitor writes first; the agent opens it from the conversation
    // list and writes every three minutes, and the visitor answers each line, until the visitor table's
    // idle limit since the visitor asked has passed (and a watchdog pass more, which would have marked it).
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return Number(store, QStringLiteral("select count(*) from chat where vid = '%1'").arg(kTalker)) >
                   0;
        },
        60s));
    const auto pastIdleLimit =
        SteadyClock::now() + ProgramTime(kVisitorIdleLimit + 2 * kVisitorWatchdogPeriod);
    display.Click(at(kConversationTab));
    display.Click(at(kFirstConversation));
    int written = 0;
    const auto write = [&] {
        type(kInput, QStringLiteral("line %1").arg(++written));
        return test::WaitUntil([&] { return AgentLines(store) == written && AnsweredLatestLine(store); },
                               60s);
    };
    int visitorsAt10 = -1;
    while (SteadyClock::now() < pastIdleLimit) {
        ASSERT_TRUE(write()) << "no answer to line " << written;
        if (visitorsAt10 < 0 && SteadyClock::now() >= start + SiteTime(10min))
            visitorsAt10 = visitors();
        Pause(std::min(SiteTime(3min), pastIdleLimit - SteadyClock::now()));
    }
    ASSERT_TRUE(write()) << "no answer to the line past the visitor table's idle limit";
    Pause(300ms); // drawn, for the picture
    QImage conversation;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            conversation = display.Screenshot().copy(main.geometry);
            return Dark(conversation, kConversationView.adjusted(0, 0, 0, -140)) > 1500 &&
                   Dark(conversation, kConversationView.adjusted(0, 140, 0, 0)) > 500 &&
                   Dark(conversation, kAddressValue) > 20;
        },
        10s))
        << "the conversation's lines fill the view down to the latest, and the visitor's details have "
           "its address";
    EXPECT_TRUE(test::SaveShot(conversation, QStringLiteral("demo_conversation_past_the_idle_limit")));
    display.Click(at(kOnlineTab));
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return test::CountPixels(display.Screenshot().copy(main.geometry), kStateColumn, IsStateRed) > 30;
        },
        10s))
        << "a visitor in a conversation (正在对话) is listed";

    // --- A new nickname on the settings page: saved to the organisation database and told to the server.
    display.Click(at(kSettingsButton));
    display.Click(at(kNicknamePage));
    type(kNicknameEdit, kNickname);
    std::vector<test::VirtualDisplay::Window> told;
    ASSERT_TRUE(test::WaitUntil(
        [&] { return !(told = display.Windows(QStringLiteral("^Velmora提示$"))).empty(); }, 30s));
    display.Focus(told.front().id);
    display.Key(QStringLiteral("Return")); // "修改昵称成功."
    EXPECT_EQ(test::QueryFile(folder + QStringLiteral("/organisation.db"),
                              QStringLiteral("select orgUser_name from orgUser where id = 1001")),
              std::vector<QStringList>{{kNickname}});
    // The request goes out on the resend queue's next pass, which may come after the box was answered:
    // signing out before it would take the request along unsent.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return !site.Log()
                        .filter(QRegularExpression(QStringLiteral(" WEB type=11 .*uName=\"Lin Xiao\"")))
                        .isEmpty();
        },
        30s))
        << "the WEB server was not told the new nickname";

    // --- Signed out, and in again: the servers saw the sign-out, and the new nickname holds.
    ASSERT_TRUE(End(*program));
    program.reset();
    // The program has sent its sign-outs when it ends; the site logs them when it has read them.
    const auto signOuts = [&](const QString& pattern) {
        return site.Log().filter(QRegularExpression(pattern)).size();
    };
    const QString imsSignOut = QStringLiteral("^\\S+ IMS type=101 ");
    const QString webSignOut = QStringLiteral("^\\S+ WEB type=7 ");
    EXPECT_TRUE(test::WaitUntil([&] { return signOuts(imsSignOut) >= 3 && signOuts(webSignOut) >= 3; }, 10s));
    Pause(300ms); // no fourth
    EXPECT_EQ(signOuts(imsSignOut), 3);
    EXPECT_EQ(signOuts(webSignOut), 3);
    const int visitorsAtSignOut = visitors();

    program = std::make_unique<test::RealProgram>(display);
    ASSERT_TRUE(program->Start(folder) && program->SignIn());
    main = program->mainWindow;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const QStringList heartbeats =
                LinesSince(site.Log(), QRegularExpression(QStringLiteral("^\\S+ IMS type=0 ")))
                    .filter(QRegularExpression(QStringLiteral("^\\S+ WEB type=1 ")));
            return !heartbeats.isEmpty();
        },
        30s));
    const QStringList secondSession =
        LinesSince(site.Log(), QRegularExpression(QStringLiteral("^\\S+ IMS type=0 ")));
    for (const QString& heartbeat :
         secondSession.filter(QRegularExpression(QStringLiteral("^\\S+ WEB type=1 "))))
        EXPECT_TRUE(heartbeat.contains(QStringLiteral("uName=\"Lin Xiao\""))) << heartbeat.toStdString();
    Pause(300ms);
    EXPECT_TRUE(test::SaveShot(display.Screenshot().copy(main.geometry).copy(kHeader),
                               QStringLiteral("demo_header_signed_in_again")));

    // --- Five minutes after the second sign-in, over an hour after the first: visitors kept arriving all
    // along, and are listed.
    ASSERT_GE(visitorsAt10, 0);
    Pause(SiteTime(5min));
    display.Click(at(kOnlineTab));
    Pause(300ms); // drawn, for the picture
    QImage listed;
    const auto rows = [&] {
        int n = 0;
        for (int y = 154; y + 25 < 570; y += 25)
            n += Dark(listed, QRect(5, y + 4, 90, 16)) > 20;
        return n;
    };
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            listed = display.Screenshot().copy(main.geometry);
            return rows() >= 5;
        },
        10s))
        << rows() << " visitors listed after an hour";
    EXPECT_TRUE(test::SaveShot(listed, QStringLiteral("demo_after_an_hour")));
    EXPECT_LT(visitorsAt10, visitorsAtSignOut);
    EXPECT_LT(visitorsAtSignOut, visitors());
    EXPECT_TRUE(End(*program));
}
