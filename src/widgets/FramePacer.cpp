// FramePacer: runs an action that many changes share at most once a frame.
#include "widgets/FramePacer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tovrelin {

int64_t FramePacer::SteadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FramePacer::FramePacer(std::function<void()> action, QObject* parent)
    : QObject(parent), m_action(std::move(action)), m_now(SteadyClock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::Wake);
}

int64_t FramePacer::DueTime() const
{
    int64_t due = std::min(m_lastRequest + SettleTime, m_firstRequest + BusyFrame);
    if (m_lastRun)
        due = std::max(due, *m_lastRun + (m_busy ? BusyFrame : QuietFrame));
    return std::max(due, m_holdUntil);
}

int FramePacer::PendingDelay() const
{
    if (!m_timer.isActive())
        return -1;
    return static_cast<int>(std::max<int64_t>(0, DueTime() - m_now()));
}

void FramePacer::Request()
{
    const int64_t now = m_now();
    m_lastRequest = now;
    if (m_timer.isActive())
        return; // the run already due takes this change too; its timer looks again when it ends
    m_firstRequest = now;
    m_timer.start(static_cast<int>(DueTime() - now));
}

void FramePacer::Wake()
{
    ++m_wakes;
    // Changes that came while the timer ran may have put the run off.
    const int64_t wait = DueTime() - m_now();
    if (wait > 0)
        m_timer.start(static_cast<int>(wait));
    else
        Run();
}

void FramePacer::Fire()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        Run();
    }
}

void FramePacer::Run()
{
    const int64_t now = m_now();
    m_busy = now - m_lastRequest < SettleTime;
    m_lastRun = now;
    if (m_action)
        m_action();
}

} // namespace tovrelin
