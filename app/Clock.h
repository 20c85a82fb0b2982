#pragma once

#include <QDateTime>
#include <atomic>
#include <chrono>

namespace velmora {

// The source of wall-clock and monotonic time. Tests install their own.
class Clock {
public:
    virtual ~Clock() = default;
    // The local time. Its offset from UTC is looked up once a second per thread (each look-up of the
    // zone's rules asks the system whether they changed), not at every call.
    virtual QDateTime LocalNow() const;
    virtual std::chrono::steady_clock::time_point SteadyNow() const {
        return std::chrono::steady_clock::now();
    }
};

// The clock in use: the system clock unless a test installed another.
const Clock& CurrentClock();
// Installs `clock` (nullptr restores the system clock). The clock must outlive its use.
void SetClockForTesting(const Clock* clock);

// A clock whose time only moves when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2013, 5, 7), QTime(9, 5, 0)));
    QDateTime LocalNow() const override;
    std::chrono::steady_clock::time_point SteadyNow() const override;
    void Advance(std::chrono::milliseconds ms);
    void SetLocalNow(const QDateTime& t);

private:
    mutable std::atomic<qint64> m_offsetMs{0};
    std::atomic<qint64> m_startMsecs;
    std::chrono::steady_clock::time_point m_steadyStart;
};

} // namespace velmora
