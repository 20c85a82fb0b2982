#include "SilentDatabase.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

SilentDatabase::SilentDatabase(Kind kind) : m_kind(kind) {
    if (kind == Kind::SignsInThenSilent) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), {qEnvironmentVariable("VELMORA_SOURCE_DIR") +
                                                    QStringLiteral("/tests/peer/silent_tds_server.py")});
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
        return;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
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
    if (m_kind == Kind::SignsInThenSilent) {
        return WaitUntil(
            [&] {
                m_process.waitForReadyRead(10);
                while (m_process.canReadLine())
                    if (m_process.readLine().trimmed() == "waiting")
                        return true;
                return false;
            },
            timeout);
    }
    return WaitUntil(
        [&] {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                m_accepted.push_back(connection);
            return !m_accepted.empty();
        },
        timeout);
}

void SilentDatabase::Close() {
    for (const int fd : m_accepted)
        ::close(fd);
    m_accepted.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the server ends, which closes its connections
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

} // namespace velmora::test
