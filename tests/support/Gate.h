// Gate: holds another thread at a point of its own until the test lets it through; each wait of
// the test's is bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovrelin::test {

class Gate
{
public:
    // On the thread held: waits here while the gate is shut.
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Whether a thread has come to the gate, waiting at most the patience.
    bool WaitUntilHeld(std::chrono::milliseconds patience = std::chrono::minutes(1))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [this] { return m_held; });
    }
    // Lets every thread through, now and later.
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

} // namespace tovrelin::test
