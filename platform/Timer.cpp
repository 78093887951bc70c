/*
 * Repeats OnTimer through a QTimer while enabled. Construction and real changes of a setting go
 * through Restart, which begins the countdown afresh; setting an equal value leaves it running
 * undisturbed. Timeouts call the handler under Application::Guard.
 */
#include "platform/Timer.h"

#include "platform/Application.h"

#include <algorithm>
#include <climits>

namespace tovrelin {

Timer::Timer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::Fire);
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

void Timer::Restart()
{
    // QTimer would fire a zero interval on every turn of the event loop; here 0 means stopped.
    if (!m_enabled || m_interval == 0) {
        m_timer.stop();
        return;
    }
    // QTimer counts in int milliseconds: longer intervals wait the longest it can (about 24 days).
    m_timer.start(static_cast<int>(std::min<uint32_t>(m_interval, INT_MAX)));
    ++m_countdowns;
}

void Timer::Fire()
{
    if (OnTimer)
        Application::Guard(OnTimer);
}

} // namespace tovrelin
