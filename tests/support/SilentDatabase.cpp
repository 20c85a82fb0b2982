/*
 * Stands up a loopback server that a client can reach but that never answers its request. For
 * AcceptsOnly, the listener is a nonblocking socket opened here. For the other kinds, a Python
 * script started through SpawnPython does the serving and reports over a pipe: first its port,
 * then a "waiting" line. WaitUntilAClientWaits either accepts connections and holds them unread,
 * or reads script lines until "waiting". m_output carries partial script output between ReadLine
 * calls. Close releases sockets, pipes and the script.
 */
#include "SilentDatabase.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

SilentDatabase::SilentDatabase(Kind kind) : m_kind(kind) {
    if (kind != Kind::AcceptsOnly) {
        std::vector<QByteArray> arguments{qgetenv("VELMORA_SOURCE_DIR") + "/tests/peer/silent_tds_server.py"};
        if (kind == Kind::SignsInThenBusy)
            arguments.emplace_back("--answer-cancel");
        m_pid = SpawnPython(arguments, m_toScript, m_fromScript);
        if (m_pid > 0)
            m_port = ReadLine(std::chrono::seconds(10)).trimmed().toInt();
        return;
    }
    // The zeroed address leaves port 0, so the kernel picks a free port that getsockname reads
    // back. SOCK_NONBLOCK lets accept4 return at once when no client is queued.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Every step must succeed; any failure leaves m_port at 0.
    if (m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 4) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

SilentDatabase::~SilentDatabase() {
    Close();
}

QString SilentDatabase::Server() const {
    return QStringLiteral("127.0.0.1,%1").arg(m_port);
}

bool SilentDatabase::WaitUntilAClientWaits(std::chrono::milliseconds timeout) {
    // Lines other than "waiting" are skipped, and the time left is recomputed before each read.
    if (m_kind != Kind::AcceptsOnly) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
            if (ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()))
                    .trimmed() == "waiting")
                return true;
        return false;
    }
    return WaitUntil(
        [&] {
            // Accepted sockets stay open and are never read, so the client keeps waiting. This
            // returns true once any connection is held, including one accepted by an earlier call.
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                m_accepted.push_back(connection);
            return !m_accepted.empty();
        },
        timeout);
}

// Every descriptor goes back to -1 and the pid to -1, so the destructor's second call does
// nothing.
void SilentDatabase::Close() {
    for (const int fd : m_accepted)
        ::close(fd);
    m_accepted.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    for (int* fd : {&m_toScript, &m_fromScript}) {
        if (*fd >= 0)
            ::close(*fd); // its input closed, the script ends, which closes its connections
        *fd = -1;
    }
    if (m_pid > 0) {
        // WaitUntil's default five seconds are given for the script to end after its input closes;
        // only then is it killed and reaped.
        const bool ended = WaitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; });
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    m_pid = -1;
}

QByteArray SilentDatabase::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Bytes after the first newline stay buffered: a read bringing "5123\nwaiting\n" returns
        // "5123" now and "waiting" on the next call without polling.
        if (const qsizetype end = m_output.indexOf('\n'); end >= 0) {
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{m_fromScript, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return QByteArray();
        char buffer[256];
        const ssize_t n = ::read(m_fromScript, buffer, sizeof buffer);
        // Zero is end of file: the script ended.
        if (n <= 0)
            return QByteArray();
        m_output.append(buffer, n);
    }
}

} // namespace velmora::test
