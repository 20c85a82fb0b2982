// The whole program under load: the main window with its real services, signed in to servers played
// in this process on 127.0.0.1 (IMS) and 127.0.0.2 (WEB). The WEB side sends visitor events and chat
// lines as fast as the program acknowledges them (a window of unacknowledged events in flight), and
// the run reports:
//   - the time from the start to the sign-in window (which waits 1000 ms for "encrypt" by design);
//   - the cost of one arrival while N visitors arrive, each with P page views (type 5) and one visitor
//     in ten with L lines of a conversation with another agent, and the longest stall of the UI thread
//     then; then the longest stall while 1,000 more arrive at 200 per second with their page views;
//   - events per second through receive, decode, store, the queued window work, the online list and
//     the conversation panel (the N arrivals with their events and 2,000 chat lines), beside the
//     decoder benchmark's rate measured in the same run on the same folder;
//   - the longest stall of the UI thread while listed visitors depart at 200 per second (the server's
//     "left" event and the idle watchdog's removal for each);
//   - two passes of the idle watchdog, one that finds 1,000 visitors idle (B) and one that finds every
//     visitor idle: the cost of one removal and the longest stall of the UI thread;
//   - the resident memory with N visitors listed.
// Each stall is told with the part of it the UI thread spent on the CPU: on a loaded machine the rest
// is the wait for a core.
// Run: build/bench/whole_program [--visitors N] [--page-views P] [--chat-lines L] [--interval-divisor D]
// [--idle-batch B] [--store-dir DIR] (N 1,000, P 3, L 20, D 1 and B 1,000 by default; D divides the
// program's periods and timeouts as its "intervaldivisor" setting does, the idle limit among them; the
// program folder, and so the store, is laid out in a new folder under DIR, the system's temporary folder
// by default: /dev/shm puts the store on a RAM disk). With BENCH_NO_NOTICES set no notice popup is
// raised (every window counts as in the background), which shows what the popup costs the UI thread.

#include "app/Session.h"
#include "app/VisitorEvent.h"
#include "app/VisitorTable.h"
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
#include <time.h>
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

// A visitor's information (type 0, its arrival) or a page view (type 5), on page `page` (0 the home page).
QByteArray VisitorOnPage(int type, qint64 vid, int n, int page) {
    const QString title = page == 0 ? QStringLiteral("home") : QStringLiteral("page %1").arg(page);
    const QString url = page == 0 ? QStringLiteral("http://shop.example.com/")
                                  : QStringLiteral("http://shop.example.com/p%1").arg(page);
    return QStringLiteral(R"({"type":%1,"code":0,"sid":"%2-%3","vid":%4,"state":0,"time":"09:00:00",)"
                          R"("ip":"10.0.0.1","address":"area","title":"%5","url":"%6","count":1})")
               .arg(type)
               .arg(type == 0 ? u'a' : u'p')
               .arg(n)
               .arg(vid)
               .arg(title, url)
               .toLatin1() +
           '\n';
}

QByteArray Arrival(qint64 vid, int n) {
    return VisitorOnPage(0, vid, n, 0);
}

QByteArray PageView(qint64 vid, int n, int page) {
    return VisitorOnPage(5, vid, n, page);
}

// A visitor's chat line in a conversation with this agent (1001) or another one: the history keeps
// both alike.
QByteArray ChatLine(qint64 vid, int n, int agentUid = 1001) {
    return QStringLiteral(R"({"type":8,"code":0,"sid":"c-%1","vid":%2,"state":3,"uId":%3,"uName":"bench",)"
                          R"("text":"hello, this is a chat line of moderate length %1"})")
               .arg(n)
               .arg(vid)
               .arg(agentUid)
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

// The run's parameters (see the usage line).
struct Parameters {
    int visitors = 1000;
    int pageViews = 3;    // page views (type 5) of each visitor after its arrival
    int chatLines = 20;   // lines of one visitor in ten, in conversation with another agent
    int divisor = 1;      // the program's interval divisor (every period and timeout divided)
    int idleBatch = 1000; // visitors the first idle-watchdog pass finds idle
    QString storeDir = QDir::tempPath();
    bool ok = true;
};

bool ReadCount(const QString& text, int least, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= least;
}

Parameters ReadParameters(const QStringList& args) {
    Parameters p;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--visitors") && hasValue) {
            p.ok = ReadCount(args[++i], 2, p.visitors);
        } else if (args[i] == QLatin1String("--page-views") && hasValue) {
            p.ok = ReadCount(args[++i], 0, p.pageViews);
        } else if (args[i] == QLatin1String("--chat-lines") && hasValue) {
            p.ok = ReadCount(args[++i], 0, p.chatLines);
        } else if (args[i] == QLatin1String("--interval-divisor") && hasValue) {
            p.ok = ReadCount(args[++i], 1, p.divisor) && p.divisor <= 1000;
        } else if (args[i] == QLatin1String("--idle-batch") && hasValue) {
            p.ok = ReadCount(args[++i], 1, p.idleBatch);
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

// The UI thread's CPU time in microseconds.
qint64 ThreadCpuMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The longest gap between two 1 ms ticks of the UI thread while measuring, how much of it the thread
// spent on the CPU (on a loaded machine the rest is waiting for a core), and the gaps over 50 ms.
struct Stall {
    qint64 longestMs = 0;
    qint64 cpuMs = 0;
    int over50 = 0;
};

QString Describe(const Stall& stall) {
    return QStringLiteral("longest UI-thread stall %1 ms (%2 ms of it on the CPU), %3 over 50 ms")
        .arg(stall.longestMs)
        .arg(stall.cpuMs)
        .arg(stall.over50);
}

class StallMeter {
public:
    StallMeter() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceTick.restart();
            const qint64 cpu = ThreadCpuMicros();
            if (m_measuring) {
                if (gap > m_stall.longestMs)
                    m_stall = Stall{gap, (cpu - m_cpuAtTick) / 1000, m_stall.over50};
                m_stall.over50 += gap > 50 ? 1 : 0;
            }
            m_cpuAtTick = cpu;
        });
        m_tick.start();
    }
    void Start() {
        m_stall = {};
        m_sinceTick.restart();
        m_cpuAtTick = ThreadCpuMicros();
        m_measuring = true;
    }
    Stall Stop() {
        m_measuring = false;
        return m_stall;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_cpuAtTick = 0;
    Stall m_stall;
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
        std::fprintf(stderr,
                     "usage: whole_program [--visitors N (at least 2)] [--page-views P] [--chat-lines L]\n"
                     "       [--interval-divisor D (1-1000)] [--idle-batch B] [--store-dir DIR]\n");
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
    ini.write(QStringLiteral("[ims]\r\nip=127.0.0.1\r\nport=%1\r\n[platform]\r\ncodepage=CP936\r\n"
                             "intervaldivisor=%2\r\n")
                  .arg(servers.ImsPort())
                  .arg(params.divisor)
                  .toLatin1());
    ini.close();

    MessageBoxRecorder boxes; // the close question is answered OK
    const bool noNotices = qEnvironmentVariableIsSet("BENCH_NO_NOTICES");
    auto main = std::make_unique<CDlgMain>(nullptr, OptionsFromSettings(ini.fileName()));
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

    // Phase 1: N visitors arrive, each followed by its page views, and one visitor in ten talks with
    // another agent. The visitors the first idle pass will find idle (after the departures below) come
    // first; the tick between the two groups is the pass's dividing line.
    constexpr qint64 kFirstVid = 1371000000000;
    const int departures = std::min(2000, visitors / 2);
    const int idleBatch = std::min(params.idleBatch, visitors - departures - 1);
    int sid = 0;
    int chatLines = 0;
    const auto visitorEvents = [&](int first, int end) {
        std::vector<QByteArray> events;
        for (int i = first; i < end; ++i) {
            events.push_back(Arrival(kFirstVid + i, ++sid));
            for (int page = 1; page <= params.pageViews; ++page)
                events.push_back(PageView(kFirstVid + i, ++sid, page));
            for (int line = 0; i % 10 == 5 && line < params.chatLines; ++line, ++chatLines)
                events.push_back(ChatLine(kFirstVid + i, ++sid, 2002));
        }
        return events;
    };
    const int firstGroup = departures + 1 + idleBatch;
    const std::vector<QByteArray> early = visitorEvents(0, firstGroup);
    const std::vector<QByteArray> late = visitorEvents(firstGroup, visitors);
    // Sends the events and waits until every one is acknowledged and `rows` visitors are listed.
    const auto deliver = [&](const std::vector<QByteArray>& events, int rowsWanted) {
        const uint64_t acked = servers.Acks() + events.size();
        return Flood(servers, events, 64) &&
               SpinUntil([&] { return servers.Acks() >= acked && rows() >= rowsWanted; },
                         std::chrono::seconds(600));
    };
    stalls.Start();
    const auto arrivalStart = SteadyClock::now();
    bool done = deliver(early, firstGroup);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const quint32 idleLine = CurrentTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = done && deliver(late, visitors);
    QApplication::processEvents(); // the last window work
    const double arrivalSeconds = secondsSince(arrivalStart);
    const Stall arrivalStall = stalls.Stop();
    const size_t arrivalEvents = early.size() + late.size();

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
    const Stall chatStall = stalls.Stop();
    const long rssKb = ResidentKb();
    const size_t events = arrivalEvents + chat.size();
    const double programRate = events / (arrivalSeconds + chatSeconds);

    // ... and 1,000 more arrive at the pace of a busy site, 200 a second, each with its page views.
    constexpr int kPacedArrivals = 1000;
    std::vector<QByteArray> paced;
    for (int i = visitors + 1; i <= visitors + kPacedArrivals; ++i) {
        paced.push_back(Arrival(kFirstVid + i, ++sid));
        for (int page = 1; page <= params.pageViews; ++page)
            paced.push_back(PageView(kFirstVid + i, ++sid, page));
    }
    const uint64_t pacedAcked = servers.Acks() + paced.size();
    stalls.Start();
    std::thread pacer([&] {
        auto next = SteadyClock::now();
        const size_t perVisitor = 1 + static_cast<size_t>(params.pageViews);
        for (size_t i = 0; i < paced.size(); ++i) {
            servers.SendToWeb(paced[i]);
            if ((i + 1) % perVisitor == 0)
                std::this_thread::sleep_until(next += std::chrono::milliseconds(5));
        }
    });
    done = done &&
           SpinUntil([&] { return servers.Acks() >= pacedAcked && rows() >= visitors + 1 + kPacedArrivals; },
                     std::chrono::seconds(120));
    pacer.join();
    const Stall pacedStall = stalls.Stop();

    // Phase 2: visitors depart at 200 per second: the server says each has left the site, and a second
    // later the idle watchdog's notice removes it (what the watchdog thread calls, from a thread of its
    // own; the lag keeps the removal behind the "left" event, which would otherwise list it again).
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
    const Stall departStall = stalls.Stop();

    // Phase 3: two passes of the idle watchdog, on a thread of their own as the watchdog runs them: the
    // first at the tick when the visitors of the first group have been silent for longer than the idle
    // limit (the program's, divided as the program divides it), the second when every visitor has.
    const quint32 idleLimit = static_cast<quint32>(kVisitorIdleLimit.count() / params.divisor);
    struct Pass {
        int removed = 0;
        double seconds = 0;
        double cpuMs = 0; // the UI thread's
        Stall stall;
        bool done = false;
    };
    const auto idlePass = [&](quint32 now) {
        Pass pass;
        const int listed = rows();
        stalls.Start();
        const auto passStart = SteadyClock::now();
        const qint64 cpuStart = ThreadCpuMicros();
        std::atomic<int> marked{-1};
        std::thread sweep([&] { marked = CVisitorTable::GetInstance()->RunWatchdogPass(now); });
        pass.done = SpinUntil([&] { return marked.load() >= 0 && rows() <= listed - marked.load(); },
                              std::chrono::seconds(600));
        sweep.join();
        pass.seconds = secondsSince(passStart);
        pass.cpuMs = static_cast<double>(ThreadCpuMicros() - cpuStart) / 1000;
        pass.stall = stalls.Stop();
        pass.removed = listed - rows();
        return pass;
    };
    const Pass batchPass = idlePass(idleLine + idleLimit + 1);
    const Pass allPass = idlePass(CurrentTickCount() + idleLimit + 1);

    main->Host()->OnClose();
    main.reset();

    const double decoderRate = DecoderRate(benchDir, params.storeDir);
    std::printf("cores: %u, visitors: %d, page views each: %d, chat lines: %d (%d for one visitor in ten), "
                "interval divisor %d, store under %s\n",
                std::thread::hardware_concurrency(), visitors, params.pageViews, chatLines, params.chatLines,
                params.divisor, qPrintable(params.storeDir));
    std::printf("start to sign-in window: %.0f ms (of which the sign-in window waits 1000 ms for encrypt)\n",
                toSignInMs);
    std::printf(
        "arrivals: %d with their %zu events in %.2f s = %.3f ms per arrival, %.3f ms per event; %s%s\n",
        visitors, arrivalEvents, arrivalSeconds, arrivalSeconds * 1000 / visitors,
        arrivalSeconds * 1000 / static_cast<double>(arrivalEvents), qPrintable(Describe(arrivalStall)),
        done ? "" : " (did not finish)");
    std::printf("arrivals at 200/s: %d more with their page views; %s\n", kPacedArrivals,
                qPrintable(Describe(pacedStall)));
    std::printf("chat: 2,002 events with %d listed in %.2f s; %s\n", visitors, chatSeconds,
                qPrintable(Describe(chatStall)));
    std::printf("whole program: %zu events in %.2f s = %.0f events/s\n", events, arrivalSeconds + chatSeconds,
                programRate);
    std::printf("decoder benchmark (decode, acknowledge, store): %.0f events/s\n", decoderRate);
    std::printf("departures at 200/s: %d of %d listed in %.2f s; %s%s\n", departures, listedBefore,
                departSeconds, qPrintable(Describe(departStall)), departed ? "" : " (did not finish)");
    for (const auto& [what, pass] :
         {std::pair{"idle pass (first group)", batchPass}, std::pair{"idle pass (all)", allPass}})
        std::printf(
            "%s: %d removed in %.3f s = %.3f ms per removal (UI thread on the CPU %.3f ms per removal); "
            "%s%s\n",
            what, pass.removed, pass.seconds, pass.removed > 0 ? pass.seconds * 1000 / pass.removed : 0.0,
            pass.removed > 0 ? pass.cpuMs / pass.removed : 0.0, qPrintable(Describe(pass.stall)),
            pass.done ? "" : " (did not finish)");
    std::printf("resident memory with %d visitors listed: %.1f MB\n", visitors + 1, rssKb / 1024.0);
    return 0;
}
