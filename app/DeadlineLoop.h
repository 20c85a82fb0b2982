#pragma once

#include "app/Clock.h"
#include "app/VisitorEvent.h"
#include "app/WorkerThread.h"

#include <atomic>
#include <chrono>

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

} // namespace velmora
