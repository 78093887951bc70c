// SessionEnd: the ends of a run that come from outside the program, brought to the UI thread.
#include "desktop/SessionEnd.h"

#include "desktop/EndingSignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

namespace tovrelin {

SessionEnd* SessionEnd::s_instance = nullptr;

SessionEnd::SessionEnd(QGuiApplication& app, Handler handler) : m_handler(std::move(handler))
{
    s_instance = this;
    if (EndingSignalDescriptor() >= 0) {
        m_signals = new QSocketNotifier(EndingSignalDescriptor(), QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, &SessionEnd::TakeInSignals);
    }
    // Only emitted where a session manager is present.
    connect(&app, &QGuiApplication::commitDataRequest, this, &SessionEnd::CommitData,
            Qt::DirectConnection);
}

SessionEnd::~SessionEnd()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void SessionEnd::Arm()
{
    m_armed = true;
    if (m_pending)
        Request(m_cause);
}

void SessionEnd::Request(SessionEndCause cause)
{
    if (m_done)
        return;
    if (!m_armed) {
        if (!m_pending) {
            m_pending = true;
            m_cause = cause;
        }
        return;
    }
    m_done = true;
    m_handler(cause);
    // Ended once; a further signal ends the process at once.
    RestoreEndingSignals();
}

void SessionEnd::TakeInSignals()
{
    if (TakeInEndingSignal())
        Request(SessionEndCause::Signal);
}

void SessionEnd::CommitData(QSessionManager& manager)
{
    // The program is started at login by its autostart entry; a session that also restarted it
    // would run it twice.
    manager.setRestartHint(QSessionManager::RestartNever);
    Request(SessionEndCause::SaveRequest);
}

} // namespace tovrelin
