#include "app/UdpEndpoint.h"

#include "app/ServiceSlot.h"
#include "app/WorkerThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

uint32_t SystemLookup(const QByteArray& host) {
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

std::mutex g_lookupMutex;
HostLookup g_lookup; // guarded by g_lookupMutex; empty: the system's

HostLookup CurrentLookup() {
    std::lock_guard lock(g_lookupMutex);
    return g_lookup ? g_lookup : HostLookup(SystemLookup);
}

bool IsDotted(const QByteArray& host) {
    return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The forms that need no look-up: "" and dotted digits. Nothing for a host name.
std::optional<uint32_t> ResolveWithoutLookup(const QByteArray& host) {
    if (host.isEmpty())
        return htonl(INADDR_ANY);
    if (!IsDotted(host))
        return std::nullopt;
    // inet_aton takes the short forms ("1.2.3") as the classic converter does; a malformed text gives
    // 0.0.0.0, never the broadcast address.
    in_addr addr{};
    if (inet_aton(host.constData(), &addr) != 0)
        return addr.s_addr;
    return htonl(INADDR_ANY);
}

// What a look-up helper and its caller share; the helper keeps it alive after the caller gave up.
struct LookupState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    uint32_t address = 0;
};

constexpr std::chrono::milliseconds kCancelPoll{10};

} // namespace

void SetHostLookupForTesting(HostLookup lookup) {
    std::lock_guard lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}

uint32_t ResolveHost(const QByteArray& host) {
    if (const auto direct = ResolveWithoutLookup(host))
        return *direct;
    return CurrentLookup()(host);
}

std::optional<uint32_t> ResolveHostUnless(const QByteArray& host, CancelEvent& cancel) {
    if (cancel.IsSet())
        return std::nullopt;
    if (const auto direct = ResolveWithoutLookup(host))
        return *direct;
    auto state = std::make_shared<LookupState>();
    try {
        std::thread([state, host, lookup = CurrentLookup()] {
            uint32_t address = htonl(INADDR_ANY);
            try {
                address = lookup(host);
            } catch (...) {
                // no address
            }
            std::lock_guard lock(state->mutex);
            state->address = address;
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return ResolveHost(host); // no helper to be had: look up here, uncancellable
    }
    std::unique_lock lock(state->mutex);
    while (!state->done.wait_for(lock, kCancelPoll, [&] { return state->finished; })) {
        if (cancel.IsSet())
            return std::nullopt;
    }
    return state->address;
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
    // Whatever the kernel grants (at most its rmem_max) is used; a refusal leaves the default.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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
    if (m_fd.load() < 0 || !bytes || length < 0)
        return -1;
    return SendToAddress(ResolveHost(host), bytes, length, port);
}

int CUDPSocket::SendToAddress(uint32_t address, const char* bytes, int length, int port) const {
    if (!bytes || length < 0 || address == htonl(INADDR_ANY))
        return -1;
    std::shared_lock lock(m_closeLock);
    const int fd = m_fd.load();
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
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
    std::shared_lock lock(m_closeLock);
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // ENOTCONN on an unconnected socket is expected: the receiver wakes
}

void CUDPSocket::Close() {
    std::unique_lock lock(m_closeLock);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

namespace {
ServiceSlot<CUdpEndpoint>& slot() {
    static ServiceSlot<CUdpEndpoint> instance;
    return instance;
}
} // namespace

CUdpEndpoint* CUdpEndpoint::GetInstance() {
    return slot().Get();
}

void CUdpEndpoint::Shutdown() {
    CUdpEndpoint* endpoint = slot().Peek();
    if (!endpoint || endpoint->IsReceiveThread())
        return;
    // The receive thread ends before the endpoint leaves the slot: a late send through GetInstance
    // finds either the whole endpoint or none.
    endpoint->Stop();
    slot().Take().reset();
}

CUdpEndpoint::~CUdpEndpoint() {
    Stop();
}

void CUdpEndpoint::SetCallback(UdpReceiveProc callback) {
    std::unique_lock lock(m_deliveryMutex);
    if (!IsReceiveThread())
        m_deliveryDone.wait(lock, [this] { return !m_delivering; });
    m_callback = std::move(callback);
}

bool CUdpEndpoint::IsReceiveThread() const {
    return m_receiveThreadId.load() == std::this_thread::get_id();
}

void CUdpEndpoint::StopDelivery() {
    std::unique_lock lock(m_deliveryMutex);
    deliveryFlag = 0;
    if (IsReceiveThread())
        return; // inside a delivery: it is the one in progress
    m_deliveryDone.wait(lock, [this] { return !m_delivering; });
}

bool CUdpEndpoint::BeginDelivery() {
    std::lock_guard lock(m_deliveryMutex);
    if (!deliveryFlag.load() || !m_callback)
        return false;
    m_delivering = true;
    return true;
}

void CUdpEndpoint::EndDelivery() {
    {
        std::lock_guard lock(m_deliveryMutex);
        m_delivering = false;
    }
    m_deliveryDone.notify_all();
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

int SendDatagram(const CUDPSocket* socket, const QByteArray& host, const QByteArray& bytes, int port,
                 CancelEvent& cancel) {
    const auto address = ResolveHostUnless(host, cancel);
    if (!address)
        return -1;
    if (!socket) {
        CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance();
        if (!endpoint)
            return -1;
        socket = &endpoint->Socket();
    }
    return socket->SendToAddress(*address, bytes.constData(), static_cast<int>(bytes.size()), port);
}

void CUdpEndpoint::ReceiveLoop() {
    if (m_loopRunning.exchange(true))
        return; // one receive loop per endpoint
    m_receiveThreadId = std::this_thread::get_id();
    const int fd = m_socket.Handle();
    char buffer[kMaxDatagram + 1];
    while (!m_stopping.load()) {
        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so one cut to the buffer is seen and dropped.
        const ssize_t n =
            ::recvfrom(fd, buffer, kMaxDatagram, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n > 0 && n <= kMaxDatagram && BeginDelivery()) {
            buffer[n] = '\0';
            const UdpSender sender{FormatIpv4(from.sin_addr.s_addr), ntohs(from.sin_port)};
            try {
                m_callback(buffer, sender); // SetCallback waits for the delivery to end
            } catch (...) {
                // A faulty datagram handler must not end the receive thread.
            }
            EndDelivery();
        }
        if (n >= 0)
            ++m_datagramsRead;
    }
    m_receiveThreadId = std::thread::id();
    m_loopRunning = false;
}

} // namespace velmora
