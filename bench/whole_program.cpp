// The whole program under load: the main window with its real services, signed in to servers played
// in this process on 127.0.0.1 (IMS) and 127.0.0.2 (WEB). The WEB side sends visitor events and chat
// lines as fast as the program acknowledges them (a window of unacknowledged events in flight), and
// the run reports:
//   - the time from the start to the sign-in window (which waits 1000 ms for "encrypt" by design);
//   - the cost of one arrival while N visitors arrive, and the longest stall of the UI thread then;
//   - events per second through receive, decode, store, the queued window work, the online list and
//     the conversation panel (the N arrivals and 2,000 chat lines), beside the decoder benchmark's
//     rate measured in the same run on the same folder;
//   - the longest stall of the UI thread while listed visitors depart at 200 per second (the server's
//     "left" event and the idle watchdog's removal for each);
//   - the resident memory with N visitors listed.
// Run: build/bench/whole_program [--visitors N] [--store-dir DIR] (N 1,000 by default; the program
// folder, and so the store, is laid out in a new folder under DIR, the system's temporary folder by
// default: /dev/shm puts the store on a RAM disk). With BENCH_NO_NOTICES set no notice popup is raised
// (every window counts as in the background), which shows what the popup costs the UI thread.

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

QByteArray Departure(qint64 vid) {
    return QStringLiteral(R"({"type":1,"code":0,"sid":"d-%1","vid":%1,"state":5})").arg(vid).toLatin1() +
           '\n';
}

// The run's parameters: --visitors N and --store-dir DIR.
struct Parameters {
    int visitors = 1000;
    QString storeDir = QDir::tempPath();
    bool ok = true;
};

Parameters ReadParameters(const QStringList& args) {
    Parameters p;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--visitors") && hasValue) {
            p.visitors = args[++i].toInt(&p.ok);
            p.ok = p.ok && p.visitors >= 2;
        } else if (args[i] == QLatin1String("--store-dir") && hasValue) {
            p.storeDir = args[++i];
        } else {
            p.ok = false;
        }
        if (!p.ok)
            break;
    }
    return p;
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

double DecoderRate(const QString& benchDir, const QString& storeDir) {
    QProcess decoder;
    decoder.start(benchDir + QStringLiteral("/decoder_bench"),
                  {QStringLiteral("--benchmark_filter=BM_DecodeAckStoreChat"),
                   QStringLiteral("--benchmark_format=json"), QStringLiteral("--store_dir=") + storeDir});
    if (!decoder.waitForFinished(120000))
        return -1;
    const QJsonObject doc = QJsonDocument::fromJson(decoder.readAllStandardOutput()).object();
    const QJsonArray runs = doc.value(QStringLiteral("benchmarks")).toArray();
    return runs.isEmpty() ? -1 : runs.first().toObject().value(QStringLiteral("items_per_second")).toDouble();
}

// The UI thread's heartbeat: the longest gap between two 1 ms ticks while measuring.
class StallMeter {
public:
    StallMeter() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (m_measuring && m_sinceTick.elapsed() > m_longestMs)
                m_longestMs = m_sinceTick.elapsed();
            m_sinceTick.restart();
        });
        m_tick.start();
    }
    void Start() {
        m_longestMs = 0;
        m_sinceTick.restart();
        m_measuring = true;
    }
    qint64 Stop() {
        m_measuring = false;
        return m_longestMs;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
    bool m_measuring = false;
};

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
    const Parameters params = ReadParameters(QCoreApplication::arguments());
    if (!params.ok) {
        std::fprintf(stderr, "usage: whole_program [--visitors N (at least 2)] [--store-dir DIR]\n");
        return 2;
    }
    const int visitors = params.visitors;

    const QString benchDir = QCoreApplication::applicationDirPath();
    QString buildDir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    if (buildDir.isEmpty())
        buildDir = QDir(benchDir + QStringLiteral("/..")).absolutePath();
    QTemporaryDir folder(QDir(params.storeDir).filePath(QStringLiteral("whole_program-XXXXXX")));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(params.storeDir));
        return 1;
    }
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
    StallMeter stalls;
    CDlgOnLineUser* online = main->OnlineList();
    const auto rows = [&] { return online->List()->rowCount(); };
    const auto secondsSince = [](SteadyClock::time_point t) {
        return std::chrono::duration<double>(SteadyClock::now() - t).count();
    };

    // Phase 1: N visitors arrive (each row shows once its window work is done) ...
    constexpr qint64 kFirstVid = 1371000000000;
    int sid = 0;
    std::vector<QByteArray> arrivals;
    for (int i = 0; i < visitors; ++i)
        arrivals.push_back(Arrival(kFirstVid + i, ++sid));
    stalls.Start();
    const auto arrivalStart = SteadyClock::now();
    bool done = Flood(servers, arrivals, 64) &&
                SpinUntil([&] { return rows() >= visitors; }, std::chrono::seconds(600));
    const double arrivalSeconds = secondsSince(arrivalStart);
    const qint64 arrivalStallMs = stalls.Stop();

    // ... then one of them talks with the agent and sends 2,000 lines; a last visitor marks the end
    // (its row appears only after every earlier event's window work).
    std::vector<QByteArray> chat;
    chat.push_back(Talking(kFirstVid));
    for (int i = 0; i < 2000; ++i)
        chat.push_back(ChatLine(kFirstVid, ++sid));
    chat.push_back(Arrival(kFirstVid + visitors, ++sid));
    stalls.Start();
    const auto chatStart = SteadyClock::now();
    done = done && Flood(servers, chat, 64) &&
           SpinUntil([&] { return rows() >= visitors + 1; }, std::chrono::seconds(600));
    const double chatSeconds = secondsSince(chatStart);
    const qint64 chatStallMs = stalls.Stop();
    const long rssKb = ResidentKb();
    const size_t events = arrivals.size() + chat.size();
    const double programRate = events / (arrivalSeconds + chatSeconds);

    // Phase 2: visitors depart at 200 per second: the server says each has left the site, and a second
    // later the idle watchdog's notice removes it (what the watchdog thread calls, from a thread of its
    // own; the lag keeps the removal behind the "left" event, which would otherwise list it again).
    const int departures = std::min(2000, visitors / 2);
    constexpr int kWatchdogLag = 200; // departures per second
    const int listedBefore = rows();
    std::atomic<bool> departing{true};
    stalls.Start();
    const auto departStart = SteadyClock::now();
    std::thread watchdog([&] {
        auto next = SteadyClock::now();
        for (int i = 1; i <= departures + kWatchdogLag && departing.load(); ++i) {
            if (i <= departures) // the talking visitor (the first) stays
                servers.SendToWeb(Departure(kFirstVid + i));
            if (i > kWatchdogLag)
                main->OnConversationEvent(stVisitorNotice{
                    QStringLiteral("0x0002"), QString::number(kFirstVid + i - kWatchdogLag), VISITOR_LEFT});
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    });
    const bool departed =
        SpinUntil([&] { return rows() <= listedBefore - departures; }, std::chrono::seconds(600));
    departing = false;
    watchdog.join();
    const double departSeconds = secondsSince(departStart);
    const qint64 departStallMs = stalls.Stop();

    main->Host()->OnClose();
    main.reset();

    const double decoderRate = DecoderRate(benchDir, params.storeDir);
    std::printf("cores: %u, visitors: %d, store under %s\n", std::thread::hardware_concurrency(), visitors,
                qPrintable(params.storeDir));
    std::printf("start to sign-in window: %.0f ms (of which the sign-in window waits 1000 ms for encrypt)\n",
                toSignInMs);
    std::printf("arrivals: %d in %.2f s = %.3f ms per arrival; longest UI-thread stall %lld ms%s\n", visitors,
                arrivalSeconds, arrivalSeconds * 1000 / visitors, static_cast<long long>(arrivalStallMs),
                done ? "" : " (did not finish)");
    std::printf("chat: 2,002 events with %d listed in %.2f s; longest UI-thread stall %lld ms\n", visitors,
                chatSeconds, static_cast<long long>(chatStallMs));
    std::printf("whole program: %zu events in %.2f s = %.0f events/s\n", events, arrivalSeconds + chatSeconds,
                programRate);
    std::printf("decoder benchmark (decode, acknowledge, store): %.0f events/s\n", decoderRate);
    std::printf("departures at 200/s: %d of %d listed in %.2f s; longest UI-thread stall %lld ms%s\n",
                departures, listedBefore, departSeconds, static_cast<long long>(departStallMs),
                departed ? "" : " (did not finish)");
    std::printf("resident memory with %d visitors listed: %.1f MB\n", visitors + 1, rssKb / 1024.0);
    return 0;
}
