// The end of the session from outside: a signal is taken in on the UI thread, kept while the
// windows are being made, and ends the session once.
#include "desktop/EndingSignals.h"
#include "desktop/SessionEnd.h"
#include "widgets/Application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <vector>

namespace tovrelin {
namespace {

// Runs the event loop's pending work, the signal pipe's notifier included.
void TurnEventLoop()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(SessionEnd, SignalBeforeTheWindowsExistIsKeptAndEndsTheSessionOnceArmed)
{
    CatchEndingSignals();
    std::vector<SessionEndCause> causes;
    SessionEnd sessionEnd(*Application::Instance(),
                          [&](SessionEndCause cause) { causes.push_back(cause); });

    ASSERT_EQ(std::raise(SIGTERM), 0); // caught: the process goes on
    TurnEventLoop();
    EXPECT_TRUE(causes.empty()) << "the end ran before the windows existed";

    sessionEnd.Arm();
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes.front(), SessionEndCause::Signal);

    // Once ended, nothing ends it again, and a further signal would end the process at once.
    sessionEnd.Request(SessionEndCause::SaveRequest);
    sessionEnd.Request(SessionEndCause::DisplayLost);
    TurnEventLoop();
    EXPECT_EQ(causes.size(), 1u);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction action
        {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
    }
}

TEST(SessionEnd, SignalWhileRunningEndsTheSessionOnTheUiThread)
{
    CatchEndingSignals();
    std::vector<SessionEndCause> causes;
    SessionEnd sessionEnd(*Application::Instance(),
                          [&](SessionEndCause cause) { causes.push_back(cause); });
    sessionEnd.Arm();
    EXPECT_TRUE(causes.empty());

    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_TRUE(causes.empty()) << "the end ran inside the signal handler";
    TurnEventLoop();
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes.front(), SessionEndCause::Signal);
}

} // namespace
} // namespace tovrelin
