// FramePacer: runs an action that many changes share at most once a frame.
#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace tovrelin {

// Runs an action that many changes share (a list's repaint, a window's resize) once the
// changes pause: a run waits until no change has come for SettleTime, so a single change shows
// within a few milliseconds and a burst of messages costs one run, after its last message.
// While changes keep coming, a run comes BusyFrame after the first change it takes: nobody reads
// twenty new lines a second, and every run costs the window system a repaint or a resize that
// holds up the messages behind it. Runs are at least QuietFrame apart, BusyFrame apart while
// changes keep coming, and further apart when their owner holds the next one off for what the
// last one cost.
class FramePacer : public QObject
{
public:
    static constexpr int SettleTime = 3; // milliseconds
    static constexpr int QuietFrame = 16;
    static constexpr int BusyFrame = 50;

    explicit FramePacer(std::function<void()> action, QObject* parent = nullptr);

    void Request();
    // Puts the next run off until at least ms from now, pending or not.
    void HoldOff(int64_t ms) { m_holdUntil = std::max(m_holdUntil, m_now() + ms); }
    // Drops the pending run: its work has been done some other way.
    void Cancel() { m_timer.stop(); }
    bool Pending() const { return m_timer.isActive(); }
    // When the pending run is due, as things stand, in ms from now; -1 when none is pending.
    int PendingDelay() const;

    // The clock frames are measured by unless a test sets another: steady, in milliseconds.
    static int64_t SteadyClock();

    // Test seams: the clock frames are measured by (ms), and the pending run made at once as
    // if its time had come.
    void SetClock(std::function<int64_t()> now) { m_now = std::move(now); }
    void Fire();
    // How often the timer has woken the pacer, whether a run was due or not.
    int Wakes() const { return m_wakes; }

private:
    int64_t DueTime() const;
    void Wake();
    void Run();

    std::function<void()> m_action;
    std::function<int64_t()> m_now;
    QTimer m_timer;
    std::optional<int64_t> m_lastRun;
    int64_t m_firstRequest = 0; // of the pending run
    int64_t m_lastRequest = 0;
    int64_t m_holdUntil = 0;
    bool m_busy = false; // the last run came while changes were still coming
    int m_wakes = 0;
};

} // namespace tovrelin
