#pragma once

#include <atomic>
#include <functional>
#include <thread>

class QObject;

namespace velmora {

// Ctrl+C in the terminal (SIGINT), the session's end (SIGHUP) and a service stop or logout (SIGTERM).
//
// CatchTerminationSignals comes first in main: from then on such a signal never kills the program.
// Until RouteTerminationSignals, nothing has been opened or signed in, so the handler ends the process
// at once with exit code 0. The handler keeps errno as it found it.
void CatchTerminationSignals();

// From now on a termination signal only wakes `context`'s thread, where `close` runs from the event
// loop (a signal that comes before the loop runs is handled once it does). Without the wake-up pipe
// (the system refused it at the start) signals keep ending the process at once.
void RouteTerminationSignals(QObject* context, std::function<void()> close);

// Runs `onSignal` on a thread of its own each time a routed termination signal comes: the close
// waits for the UI thread, which may be held inside a blocking call that only another thread can
// end. Its thread ends and is joined when the watcher is destroyed. Without its wake-up pipe (the
// system refused it at the start) or a thread, it does nothing.
class TerminationWatcher {
public:
    explicit TerminationWatcher(std::function<void()> onSignal);
    ~TerminationWatcher();
    TerminationWatcher(const TerminationWatcher&) = delete;
    TerminationWatcher& operator=(const TerminationWatcher&) = delete;

private:
    void Watch();

    std::function<void()> m_onSignal;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace velmora
