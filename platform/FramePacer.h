#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovrelin {

// Runs an action that many changes share (a list's repaint, a window's resize) at most once a
// frame. The first request after a quiet spell runs at the next turn of the event loop;
// requests that come within a frame of the last run wait for the frame's end. While requests
// keep coming that fast (a flood of messages), the frame stretches from QuietFrame to BusyFrame:
// nobody reads twenty new lines a second, and every run costs the window system a repaint or a
// resize that holds up the messages behind it.
class FramePacer : public QObject
{
public:
    static constexpr int QuietFrame = 16; // milliseconds
    static constexpr int BusyFrame = 50;

    explicit FramePacer(std::function<void()> action, QObject* parent = nullptr);

    void Request();
    // Drops the pending run: its work has been done some other way.
    void Cancel() { m_timer.stop(); }
    bool Pending() const { return m_timer.isActive(); }
    // How long the pending run still waits, as asked for (ms); -1 when none is pending.
    int PendingDelay() const { return m_timer.isActive() ? m_timer.interval() : -1; }

    // Test seams: the clock frames are measured by (ms), and the pending run made at once as
    // if its frame had ended.
    void SetClock(std::function<int64_t()> now) { m_now = std::move(now); }
    void Fire();

private:
    void Run();

    std::function<void()> m_action;
    std::function<int64_t()> m_now;
    QTimer m_timer;
    std::optional<int64_t> m_lastRun;
    bool m_waited = false; // the pending run waits for the end of a frame
    bool m_busy = false;   // the last run had waited: requests come faster than frames
};

} // namespace tovrelin
