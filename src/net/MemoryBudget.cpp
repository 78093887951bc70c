// The memory budget of the lines in flight, and each line's share of it.
#include "net/MemoryBudget.h"

#include <utility>

namespace tovrelin {

namespace {

// How long a measure of the machine's free memory is trusted while lines grow in the heap; a
// line held in a mapping of its own measures again at each growth.
constexpr std::chrono::milliseconds MeasureFor{100};

} // namespace

bool MemoryBudget::Admits(std::size_t total, bool large) noexcept
{
    if (const std::size_t fixed = m_fixed.load(); fixed != 0)
        return total <= fixed;
    const auto now = std::chrono::steady_clock::now();
    if (large || total > m_measured || now - m_measuredAt > MeasureFor) {
        const std::optional<std::size_t> available = m_probe.Available();
        if (!available)
            return true; // nothing to go by: an allocation failure still resets the line
        m_measured = total / 2 + *available / 2;
        m_measuredAt = now;
    }
    return total <= m_measured;
}

LineCharge::LineCharge(LineCharge&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{}

LineCharge& LineCharge::operator=(LineCharge&& other) noexcept
{
    if (this != &other) {
        Set(0);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool LineCharge::GrowTo(std::size_t bytes, bool large) noexcept
{
    Set(bytes);
    return m_budget == nullptr || m_budget->Admits(m_budget->InFlight(), large);
}

void LineCharge::Set(std::size_t bytes) noexcept
{
    if (m_budget != nullptr && bytes != m_bytes)
        m_budget->m_inFlight.fetch_add(bytes - m_bytes); // wraps to a subtraction when smaller
    m_bytes = bytes;
}

} // namespace tovrelin
