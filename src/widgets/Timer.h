// Timer: a timer whose enabling and interval follow the program's rules, not QTimer's.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace tovrelin {

// A timer as the program relies on it: enabling an enabled timer does not restart its
// countdown; setting a different interval restarts a full one (when enabled), the same
// interval changes nothing; an interval of 0 never fires. It never fires before its interval
// has passed: a countdown ends at a deadline on the monotonic clock, and a wake-up that comes
// early (or the end of one stretch of an interval longer than Qt's timers can wait) only waits
// on for the rest.
class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    uint32_t Interval() const { return m_interval; }
    void SetInterval(uint32_t milliseconds);

    // Test seam: emits Fired as if the countdown had ended.
    void Fire();
    // Whether a countdown is running now (enabled with a non-zero interval).
    bool Running() const { return m_timer.isActive(); }
    // Milliseconds left of the running countdown, rounded up; -1 when none runs.
    int RemainingTime() const;
    // How many full countdowns have been started (test seam for the restart rules).
    int Countdowns() const { return m_countdowns; }

Q_SIGNALS:
    // A countdown ended; connected through ConnectGuarded.
    void Fired();

private:
    using Clock = std::chrono::steady_clock;

    void Restart();
    void WaitForDeadline();
    void Elapsed();

    QTimer m_timer;
    Clock::time_point m_deadline;
    bool m_enabled = true;
    uint32_t m_interval = 1000;
    int m_countdowns = 0;
};

} // namespace tovrelin
