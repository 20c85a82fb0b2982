#pragma once

#include "app/Clock.h"
#include "app/VisitorEvent.h"
#include "app/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora {

// Runs `pass(tick)` on fixed deadlines `period` apart, measured on `clock`, until `cancel` is set or
// `running` is cleared. Each pass gets the tick of its own deadline, so the spacing between passes
// stays exact however late a wake-up comes; deadlines missed while a pass ran long are skipped.
template <typename PassFn>
void RunOnFixedDeadlines(const Clock& clock, std::chrono::milliseconds period, CancelEvent& cancel,
                         const std::atomic<int>& running, PassFn&& pass) {
    using std::chrono::milliseconds;
    if (period.count() <= 0)
        period = milliseconds(1);
    auto next = clock.SteadyNow() + period;
    while (running.load()) {
        for (auto left = next - clock.SteadyNow(); left.count() > 0; left = next - clock.SteadyNow()) {
            if (cancel.WaitFor(std::chrono::ceil<milliseconds>(left)))
                return;
        }
        if (cancel.IsSet() || !running.load())
            return;
        pass(TickCountOf(next));
        next += period;
        for (const auto now = clock.SteadyNow(); next <= now;)
            next += period;
    }
}

// A worker thread that runs a pass on fixed deadlines until it is stopped.
class PeriodicThread {
public:
    PeriodicThread() = default;
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;
    ~PeriodicThread() { Stop(); }

    // Starts the thread. Returns 0 when it runs already or could not be started (the running flag
    // is then cleared), 1 otherwise.
    int Start(const Clock& clock, std::chrono::milliseconds period, std::function<void(quint32)> pass) {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable())
            return 0;
        m_stop.Reset();
        m_running.store(1);
        try {
            m_thread = std::thread([this, &clock, period, pass = std::move(pass)] {
                try {
                    RunOnFixedDeadlines(clock, period, m_stop, m_running, pass);
                } catch (...) {
                    m_running.store(0); // out of memory: the worker ends rather than the process
                }
            });
        } catch (const std::system_error&) {
            m_running.store(0);
            return 0;
        }
        return 1;
    }

    // Clears the running flag, wakes the wait and joins.
    void Stop() {
        std::lock_guard lock(m_mutex);
        m_running.store(0);
        m_stop.Set();
        StopThread(m_thread);
    }

    bool IsRunning() const { return m_running.load() != 0; }

private:
    std::atomic<int> m_running{1};
    CancelEvent m_stop;
    std::thread m_thread;
    std::mutex m_mutex; // guards starting and stopping
};

} // namespace velmora
