// What the widget tests of floods, slow senders and faults share.
#include "ReliabilitySupport.h"

#include "WidgetTestSupport.h"

#include <QCoreApplication>

#include <mutex>

namespace tovrelin::test {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Loads the calling thread's event loop or measures how promptly it runs. DeliverServing sends
// from a helper thread while the caller waits in WaitFor. LoopProbe times the loop twice over, by
// the ticks of a timer and by calls posted from a thread of its own; both record into one State
// under its mutex, which the getters read.
bool DeliverServing(uint16_t port, std::string_view bytes, bool closeWrite)
{
    std::atomic<bool> done = false;
    bool closed = false;
    std::thread sender([&] {
        closed = Deliver(port, bytes, closeWrite);
        done = true;
    });
    // Whatever the wait's outcome, the join must follow: the thread uses this function's locals,
    // and closed is read only once it has ended.
    WaitFor([&] { return done.load(); }, 120'000);
    sender.join();
    return closed;
}

// Held by shared pointer, because posted calls may still be queued when the probe is destroyed;
// each keeps its own copy.
struct LoopProbe::State
{
    mutable std::mutex mutex;
    Clock::time_point lastTick = Clock::now();
    Clock::duration longestGap{};
    Clock::duration longestWait{};
    std::deque<Clock::time_point> waiting; // when each call not yet served was posted
    int served = 0;
    bool stopping = false;
};

LoopProbe::LoopProbe() : m_state(std::make_shared<State>())
{
    QObject::connect(&m_timer, &QTimer::timeout, [state = m_state] {
        std::lock_guard lock(state->mutex);
        const auto now = Clock::now();
        // Includes the 10 ms interval itself, so an idle loop shows about 10, not 0.
        state->longestGap = std::max(state->longestGap, now - state->lastTick);
        state->lastTick = now;
    });
    m_timer.start(10);
    m_poster = std::thread([state = m_state] {
        std::unique_lock lock(state->mutex);
        while (!state->stopping) {
            // Recorded before posting, so that the call always finds an entry at the front.
            state->waiting.push_back(Clock::now());
            lock.unlock();
            // Calls run in the order they were posted, so each serves the oldest waiting one.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    std::lock_guard lock(state->mutex);
                    state->longestWait =
                        std::max(state->longestWait, Clock::now() - state->waiting.front());
                    state->waiting.pop_front();
                    ++state->served;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(10ms);
            lock.lock();
        }
    });
}

LoopProbe::~LoopProbe()
{
    {
        // The lock must be released before the join, or the poster could never take it again to
        // see the flag.
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_poster.join();
}

double LoopProbe::LongestTimerGapMs() const
{
    std::lock_guard lock(m_state->mutex);
    return std::chrono::duration<double, std::milli>(m_state->longestGap).count();
}

double LoopProbe::LongestPostedWaitMs() const
{
    std::lock_guard lock(m_state->mutex);
    auto wait = m_state->longestWait;
    // A call still waiting counts with its age so far: if the longest served wait was 5 ms and the
    // oldest pending call is 300 ms old, the result is 300.
    if (!m_state->waiting.empty())
        wait = std::max(wait, Clock::now() - m_state->waiting.front());
    return std::chrono::duration<double, std::milli>(wait).count();
}

int LoopProbe::PostedCallsServed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->served;
}

} // namespace tovrelin::test
