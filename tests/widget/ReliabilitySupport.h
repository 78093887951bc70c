// What the widget tests of floods, slow senders and faults share: sending while the UI thread
// serves events, and a probe of how promptly the event loop answers.
#pragma once

#include "tests/support/Senders.h"

#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>

namespace tovrelin::test {

// Deliver from a thread of its own while the calling (UI) thread keeps serving events, so
// that the program it runs takes the message in.
bool DeliverServing(uint16_t port, std::string_view bytes, bool closeWrite = false);

// Measures how promptly the UI thread's event loop serves a repeating timer of its own and calls
// posted to it from another thread, while a test keeps the loop running (WaitFor).
class LoopProbe
{
public:
    LoopProbe();
    ~LoopProbe();
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;

    // The longest time between two ticks of the 10 ms timer.
    double LongestTimerGapMs() const;
    // The longest time a posted call waited to run, counting calls still waiting.
    double LongestPostedWaitMs() const;
    int PostedCallsServed() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QTimer m_timer;
    std::thread m_poster;
};

} // namespace tovrelin::test
