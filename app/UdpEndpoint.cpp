#include "app/UdpEndpoint.h"

#include "app/WorkerThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

uint32_t ResolveHost(const QByteArray& host) {
    if (host.isEmpty())
        return htonl(INADDR_ANY);
    const bool dotted =
        std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (dotted) {
        // inet_aton takes the short forms ("1.2.3") as the classic converter does; a malformed text
        // gives 0.0.0.0, never the broadcast address.
        in_addr addr{};
        if (inet_aton(host.constData(), &addr) != 0)
            return addr.s_addr;
        return htonl(INADDR_ANY);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &result) != 0 || !result)
        return htonl(INADDR_ANY);
    const uint32_t addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return addr;
}

QString FormatIpv4(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = address;
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return QString::fromLatin1(text);
}

CUDPSocket::~CUDPSocket() {
    Close();
}

int CUDPSocket::Create() {
    if (m_fd.load() >= 0)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return 0;
    }
    m_fd = fd;
    return 1;
}

int CUDPSocket::SendTo(const QByteArray& host, const char* bytes, int length, int port) const {
    const int fd = m_fd.load();
    if (fd < 0 || !bytes || length < 0)
        return -1;
    const uint32_t addr = ResolveHost(host);
    if (addr == htonl(INADDR_ANY))
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    const ssize_t sent = ::sendto(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<sockaddr*>(&to), sizeof to);
    return static_cast<int>(sent);
}

quint16 CUDPSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (m_fd.load() < 0 || ::getsockname(m_fd.load(), reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void CUDPSocket::ShutdownBoth() const {
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // ENOTCONN on an unconnected socket is expected: the receiver wakes
}

void CUDPSocket::Close() {
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

namespace {
std::unique_ptr<CUdpEndpoint>& instance() {
    static std::unique_ptr<CUdpEndpoint> endpoint;
    return endpoint;
}
} // namespace

CUdpEndpoint* CUdpEndpoint::GetInstance() {
    if (!instance())
        instance() = std::make_unique<CUdpEndpoint>();
    return instance().get();
}

void CUdpEndpoint::Shutdown() {
    instance().reset();
}

CUdpEndpoint::~CUdpEndpoint() {
    Stop();
}

void CUdpEndpoint::SetCallback(UdpReceiveProc callback) {
    m_callback = std::move(callback);
}

void CUdpEndpoint::Start() {
    Stop();
    m_stopping = false;
    if (!m_socket.Create())
        return;
    try {
        m_thread = std::thread([this] {
            try {
                ReceiveLoop();
            } catch (...) {
                m_loopRunning = false; // out of memory: the receive thread ends rather than the process
            }
        });
    } catch (const std::system_error&) {
        m_socket.Close();
    }
}

void CUdpEndpoint::Stop() {
    m_stopping = true;
    // Wake the receiver first and close only after it has gone, so that it never reads a closed
    // (and perhaps reused) descriptor.
    m_socket.ShutdownBoth();
    StopThread(m_thread);
    m_socket.Close();
}

void CUdpEndpoint::ReceiveLoop() {
    if (m_loopRunning.exchange(true))
        return; // one receive loop per endpoint
    const int fd = m_socket.Handle();
    char buffer[kMaxDatagram + 1];
    while (!m_stopping.load()) {
        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so one cut to the buffer is seen and dropped.
        const ssize_t n =
            ::recvfrom(fd, buffer, kMaxDatagram, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n > 0 && n <= kMaxDatagram && deliveryFlag.load() && m_callback) {
            buffer[n] = '\0';
            const UdpSender sender{FormatIpv4(from.sin_addr.s_addr), ntohs(from.sin_port)};
            try {
                m_callback(buffer, sender);
            } catch (...) {
                // A faulty datagram handler must not end the receive thread.
            }
        }
        if (n >= 0)
            ++m_datagramsRead;
    }
    m_loopRunning = false;
}

} // namespace velmora
