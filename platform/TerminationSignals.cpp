#include "platform/TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace velmora {

namespace {

// Both pairs live as long as the process: the handler may write to them at any moment.
int g_wakePipe[2] = {-1, -1};  // to the UI thread's event loop
int g_watchPipe[2] = {-1, -1}; // to the watcher's thread
std::atomic<bool> g_routed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void OnTerminationSignal(int) {
    if (!g_routed.load())
        ::_exit(0);
    const int saved = errno; // a full pipe makes the write fail with EAGAIN
    const char byte = 1;
    [[maybe_unused]] const ssize_t woken = ::write(g_wakePipe[1], &byte, 1);
    if (g_watchPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t watched = ::write(g_watchPipe[1], &byte, 1);
    }
    errno = saved;
}

void OpenPipe(int (&pipe)[2]) {
    if (pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe) != 0)
        pipe[0] = pipe[1] = -1;
}

void Drain(int fd) {
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void CatchTerminationSignals() {
    OpenPipe(g_wakePipe);
    OpenPipe(g_watchPipe);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void RouteTerminationSignals(QObject* context, std::function<void()> close) {
    if (g_wakePipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [close = std::move(close)] {
        Drain(g_wakePipe[0]);
        close();
    });
    g_routed = true;
}

TerminationWatcher::TerminationWatcher(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
    if (g_watchPipe[0] < 0)
        return;
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        // No thread: the close still comes, once the UI thread is free again.
    }
}

TerminationWatcher::~TerminationWatcher() {
    if (!m_thread.joinable())
        return;
    m_stop = true;
    // Shares the pipe with the handler: when the pipe is full the thread is about to wake anyway.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_watchPipe[1], &byte, 1);
    m_thread.join();
}

void TerminationWatcher::Watch() {
    for (;;) {
        pollfd readable{g_watchPipe[0], POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR)
            return;
        Drain(g_watchPipe[0]);
        if (m_stop)
            return;
        if (readable.revents & POLLIN) {
            try {
                m_onSignal();
            } catch (...) {
                // The close still comes through the UI thread.
            }
        }
    }
}

} // namespace velmora
