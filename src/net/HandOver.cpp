// The hand-over of finished lines from the listener's I/O thread to the owner's thread.
#include "net/HandOver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace tovrelin {

void EndWithReset(int fd) noexcept
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

void HandOverQueue::SetOnWake(WakeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onWake.swap(handler); // the old one goes after the unlock
}

void HandOverQueue::Wake(std::unique_lock<std::mutex>& lock) noexcept
{
    m_wakeDue = false;
    if (!m_onWake)
        return;
    bool lost = false;
    try {
        const WakeHandler wake = m_onWake; // a handler that captures little is not allocated
        lock.unlock();
        wake();
    } catch (...) {
        lost = true; // no memory for the copy, or a handler that threw: the next push asks again
    }
    if (!lock.owns_lock())
        lock.lock();
    m_wakeLost = lost;
}

bool HandOverQueue::Push(FinishedLine& line) noexcept
{
    std::unique_lock lock(m_mutex);
    if (m_closed)
        return false;
    const bool wasIdle = (m_lines.empty() && !m_draining) || m_wakeLost;
    try {
        m_lines.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
        return false; // a moved-from line is untouched by a failed push_back
    }
    if (wasIdle)
        m_wakeDue = true;
    return true;
}

void HandOverQueue::WakeIfDue() noexcept
{
    std::unique_lock lock(m_mutex);
    if (m_wakeDue)
        Wake(lock);
}

void HandOverQueue::Drain(const IntakeHandler& intake, std::size_t limit,
                          const NormalEnd& endNormally, std::chrono::nanoseconds budget)
{
    Drain([&intake](SharedText text, const LineOrigin&) { intake(std::move(text)); }, nullptr,
          limit, endNormally, budget);
}

void HandOverQueue::Drain(const OriginIntakeHandler& intake, const BatchEnd& batchEnd,
                          std::size_t limit, const NormalEnd& endNormally,
                          std::chrono::nanoseconds budget)
{
    std::unique_lock lock(m_mutex);
    if (m_draining)
        return; // intakes never overlap
    m_draining = true;
    // Only the lines queued before the drain began: one that comes meanwhile (perhaps from a
    // sender that waited for an earlier line's close) waits for the next drain.
    const std::size_t take = std::min(m_lines.size(), std::max<std::size_t>(limit, 1));
    // The connections whose close waits for the batch's end.
    std::vector<int> ending;
    bool batched = batchEnd != nullptr;
    if (batched) {
        try {
            ending.reserve(take);
        } catch (const std::bad_alloc&) {
            batched = false;
        }
    }
    const auto endBatch = [&] {
        if (batchEnd)
            batchEnd();
        for (const int fd : ending)
            endNormally(fd);
        ending.clear();
    };
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t taken = 0; taken < take; ++taken) {
        if (taken > 0 && std::chrono::steady_clock::now() - start >= budget)
            break;
        FinishedLine line = std::move(m_lines.front());
        m_lines.pop_front();
        line.charge.Set(0); // the intake holds the text from here on
        lock.unlock();
        try {
            intake(std::move(line.text), line.origin);
        } catch (...) {
            EndWithReset(line.fd);
            endBatch();
            lock.lock();
            m_draining = false;
            if (!m_lines.empty())
                Wake(lock); // the rest must not be stranded by the throw
            throw;
        }
        if (batched) {
            ending.push_back(line.fd); // room reserved: never throws
        } else {
            if (batchEnd)
                batchEnd();
            endNormally(line.fd);
        }
        lock.lock();
    }
    lock.unlock();
    endBatch();
    lock.lock();
    m_draining = false;
    // The rest, and what came meanwhile, wait for the next drain, which the wake asks for.
    if (!m_lines.empty())
        Wake(lock);
}

void HandOverQueue::Close() noexcept
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // None of these lines was taken in: each sender sees a reset.
    for (const FinishedLine& line : m_lines)
        EndWithReset(line.fd);
    m_lines.clear();
    m_onWake = nullptr;
    m_wakeDue = false;
}

std::size_t HandOverQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

} // namespace tovrelin
