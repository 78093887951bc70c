// SessionEnd: the ends of a run that come from outside the program (a terminating signal, the
// session manager's save request, the X server going away), each brought to the UI thread.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QSessionManager;
class QSocketNotifier;

namespace tovrelin {

class Application;

enum class SessionEndCause
{
    Signal,      // SIGTERM, SIGHUP or SIGINT
    SaveRequest, // the session manager asks the program to save, before the session ends
    DisplayLost, // the connection to the X server broke
};

// From this call on, SIGTERM, SIGHUP and SIGINT no longer end the process at once: each is kept
// until a SessionEnd takes it in on the UI thread; a signal the process was started ignoring
// (nohup) stays ignored. Called first thing, so that a signal sent while the program starts is
// kept as well. SIGPIPE is ignored from then on: a write to a
// connection that broke, the X server's among them, fails instead of ending the process.
void CatchEndingSignals();

// After the program has wound down: ends the process by the signal a SessionEnd took in, with
// the system's default action for it, so that whoever sent it sees the process end by that
// signal, as before it was caught. Returns at once when no signal was taken in.
void EndBySignalTakenIn();

// Empty when the X display the xcb platform is about to use can be reached, or when another
// platform is chosen; else the one line that says which display could not be reached.
std::string UnreachableDisplayMessage();

// Qt's own messages go nowhere (the program has no console output), with two exceptions: a
// fatal one is written to standard error as one line before Qt ends the process, and the xcb
// platform's report that the X connection broke first runs the session end (Qt then ends the
// process with status 1).
void InstallQtMessageHandler();

// Takes the ends of the session in on the UI thread and runs the handler for the first of them,
// once. Until Arm the handler is not run: a request that comes earlier (while the windows are
// being made) is kept and runs at Arm. Once the handler has returned, a further SIGTERM, SIGHUP
// or SIGINT ends the process at once. One object per process.
class SessionEnd final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(SessionEndCause)>;

    SessionEnd(Application& app, Handler handler);
    ~SessionEnd() override;

    void Arm();

    // Runs the handler now, or at Arm when not armed yet; later requests do nothing.
    void Request(SessionEndCause cause);

    static SessionEnd* Instance() { return s_instance; }

private:
    void TakeInSignals();
    void CommitData(QSessionManager& manager);

    static SessionEnd* s_instance;

    Handler m_handler;
    QSocketNotifier* m_signals = nullptr;
    bool m_armed = false;
    bool m_pending = false;
    bool m_done = false;
    SessionEndCause m_cause = SessionEndCause::Signal;
};

} // namespace tovrelin
