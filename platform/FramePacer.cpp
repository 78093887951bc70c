#include "platform/FramePacer.h"

#include <chrono>
#include <utility>

namespace tovrelin {

namespace {

int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

FramePacer::FramePacer(std::function<void()> action, QObject* parent)
    : QObject(parent), m_action(std::move(action)), m_now(SteadyMilliseconds)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::Run);
}

void FramePacer::Request()
{
    if (m_timer.isActive())
        return; // the run already due takes this change too
    const int frame = m_busy ? BusyFrame : QuietFrame;
    const int64_t since = m_lastRun ? m_now() - *m_lastRun : frame;
    m_waited = since >= 0 && since < frame;
    // A zero interval runs once the events already queued have been handled.
    m_timer.start(m_waited ? static_cast<int>(frame - since) : 0);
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
    m_busy = m_waited;
    m_lastRun = m_now();
    if (m_action)
        m_action();
}

} // namespace tovrelin
