// SessionEnd: the ends of a run that come from outside the program (a terminating signal, the
// session manager's save request, the X server going away), each brought to the UI thread.
#pragma once

#include <QObject>

#include <functional>

class QGuiApplication;
class QSessionManager;
class QSocketNotifier;

namespace tovrelin {

enum class SessionEndCause
{
    Signal,      // SIGTERM, SIGHUP or SIGINT
    SaveRequest, // the session manager asks the program to save, before the session ends
    DisplayLost, // the connection to the X server broke
};

// Takes the ends of the session in on the UI thread and runs the handler for the first of them,
// once. Until Arm the handler is not run: a request that comes earlier (while the windows are
// being made) is kept and runs at Arm. Once the handler has returned, a further SIGTERM, SIGHUP
// or SIGINT ends the process at once. One object per process. The handler must not throw.
class SessionEnd final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(SessionEndCause)>;

    SessionEnd(QGuiApplication& app, Handler handler);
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
