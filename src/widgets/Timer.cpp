// Timer: a timer whose enabling and interval follow the program's rules, not QTimer's.
#include "widgets/Timer.h"

#include <algorithm>
#include <climits>

namespace tovrelin {

namespace {

// Milliseconds rounded up, as Qt's timers count them, at most the longest they can wait.
int WholeMilliseconds(std::chrono::steady_clock::duration span)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(span + milliseconds(1) - nanoseconds(1)).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

} // namespace

Timer::Timer(QObject* parent) : QObject(parent)
{
    // A coarse timer may end up to 5 % early; a precise one waits its full time.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Timer::Elapsed);
    Restart();
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Restart();
}

void Timer::SetInterval(uint32_t milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    Restart();
}

int Timer::RemainingTime() const
{
    return m_timer.isActive() ? WholeMilliseconds(m_deadline - Clock::now()) : -1;
}

void Timer::Restart()
{
    if (!m_enabled || m_interval == 0) {
        m_timer.stop();
        return;
    }
    m_deadline = Clock::now() + std::chrono::milliseconds(m_interval);
    ++m_countdowns;
    WaitForDeadline();
}

void Timer::WaitForDeadline()
{
    m_timer.start(WholeMilliseconds(m_deadline - Clock::now()));
}

void Timer::Elapsed()
{
    const Clock::time_point now = Clock::now();
    if (now < m_deadline) {
        WaitForDeadline();
        return;
    }
    // The next countdown runs from this one's deadline, so expiries keep their pace; one that
    // is already past (the event loop was held up) starts afresh from now.
    m_deadline += std::chrono::milliseconds(m_interval);
    if (m_deadline <= now)
        m_deadline = now + std::chrono::milliseconds(m_interval);
    WaitForDeadline();
    Fire();
}

void Timer::Fire()
{
    Q_EMIT Fired();
}

} // namespace tovrelin
