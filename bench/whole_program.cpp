// The whole program under load: the main window with its real services, signed in to servers played
// in this process on 127.0.0.1 (IMS) and 127.0.0.2 (WEB). The WEB side sends visitor events and chat
// lines as fast as the program acknowledges them (a window of unacknowledged events in flight), and
// the run reports:
//   - the time from the start to the sign-in window (which waits 1000 ms for "encrypt" by design);
//   - events per second through receive, decode, store, the queued window work, the online list and
//     the conversation panel, beside the decoder benchmark's rate measured in the same run;
//   - the longest stall of the UI thread while 1,000 visitors are listed;
//   - the resident memory with 10,000 visitors listed.
// Run: build/bench/whole_program (it lays out a program folder of its own from the build folder).
// With BENCH_NO_NOTICES set no notice popup is raised (every window counts as in the background),
// which shows what the popup costs the UI thread.

#include "app/Session.h"
#include "app/ui/DlgMain.h"
#include "app/ui/VelmoraApp.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "platform/Paths.h"
#include "tests/support/FileTree.h"
#include "windows/DlgLogin.h"
#include "windows/DlgOnLineUser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One UDP socket of a played server.
struct ServerSocket {
    int fd = -1;
    quint16 port = 0;
    sockaddr_in client{};
    bool hasClient = false;

    bool Bind(const char* ip) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, ip, &addr.sin_addr);
        int size = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        return true;
    }
    void Send(const QByteArray& bytes) const {
        if (hasClient)
            ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                     reinterpret_cast<const sockaddr*>(&client), sizeof client);
    }
};

// The IMS and WEB servers: answer the sign-in and heartbeats; count the acknowledgements (type 8).
class PlayedServers {
public:
    bool Start() {
        if (!m_ims.Bind("127.0.0.1") || !m_web.Bind("127.0.0.2"))
            return false;
        m_thread = std::thread([this] { Loop(); });
        return true;
    }
    ~PlayedServers() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_ims.fd);
        ::close(m_web.fd);
    }
    quint16 ImsPort() const { return m_ims.port; }
    uint64_t Acks() const { return m_acks.load(); }
    void SendToWeb(const QByteArray& bytes) {
        std::lock_guard lock(m_sendMutex);
        m_web.Send(bytes);
    }
    bool WebKnown() const { return m_webKnown.load(); }

private:
    void Loop() {
        pollfd fds[2] = {{m_ims.fd, POLLIN, 0}, {m_web.fd, POLLIN, 0}};
        char buffer[2048];
        while (!m_stop) {
            if (::poll(fds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                ServerSocket& s = i == 0 ? m_ims : m_web;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n =
                    ::recvfrom(s.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0)
                    continue;
                {
                    std::lock_guard lock(m_sendMutex);
                    s.client = from;
                    s.hasClient = true;
                }
                Answer(i == 0, TypeOf(QByteArray(buffer, static_cast<int>(n))));
            }
        }
    }
    // The datagrams hold GBK bytes, which a JSON parser for UTF-8 refuses: only the type is read.
    static int TypeOf(const QByteArray& datagram) {
        const qsizetype at = datagram.indexOf("\"type\":");
        if (at < 0)
            return -1;
        bool ok = false;
        const int type = datagram.mid(at + 7, 4).split(',').front().split('}').front().toInt(&ok);
        return ok ? type : -1;
    }
    void Answer(bool ims, int type) {
        std::lock_guard lock(m_sendMutex);
        if (ims && type == 0) {
            m_ims.Send(
                QStringLiteral(R"({"type":100,"uid":1001,"nickName":"bench","orgName":"bench org",)"
                               R"("orgKey":"k","orgId":8,"info":"0x0000","webIp":"127.0.0.2","webPort":%1,)"
                               R"("version":1,"url":"","file":"","dbServer":"","dbName":"","dbid":"",)"
                               R"("dbPassword":""})")
                    .arg(m_web.port)
                    .toLatin1() +
                '\n');
        } else if (ims && type == 108) {
            m_ims.Send(R"({"type":108,"code":1})"
                       "\n");
        } else if (!ims && type == 0) {
            m_webKnown = true;
            m_web.Send(R"({"type":7,"code":0})"
                       "\n");
        } else if (!ims && type == 1) {
            m_web.Send(R"({"type":3,"code":0})"
                       "\n");
        } else if (!ims && type == 8) {
            ++m_acks;
        }
    }

    ServerSocket m_ims, m_web;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_webKnown{false};
    std::atomic<uint64_t> m_acks{0};
    std::mutex m_sendMutex;
};

QByteArray Arrival(qint64 vid, int n) {
    return QStringLiteral(
               R"({"type":0,"code":0,"sid":"a-%1","vid":%2,"state":0,"time":"09:00:00",)"
               R"("ip":"10.0.0.1","address":"area","title":"home","url":"http://shop.example.com/",)"
               R"("count":1})")
               .arg(n)
               .arg(vid)
               .toLatin1() +
           '\n';
}

QByteArray ChatLine(qint64 vid, int n) {
    return QStringLiteral(R"({"type":8,"code":0,"sid":"c-%1","vid":%2,"state":3,"uId":1001,"uName":"bench",)"
                          R"("text":"hello, this is a chat line of moderate length %1"})")
               .arg(n)
               .arg(vid)
               .toLatin1() +
           '\n';
}

QByteArray Talking(qint64 vid) {
    return QStringLiteral(R"({"type":1,"code":0,"sid":"t-%1","vid":%1,"state":3,"uId":1001,"uName":"bench"})")
               .arg(vid)
               .toLatin1() +
           '\n';
}

// Keeps processing events until `done` or the deadline.
bool SpinUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Sends the datagrams with at most `window` of them unacknowledged, processing the UI meanwhile.
bool Flood(PlayedServers& servers, const std::vector<QByteArray>& datagrams, uint64_t window) {
    const uint64_t base = servers.Acks();
    size_t sent = 0;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(300);
    while (sent < datagrams.size()) {
        while (sent < datagrams.size() && sent - (servers.Acks() - base) < window)
            servers.SendToWeb(datagrams[sent++]);
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (SteadyClock::now() > deadline)
            return false;
    }
    return true;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double DecoderRate(const QString& benchDir) {
    QProcess decoder;
    decoder.start(benchDir + QStringLiteral("/decoder_bench"),
                  {QStringLiteral("--benchmark_filter=BM_DecodeAckStoreChat"),
                   QStringLiteral("--benchmark_format=json")});
    if (!decoder.waitForFinished(120000))
        return -1;
    const QJsonObject doc = QJsonDocument::fromJson(decoder.readAllStandardOutput()).object();
    const QJsonArray runs = doc.value(QStringLiteral("benchmarks")).toArray();
    return runs.isEmpty() ? -1 : runs.first().toObject().value(QStringLiteral("items_per_second")).toDouble();
}

// The offscreen platform warns at every raise of the notice popup; printing those would be measured too.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("This plugin does not support")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    const auto start = SteadyClock::now();
    qInstallMessageHandler(QuietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir keys;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(keys.path()));
    QApplication app(argc, argv);
    ConfigureApplication(app);

    const QString benchDir = QCoreApplication::applicationDirPath();
    QString buildDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    if (buildDir.isEmpty())
        buildDir = QDir(benchDir + QStringLiteral("/..")).absolutePath();
    QTemporaryDir folder;
    for (const char* dir : {"res", "image", "Bin", "xml"})
        if (!test::CopyTree(buildDir + QLatin1Char('/') + QLatin1String(dir),
                            folder.filePath(QLatin1String(dir)))) {
            std::fprintf(stderr, "cannot lay out the program folder from %s\n", qPrintable(buildDir));
            return 1;
        }
    for (const char* dir : {"ini", "Users", "Log", "s_org"})
        QDir(folder.path()).mkpath(QLatin1String(dir));
    SetModuleDirOverride(folder.path());
    SetCurrentDirOverride(folder.path());

    PlayedServers servers;
    if (!servers.Start()) {
        std::fprintf(stderr, "cannot bind 127.0.0.1 and 127.0.0.2\n");
        return 1;
    }
    QFile ini(folder.filePath(QStringLiteral("ini/System.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[ims]\r\nip=127.0.0.1\r\nport=%1\r\n[platform]\r\ncodepage=CP936\r\n")
                  .arg(servers.ImsPort())
                  .toLatin1());
    ini.close();

    MessageBoxRecorder boxes; // the close question is answered OK
    const bool noNotices = qEnvironmentVariableIsSet("BENCH_NO_NOTICES");
    auto main = std::make_unique<CDlgMain>();
    main->OnInitDialog();
    if (noNotices)
        main->SetForegroundCheck([] { return false; });
    SpinUntil([&] { return main->LoginWindow()->isVisible(); }, std::chrono::seconds(10));
    QApplication::processEvents();
    const double toSignInMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();

    main->LoginWindow()->OrgEdit()->setText(QStringLiteral("8"));
    main->LoginWindow()->AgentEdit()->setText(QStringLiteral("1001"));
    main->LoginWindow()->PasswordEdit()->setText(QStringLiteral("pw"));
    main->LoginWindow()->OnBtnLogin();
    if (!SpinUntil([] { return Session().online.load() == 1; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the sign-in did not complete\n");
        return 1;
    }

    // The UI thread's heartbeat: the longest gap between two 1 ms ticks.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    uint64_t acksAtLongestGap = 0;
    bool measuring = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring && sinceTick.elapsed() > longestGapMs) {
            longestGapMs = sinceTick.elapsed();
            acksAtLongestGap = servers.Acks();
        }
        sinceTick.restart();
    });
    tick.start();

    // Phase 1: 1,000 visitors arrive; one talks with the agent and sends 2,000 lines; a last visitor
    // marks the end (its row appears only after every earlier event's window work).
    constexpr qint64 kFirstVid = 1371000000000;
    std::vector<QByteArray> phase1;
    int sid = 0;
    for (int i = 0; i < 1000; ++i)
        phase1.push_back(Arrival(kFirstVid + i, ++sid));
    phase1.push_back(Talking(kFirstVid));
    for (int i = 0; i < 2000; ++i)
        phase1.push_back(ChatLine(kFirstVid, ++sid));
    phase1.push_back(Arrival(kFirstVid + 1000, ++sid));
    CDlgOnLineUser* online = main->OnlineList();
    sinceTick.restart();
    measuring = true;
    const auto floodStart = SteadyClock::now();
    const bool sentAll = Flood(servers, phase1, 64);
    SpinUntil([&] { return servers.Acks() >= phase1.size(); }, std::chrono::seconds(60));
    const double ackedSeconds = std::chrono::duration<double>(SteadyClock::now() - floodStart).count();
    const bool flooded =
        sentAll && SpinUntil([&] { return online->List()->rowCount() >= 1001; }, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - floodStart).count();
    measuring = false;
    const double programRate = phase1.size() / seconds;

    // Phase 2: 9,000 more visitors (10,000 listed), then the resident memory.
    std::vector<QByteArray> phase2;
    for (int i = 1001; i < 10001; ++i)
        phase2.push_back(Arrival(kFirstVid + i, ++sid));
    const bool listed =
        Flood(servers, phase2, 64) &&
        SpinUntil([&] { return online->List()->rowCount() >= 10001; }, std::chrono::seconds(300));
    const long rssKb = ResidentKb();

    main->Host()->OnClose();
    main.reset();

    const double decoderRate = DecoderRate(benchDir);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("start to sign-in window: %.0f ms (of which the sign-in window waits 1000 ms for encrypt)\n",
                toSignInMs);
    std::printf("whole program: %zu events in %.2f s = %.0f events/s%s\n", phase1.size(), seconds,
                programRate, flooded ? "" : " (did not finish)");
    std::printf(
        "  of which receive, decode, acknowledge and store: all acknowledged after %.2f s = %.0f events/s\n",
        ackedSeconds, phase1.size() / ackedSeconds);
    std::printf("decoder benchmark (decode, acknowledge, store): %.0f events/s\n", decoderRate);
    std::printf(
        "longest UI-thread stall with 1,000 visitors listed: %lld ms (after %llu acknowledged events)\n",
        static_cast<long long>(longestGapMs), static_cast<unsigned long long>(acksAtLongestGap));
    std::printf("resident memory with 10,001 visitors listed: %.1f MB%s\n", rssKb / 1024.0,
                listed ? "" : " (listing did not finish)");
    return 0;
}
