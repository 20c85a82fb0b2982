/*
 * Supplies the process's clock: CurrentClock returns a test-installed clock if one is set, else a
 * static system clock. The system LocalNow caches the UTC offset per thread per second, and
 * ManualClock derives wall and steady time from its start plus an atomic offset that Advance
 * grows.
 */
#include "app/Clock.h"

#include <atomic>
#include <limits>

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

QDateTime Clock::LocalNow() const {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Offsets change on whole seconds only.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The minimum value ensures each thread's first call looks the offset up.
    thread_local qint64 lookedUp = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    if (second != lookedUp) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        lookedUp = second;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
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
    // Subtracts the advanced offset so LocalNow returns t now: with offset 5000, start becomes t -
    // 5000.
    m_startMsecs = t.toMSecsSinceEpoch() - m_offsetMs;
}

} // namespace velmora
