#include "platform/TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

int g_wakePipe[2] = {-1, -1};
std::atomic<bool> g_routed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void OnTerminationSignal(int) {
    if (!g_routed.load())
        ::_exit(0);
    const int saved = errno; // a full pipe makes the write fail with EAGAIN
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchTerminationSignals() {
    if (g_wakePipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakePipe) != 0)
        g_wakePipe[0] = g_wakePipe[1] = -1;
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
        char bytes[16];
        while (::read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        close();
    });
    g_routed = true;
}

} // namespace velmora
