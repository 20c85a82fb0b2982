#include "app/Clock.h"

#include <atomic>

namespace velmora {
namespace {
const Clock& systemClock() {
    static const Clock c;
    return c;
}
std::atomic<const Clock*> g_clock{nullptr};
} // namespace

const Clock& CurrentClock() {
    const Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void SetClockForTesting(const Clock* clock) {
    g_clock.store(clock);
}

ManualClock::ManualClock(QDateTime start)
    : m_startMsecs(start.toMSecsSinceEpoch()), m_steadyStart(std::chrono::steady_clock::now()) {}

QDateTime ManualClock::LocalNow() const {
    return QDateTime::fromMSecsSinceEpoch(m_startMsecs + m_offsetMs);
}

std::chrono::steady_clock::time_point ManualClock::SteadyNow() const {
    return m_steadyStart + std::chrono::milliseconds(m_offsetMs.load());
}

void ManualClock::Advance(std::chrono::milliseconds ms) {
    m_offsetMs += ms.count();
}

void ManualClock::SetLocalNow(const QDateTime& t) {
    m_startMsecs = t.toMSecsSinceEpoch() - m_offsetMs;
}

} // namespace velmora
