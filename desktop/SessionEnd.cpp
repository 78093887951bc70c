#include "desktop/SessionEnd.h"

#include "widgets/Application.h"

#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tovrelin {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler's only work is to write the signal's number here; the UI thread reads it.
int g_signalPipe[2] = {-1, -1};
int g_signalTakenIn = 0;
// The ending signals this process catches: those it was not started ignoring.
sigset_t g_caught;

void KeepSignal(int signal)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that has not been taken in yet; one is enough.
    (void)!::write(g_signalPipe[1], &number, 1);
    errno = savedErrno;
}

void RestoreDefaultActions()
{
    for (const int signal : kEndingSignals) {
        if (sigismember(&g_caught, signal) == 1)
            std::signal(signal, SIG_DFL);
    }
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        // Qt ends the process after this; it must not do so without a word.
        QByteArray line = message.toLocal8Bit();
        line.replace('\n', ' ');
        std::fprintf(stderr, "tovrelin: %s\n", line.constData());
        std::fflush(stderr);
        return;
    }
    // The xcb platform says this on the UI thread right before it ends the process itself.
    const QCoreApplication* app = QCoreApplication::instance();
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        app != nullptr && QThread::currentThread() == app->thread() &&
        SessionEnd::Instance() != nullptr)
        SessionEnd::Instance()->Request(SessionEndCause::DisplayLost);
}

} // namespace

void CatchEndingSignals()
{
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return; // the signals keep their default action: the program ends without writing
    }
    struct sigaction action
    {};
    action.sa_handler = KeepSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        sigaddset(&action.sa_mask, signal);
    sigemptyset(&g_caught);
    for (const int signal : kEndingSignals) {
        // A signal the program was started ignoring stays ignored: nohup's SIGHUP, or SIGINT
        // for a program a script started in the background.
        struct sigaction old
        {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            sigaddset(&g_caught, signal);
    }
    // A write to the X server after it has gone must fail, not end the process before the
    // settings are written: the connection's error then reaches the xcb platform.
    std::signal(SIGPIPE, SIG_IGN);
}

void EndBySignalTakenIn()
{
    if (g_signalTakenIn == 0)
        return;
    std::fflush(nullptr);
    std::signal(g_signalTakenIn, SIG_DFL);
    std::raise(g_signalTakenIn);
}

std::string UnreachableDisplayMessage()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (reached)
        return {};
    return "tovrelin: cannot connect to the X display \"" + display.toStdString() +
           "\" (DISPLAY): no X server there, or it refused the connection.\n";
}

void InstallQtMessageHandler()
{
    qInstallMessageHandler(HandleQtMessage);
}

SessionEnd* SessionEnd::s_instance = nullptr;

SessionEnd::SessionEnd(Application& app, Handler handler) : m_handler(std::move(handler))
{
    s_instance = this;
    if (g_signalPipe[0] >= 0) {
        m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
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
    Application::Guard([&] { m_handler(cause); });
    // Ended once; a further signal ends the process at once.
    RestoreDefaultActions();
}

void SessionEnd::TakeInSignals()
{
    unsigned char number = 0;
    ssize_t count = 0;
    while ((count = ::read(g_signalPipe[0], &number, 1)) == 1 || (count < 0 && errno == EINTR)) {
        if (count == 1 && g_signalTakenIn == 0)
            g_signalTakenIn = number;
    }
    if (g_signalTakenIn != 0)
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
