// EndingSignals: SIGTERM, SIGHUP and SIGINT kept until the UI thread takes them in.
#include "desktop/EndingSignals.h"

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

void RestoreDefaultActionsOfCaught()
{
    for (const int signal : kEndingSignals) {
        if (sigismember(&g_caught, signal) == 1)
            std::signal(signal, SIG_DFL);
    }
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

int EndingSignalDescriptor()
{
    return g_signalPipe[0];
}

bool TakeInEndingSignal()
{
    unsigned char number = 0;
    ssize_t count = 0;
    while ((count = ::read(g_signalPipe[0], &number, 1)) == 1 || (count < 0 && errno == EINTR)) {
        if (count == 1 && g_signalTakenIn == 0)
            g_signalTakenIn = number;
    }
    return g_signalTakenIn != 0;
}

void RestoreEndingSignals()
{
    RestoreDefaultActionsOfCaught();
}

} // namespace tovrelin
