// The hand-over of finished lines from the listener's I/O thread to the owner's thread.
#pragma once

#include "core/SharedText.h"
#include "net/LineOrigin.h"
#include "net/MemoryBudget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tovrelin {

// A finished line waiting for its intake, with its connection and its share of the budget.
struct FinishedLine
{
    SharedText text;
    int fd = -1;
    LineCharge charge;
    LineOrigin origin;
};

// The queue of finished lines. The I/O thread pushes; the owner's thread drains, one intake at
// a time, oldest first. The wake handler tells the owner that lines wait.
class HandOverQueue
{
public:
    using WakeHandler = std::function<void()>;
    using IntakeHandler = std::function<void(SharedText text)>;
    // The same, told where the line came from.
    using OriginIntakeHandler = std::function<void(SharedText text, const LineOrigin& origin)>;
    // Runs once the intakes of a drain have returned, before any of their connections ends;
    // must not throw.
    using BatchEnd = std::function<void()>;
    // Ends a connection whose line was taken in; must not throw.
    using NormalEnd = std::function<void(int fd)>;

    HandOverQueue() = default;
    HandOverQueue(const HandOverQueue&) = delete;
    HandOverQueue& operator=(const HandOverQueue&) = delete;

    void SetOnWake(WakeHandler handler);

    // Queues the line; when the queue was idle, the wake handler is due, and is called by the
    // next WakeIfDue. False when it cannot be queued (no memory, or the queue is closed): the
    // line is then still the caller's. Never throws.
    bool Push(FinishedLine& line) noexcept;

    // Calls the wake handler when a push made it due. The pusher calls this once it has pushed
    // what it has at hand, so that a burst of lines costs the owner one wake, not one each.
    void WakeIfDue() noexcept;

    // Runs the intake for the lines waiting when it begins (at most limit, at least one, and no
    // more once budget has passed), ending each connection through endNormally once its intake
    // has returned; an intake that throws has its connection reset and the exception goes on.
    // See TcpServer::DrainHandOvers.
    void Drain(const IntakeHandler& intake, std::size_t limit, const NormalEnd& endNormally,
               std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
    // The same, with each line's origin; the connections of the lines taken in end only after
    // batchEnd has run (also when an intake throws: the lines before it are taken in). When
    // there is no memory to hold the batch's connections, each ends after its own intake and a
    // batchEnd of its own.
    void Drain(const OriginIntakeHandler& intake, const BatchEnd& batchEnd, std::size_t limit,
               const NormalEnd& endNormally,
               std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());

    // No line is queued from now on; every waiting one is reset. The wake handler is dropped.
    void Close() noexcept;

    std::size_t Size() const;

private:
    // The one place the wake handler is called: copied under the lock, called unlocked.
    // Call locked; returns locked.
    void Wake(std::unique_lock<std::mutex>& lock) noexcept;

    mutable std::mutex m_mutex;
    std::deque<FinishedLine> m_lines;
    WakeHandler m_onWake;
    bool m_draining = false;
    bool m_closed = false;
    bool m_wakeDue = false;  // a push found the queue idle, and nobody has woken the owner yet
    bool m_wakeLost = false; // the last wake threw: the next push wakes again
};

// The abortive close: the sender sees a reset. Never shut down first, since that sends a FIN.
void EndWithReset(int fd) noexcept;

} // namespace tovrelin
