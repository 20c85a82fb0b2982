#pragma once

#include "app/Clock.h"

#include "FailureEvidence.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velmora::test {

// Polls `condition` (processing Qt events between polls) until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Starts python3 with these arguments through posix_spawn, not QProcess: Qt's clone-based start
// confuses ThreadSanitizer about the starting thread, and the threaded tests run under it. Its standard
// input and output are pipes (close-on-exec in this process); -1 when it could not start.
pid_t SpawnPython(const std::vector<QByteArray>& arguments, int& toChild, int& fromChild);

// Bytes from a hex text with optional blanks ("7B 22 61").
QByteArray FromHex(const char* hex);

// The whole file (empty when it cannot be read) / writes the whole file, failing the test if it cannot.
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);
// The permission bits of a file or folder (0 when it does not exist).
unsigned ModeOf(const QString& path);

// Installs a clock for the scope's lifetime.
class ClockScope {
public:
    explicit ClockScope(const Clock& clock) { SetClockForTesting(&clock); }
    ~ClockScope() { SetClockForTesting(nullptr); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
};

// The code texts that a service reported from its threads, in order, with the time of each.
class CodeRecorder {
public:
    void Add(const QString& code);
    void Clear();
    std::vector<QString> Codes() const;
    // The codes other than `excluded` (such as the heartbeat notices among the others).
    std::vector<QString> CodesExcept(const QStringList& excluded) const;
    size_t Count(const QString& code) const;
    std::vector<std::chrono::steady_clock::time_point> Times(const QString& code) const;
    bool WaitForCount(const QString& code, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<QString, std::chrono::steady_clock::time_point>> m_codes;
};

// A thread starter that starts `okStarts` threads and then refuses, as a system out of threads would
// (std::system_error).
std::function<std::thread(std::function<void()>)> FailingThreadStarter(int okStarts);

// A fresh folder laid out like the program folder (ini, xml, res, image/face, Bin, Users, Log, s_org),
// set as the executable's folder and the current directory for the test's lifetime.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    QString Path() const { return m_dir.path(); }
    QString File(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

// One datagram that the scripted servers received.
struct PeerDatagram {
    QString server; // "ims" or "web"
    double t = 0;   // seconds since the peer started
    QString from;
    int port = 0;
    QByteArray bytes;
    QJsonObject json; // empty when the datagram was no JSON object
};

// The scripted IMS server (127.0.0.1) and WEB server (127.0.0.2) of tests/peer/fake_servers.py.
class FakeServers {
public:
    explicit FakeServers(bool answerAll = false);
    ~FakeServers();
    FakeServers(const FakeServers&) = delete;
    FakeServers& operator=(const FakeServers&) = delete;

    bool Started() const { return m_imsPort != 0; }
    int ImsPort() const { return m_imsPort; }
    int WebPort() const { return m_webPort; }
    static QString ImsHost() { return QStringLiteral("127.0.0.1"); }
    static QString WebHost() { return QStringLiteral("127.0.0.2"); }

    // Sends one command line (see the script's description) and waits until the peer took it.
    void Command(const QJsonObject& command);
    void Reply(const QString& server, int type, const QJsonObject& reply, int delayMs = 0, int count = -1);
    void Silent(const QString& server, int type, int count = -1);
    void SendJson(const QString& server, const QJsonObject& message);
    void SendBytes(const QString& server, const QByteArray& bytes);

    // Every datagram received so far.
    std::vector<PeerDatagram> Received();
    std::vector<PeerDatagram> Received(const QString& server, int type = -1);
    // Waits until `count` datagrams of the server (and type, -1 for any) have been received.
    bool WaitForReceived(const QString& server, int type, size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // How many datagrams of the server and type came, counted once `expected` have (or the deadline
    // passed) and then `quiet` went by: a service may send its last just before it ends, unread by the
    // peer yet, and one sent too many has had the time to show.
    size_t CountOnceArrived(const QString& server, int type, size_t expected,
                            std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

private:
    void Pump(int waitMs);
    void HandleLine(const QByteArray& line);
    bool Running();
    void Write(const QByteArray& bytes);

    int m_pid = -1;      // started by SpawnPython
    int m_toPeer = -1;   // the peer's standard input
    int m_fromPeer = -1; // the peer's standard output
    QByteArray m_pending;
    std::vector<PeerDatagram> m_received;
    int m_done = 0;
    int m_imsPort = 0;
    int m_webPort = 0;
    FailureEvidence m_evidence; // the datagrams received, when a test fails
};

} // namespace velmora::test
