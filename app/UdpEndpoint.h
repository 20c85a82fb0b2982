#pragma once

#include "app/WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace velmora {

// The address a datagram came from.
struct UdpSender {
    QString ip; // dotted IPv4
    quint16 port = 0;
};

// Receives one datagram as zero-terminated ANSI text (valid during the call) and its sender.
using UdpReceiveProc = std::function<void(const char* text, const UdpSender& from)>;

// An IPv4 address in network byte order: "" gives 0.0.0.0, digits and dots convert directly, any
// other text is looked up as a host name (0.0.0.0 when that fails).
uint32_t ResolveHost(const QByteArray& host);
// As ResolveHost, but a name look-up runs on a helper thread of its own, which the caller stops waiting
// for as soon as `cancel` is set (nothing then). The helper owns what it touches, so a look-up that
// never returns holds up nobody.
std::optional<uint32_t> ResolveHostUnless(const QByteArray& host, CancelEvent& cancel);
// The name look-up behind both (the system's resolver); tests install one that hangs. An empty function
// restores the system's.
using HostLookup = std::function<uint32_t(const QByteArray& name)>;
void SetHostLookupForTesting(HostLookup lookup);
// The dotted form of an address in network byte order.
QString FormatIpv4(uint32_t address);

// One UDP socket bound to an ephemeral port on every local address.
class CUDPSocket {
public:
    // The receive buffer asked of the kernel, so that a burst of events waits in the socket rather than
    // being dropped while the receive thread stores the ones before it; the kernel may grant less.
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

    CUDPSocket() = default;
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;
    ~CUDPSocket();

    // 1 when a socket was opened and bound; 0 when one is open already or opening or binding failed.
    int Create();
    // Sends one datagram; returns the bytes sent or -1. A host that does not resolve is not sent to
    // (on this platform a send to 0.0.0.0 would reach the local machine).
    int SendTo(const QByteArray& host, const char* bytes, int length, int port) const;
    // The same to a resolved address (network byte order).
    int SendToAddress(uint32_t address, const char* bytes, int length, int port) const;
    int SendTo(const QByteArray& host, const QByteArray& bytes, int port) const {
        return SendTo(host, bytes.constData(), static_cast<int>(bytes.size()), port);
    }

    int Handle() const { return m_fd.load(); }
    quint16 LocalPort() const;

    // Wakes a receiver blocked on the socket without closing it.
    void ShutdownBoth() const;
    void Close();

private:
    std::atomic<int> m_fd{-1};
    // A send holds it shared, the close exclusively: the descriptor is never closed (and perhaps
    // reused) under a send.
    mutable std::shared_mutex m_closeLock;
};

// The process's one UDP socket and its receive thread.
class CUdpEndpoint {
public:
    static constexpr int kMaxDatagram = 1024;

    CUdpEndpoint() = default;
    CUdpEndpoint(const CUdpEndpoint&) = delete;
    CUdpEndpoint& operator=(const CUdpEndpoint&) = delete;
    ~CUdpEndpoint();

    // The process-wide endpoint, created on first use; nullptr once the services are closed.
    static CUdpEndpoint* GetInstance();
    // Closes the process-wide endpoint's socket, joins its receive thread and only then deletes it.
    // Does nothing on the receive thread itself, which cannot outlive its own endpoint.
    static void Shutdown();

    // Stores the receive callback; set it before Start.
    void SetCallback(UdpReceiveProc callback);
    // Opens and binds the socket and starts the receive thread. Failures leave the endpoint without
    // socket: sends fail and nothing arrives.
    void Start();
    // Closes the socket and joins the receive thread (within about 10 ms).
    void Stop();

    CUDPSocket& Socket() { return m_socket; }
    const CUDPSocket& Socket() const { return m_socket; }

    // Datagrams taken from the socket so far, delivered or not.
    uint64_t DatagramsRead() const { return m_datagramsRead.load(); }

    // Clears the delivery flag and returns once no delivery is in progress; none starts afterwards.
    // On the receive thread itself (from inside a delivery) it only clears the flag.
    void StopDelivery();
    bool IsReceiveThread() const;

    // 1: datagrams are handed to the callback; 0: they are read and dropped.
    std::atomic<int> deliveryFlag{1};

private:
    void ReceiveLoop();
    bool BeginDelivery();
    void EndDelivery();

    CUDPSocket m_socket;
    UdpReceiveProc m_callback;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_loopRunning{false};
    std::atomic<uint64_t> m_datagramsRead{0};
    std::atomic<std::thread::id> m_receiveThreadId{};

    std::mutex m_deliveryMutex;
    std::condition_variable m_deliveryDone;
    bool m_delivering = false; // guarded by m_deliveryMutex
};

// Sends one datagram on `socket`, or on the process-wide endpoint's when it is nullptr (nothing once
// the services are closed). A host name is looked up where `cancel` can end the wait; nothing is sent
// then. Returns the bytes sent or -1; a lost send is repeated by whoever needs it to arrive.
int SendDatagram(const CUDPSocket* socket, const QByteArray& host, const QByteArray& bytes, int port,
                 CancelEvent& cancel);

} // namespace velmora
