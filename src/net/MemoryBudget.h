// The memory budget of the lines in flight, and each line's share of it.
#pragma once

#include "net/AvailableMemory.h"

#include <atomic>
#include <chrono>
#include <cstddef>

namespace tovrelin {

// The lines in flight (being read, or waiting for their intake) together stay within a budget:
// a fixed one, or half of what they hold plus what the machine can still give them, measured
// again when a line grows past it, when a large line grows, and otherwise at most every 100 ms.
class MemoryBudget
{
public:
    MemoryBudget() = default;
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A fixed budget in bytes in place of the measured one; 0 measures again. Any thread.
    void SetFixed(std::size_t bytes) { m_fixed = bytes; }
    // The bytes the lines in flight hold. Any thread.
    std::size_t InFlight() const { return m_inFlight.load(); }

private:
    friend class LineCharge;
    // Whether total bytes in flight stay within the budget; one thread (the reader's) only.
    // Never allocates.
    bool Admits(std::size_t total, bool large) noexcept;

    std::atomic<std::size_t> m_inFlight{0};
    std::atomic<std::size_t> m_fixed{0};
    MemoryProbe m_probe;
    std::size_t m_measured = 0;
    std::chrono::steady_clock::time_point m_measuredAt;
};

// The bytes one line holds against the budget, given back when the charge ends (destroyed or
// set to 0). Moves with its line from the reader to the hand-over.
class LineCharge
{
public:
    LineCharge() = default;
    explicit LineCharge(MemoryBudget& budget) : m_budget(&budget) {}
    LineCharge(LineCharge&& other) noexcept;
    LineCharge& operator=(LineCharge&& other) noexcept;
    ~LineCharge() { Set(0); }

    std::size_t Bytes() const { return m_bytes; }
    // Counts the line at bytes; false when the lines in flight then pass the budget (the bytes
    // stay counted until the charge ends). The reader's thread only.
    bool GrowTo(std::size_t bytes, bool large) noexcept;
    // Counts the line at bytes, whatever the budget. Any thread.
    void Set(std::size_t bytes) noexcept;

private:
    MemoryBudget* m_budget = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace tovrelin
