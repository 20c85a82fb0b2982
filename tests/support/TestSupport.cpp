/*
 * Shared test helpers: a polling wait, a hex reader, a thread-safe recorder of reported codes, a
 * thread starter that fails on demand, file helpers, a temporary program folder, and a Python
 * starter with piped standard input and output. FakeServers drives a peer script through one JSON
 * object per line. The constructor pumps its output until a "ready" event gives the ports. Command
 * writes a line and pumps until the "done" count rises. Pump splits output into lines for
 * HandleLine, which stores each "recv" datagram in m_received for Received and the failure log.
 */
#include "TestSupport.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace velmora::test {

// The condition is checked once more at the deadline, so one that came true during the last sleep
// still counts. Qt events are processed between checks so queued signals can make it true.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

QByteArray FromHex(const char* hex) {
    QByteArray clean(hex);
    // "7B 22\n61" becomes "7B2261", then the bytes 0x7B 0x22 0x61.
    clean.replace(' ', "").replace('\n', "");
    return QByteArray::fromHex(clean);
}

void CodeRecorder::Add(const QString& code) {
    // Service threads call this, hence the lock; each code is stamped with the steady clock as it
    // arrives.
    std::lock_guard lock(m_mutex);
    m_codes.emplace_back(code, std::chrono::steady_clock::now());
}

void CodeRecorder::Clear() {
    std::lock_guard lock(m_mutex);
    m_codes.clear();
}

std::vector<QString> CodeRecorder::Codes() const {
    return CodesExcept({});
}

// Insertion order is kept; codes are excluded only on an exact match.
std::vector<QString> CodeRecorder::CodesExcept(const QStringList& excluded) const {
    std::lock_guard lock(m_mutex);
    std::vector<QString> out;
    for (const auto& [code, time] : m_codes) {
        if (!excluded.contains(code))
            out.push_back(code);
    }
    return out;
}

size_t CodeRecorder::Count(const QString& code) const {
    return Times(code).size();
}

std::vector<std::chrono::steady_clock::time_point> CodeRecorder::Times(const QString& code) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& [c, time] : m_codes) {
        if (c == code)
            out.push_back(time);
    }
    return out;
}

bool CodeRecorder::WaitForCount(const QString& code, size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Count(code) >= count; }, timeout);
}

// The counter is shared by every copy of the returned function. fetch_sub yields the old value, so
// with okStarts 2 the calls see 2 and 1 and start threads, then 0 and throw, and every later call
// throws as the count keeps falling.
std::function<std::thread(std::function<void()>)> FailingThreadStarter(int okStarts) {
    auto left = std::make_shared<std::atomic<int>>(okStarts);
    return [left](std::function<void()> body) {
        if (left->fetch_sub(1) <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as failure; ADD_FAILURE marks the test failed but lets it go on.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

unsigned ModeOf(const QString& path) {
    struct stat st {};
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits:
    // a regular 0644 file gives 0644.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777u) : 0u;
}

ProgramFolder::ProgramFolder() {
    // mkpath makes intermediate folders too, so "image/face" also creates "image".
    for (const char* sub : {"ini", "xml", "res", "image/face", "Bin", "Users", "Log", "s_org"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    SetModuleDirOverride(m_dir.path());
    SetCurrentDirOverride(m_dir.path());
}

ProgramFolder::~ProgramFolder() {
    // The overrides are cleared before the member QTemporaryDir is destroyed and removes the
    // folder.
    SetModuleDirOverride(QString());
    SetCurrentDirOverride(QString());
}

QString ProgramFolder::File(const QString& relative) const {
    return JoinPath(m_dir.path(), relative);
}

pid_t SpawnPython(const std::vector<QByteArray>& arguments, int& toChild, int& fromChild) {
    // With SIGPIPE ignored, a write to a peer that has ended fails with EPIPE instead of ending
    // the test process.
    std::signal(SIGPIPE, SIG_IGN); // a peer that died fails the test, not the process
    toChild = fromChild = -1;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the test peer";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the new descriptors 0 and 1, so only these pipe ends reach the
    // script.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv{const_cast<char*>("python3")};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's ends are handed back even when the start failed, so the caller's usual close
    // still releases them.
    toChild = in[1];
    fromChild = out[0];
    if (started != 0) {
        ADD_FAILURE() << "the test peer did not start";
        return -1;
    }
    return pid;
}

namespace {

// One line of the servers' log a failing test prints: arrival, server, type, then the datagram's
// fields that are set (the packet's unset ones, -1 and "", are left out).
QString LogLine(const PeerDatagram& d) {
    // Fields equal to -1 or "" are dropped: {"type":3,"seq":-1,"name":""} logs as {"type":3}.
    QJsonObject set;
    for (auto field = d.json.begin(); field != d.json.end(); ++field) {
        if (field.value() != QJsonValue(-1) && field.value() != QJsonValue(QString()))
            set.insert(field.key(), field.value());
    }
    const QByteArray body =
        d.json.isEmpty() ? d.bytes.toHex() : QJsonDocument(set).toJson(QJsonDocument::Compact);
    return QStringLiteral("%1 %2 type=%3 %4")
        .arg(d.t, 0, 'f', 3)
        .arg(d.server.toUpper())
        .arg(d.json.value(QStringLiteral("type")).toInt(-1))
        .arg(QString::fromUtf8(body));
}

} // namespace

// The evidence callback reads Received() only when a test fails.
FakeServers::FakeServers(bool answerAll)
    : m_evidence(
          QStringLiteral("Servers' log"), QStringLiteral("servers.log"),
          [this](const QDir&) {
              QStringList lines;
              for (const PeerDatagram& d : Received())
                  lines << LogLine(d);
              return lines;
          },
          kHeartbeatLines) {
    std::vector<QByteArray> arguments{VELMORA_TEST_PEER};
    if (answerAll)
        arguments.emplace_back("--answer-all");
    m_pid = SpawnPython(arguments, m_toPeer, m_fromPeer);
    if (m_pid < 0)
        return;
    // The wait ends early if the peer exits; m_imsPort stays 0 and Started() is false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_imsPort == 0 && std::chrono::steady_clock::now() < deadline && Running())
        Pump(50);
    if (m_imsPort == 0)
        ADD_FAILURE() << "the test peer did not report ready";
}

FakeServers::~FakeServers() {
    if (Running()) {
        // Both the quit command and the closed input tell the peer to end. Pumping while waiting
        // also drains its output, so it does not block on a full pipe.
        Write("{\"cmd\":\"quit\"}\n");
        ::close(m_toPeer);
        m_toPeer = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (Running() && std::chrono::steady_clock::now() < deadline)
            Pump(20);
        if (Running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    for (int fd : {m_toPeer, m_fromPeer}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FakeServers::Running() {
    if (m_pid < 0)
        return false;
    // WNOHANG returns 0 while the child runs; any other result counts as ended, and m_pid is
    // cleared so a reaped pid is never waited on again.
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0)
        return true;
    m_pid = -1; // ended and reaped
    return false;
}

void FakeServers::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    // The loop retries short writes and EINTR; any other failure drops the rest of the bytes.
    while (m_toPeer >= 0 && done < bytes.size()) {
        const ssize_t n =
            ::write(m_toPeer, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void FakeServers::Pump(int waitMs) {
    if (m_fromPeer < 0)
        return;
    pollfd p{m_fromPeer, POLLIN, 0};
    // Only the first poll waits waitMs and later ones wait 0, so everything already readable is
    // drained before returning. POLLHUP is included so end of file gets read.
    for (int wait = waitMs; ::poll(&p, 1, wait) > 0 && (p.revents & (POLLIN | POLLHUP)); wait = 0) {
        char buffer[65536];
        const ssize_t n = ::read(m_fromPeer, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_pending.append(buffer, n);
    }
    qsizetype nl;
    // An unfinished last line stays in m_pending for the next pump.
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        HandleLine(line);
    }
}

void FakeServers::HandleLine(const QByteArray& line) {
    // A line that is not JSON gives an empty object with event "", which matches nothing and is
    // ignored.
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QString event = o.value(QStringLiteral("event")).toString();
    if (event == QStringLiteral("ready")) {
        m_imsPort = o.value(QStringLiteral("ims_port")).toInt();
        m_webPort = o.value(QStringLiteral("web_port")).toInt();
    } else if (event == QStringLiteral("done")) {
        ++m_done;
    } else if (event == QStringLiteral("recv")) {
        PeerDatagram d;
        d.server = o.value(QStringLiteral("server")).toString();
        d.t = o.value(QStringLiteral("t")).toDouble();
        d.from = o.value(QStringLiteral("from")).toString();
        d.port = o.value(QStringLiteral("port")).toInt();
        d.bytes = QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
        d.json = o.value(QStringLiteral("json")).toObject();
        m_received.push_back(std::move(d));
    } else if (event == QStringLiteral("error")) {
        ADD_FAILURE() << "test peer: " << o.value(QStringLiteral("what")).toString().toStdString();
    }
}

void FakeServers::Command(const QJsonObject& command) {
    // Any "done" after the write ends the wait. The wait is up to ten seconds or until the peer
    // exits, and nothing reports which.
    const int before = m_done;
    Write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_done == before && std::chrono::steady_clock::now() < deadline && Running())
        Pump(20);
}

void FakeServers::Reply(const QString& server, int type, const QJsonObject& reply, int delayMs, int count) {
    // The reply goes in a one-element array; count -1 is passed through as given.
    Command({{"cmd", "rule"},
             {"server", server},
             {"type", type},
             {"action", "reply"},
             {"reply", QJsonArray{reply}},
             {"delay_ms", delayMs},
             {"count", count}});
}

void FakeServers::Silent(const QString& server, int type, int count) {
    Command({{"cmd", "rule"}, {"server", server}, {"type", type}, {"action", "silent"}, {"count", count}});
}

void FakeServers::SendJson(const QString& server, const QJsonObject& message) {
    Command({{"cmd", "send"}, {"server", server}, {"json", message}});
}

void FakeServers::SendBytes(const QString& server, const QByteArray& bytes) {
    Command({{"cmd", "send"}, {"server", server}, {"hex", QString::fromLatin1(bytes.toHex())}});
}

std::vector<PeerDatagram> FakeServers::Received() {
    // Pumping without waiting first picks up datagrams already reported; the caller gets a copy.
    Pump(0);
    return m_received;
}

std::vector<PeerDatagram> FakeServers::Received(const QString& server, int type) {
    std::vector<PeerDatagram> out;
    for (const PeerDatagram& d : Received()) {
        // Type -1 matches every datagram; one without a type reads as -1 and so matches only a
        // negative type.
        if (d.server == server && (type < 0 || d.json.value(QStringLiteral("type")).toInt(-1) == type))
            out.push_back(d);
    }
    return out;
}

bool FakeServers::WaitForReceived(const QString& server, int type, size_t count,
                                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Received() pumps too, and Pump(20) paces the loop. A peer that has exited ends the wait with
    // false.
    while (Received(server, type).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline || !Running())
            return false;
        Pump(20);
    }
    return true;
}

size_t FakeServers::CountOnceArrived(const QString& server, int type, size_t expected,
                                     std::chrono::milliseconds quiet) {
    // With expected 2, this waits up to five seconds for 2, then up to 200 ms for a third. It
    // returns 2, 3 if an extra came, or fewer if the first deadline passed.
    WaitForReceived(server, type, expected);
    WaitForReceived(server, type, expected + 1, quiet);
    return Received(server, type).size();
}

} // namespace velmora::test
