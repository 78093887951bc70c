// The program closed in the middle of a flood from 50 senders: a sender that saw the normal close
// of its connection has its line in the log; every other sender saw a reset or a refused
// connection, never a close that would make it believe its line was on the screen.
// TOVRELIN_CLOSE_RUNS sets the number of runs (default 2).
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

constexpr int SenderCount = 50;

enum class Outcome
{
    Normal,  // the orderly close: the program says it took the line in
    Reset,   // the abortive close
    Refused, // nothing listens any more
    Other,   // no end within the patience, or another failure
};

// Sends one line on a connection of its own, once (no retry), and waits for the program's end
// of the connection.
Outcome SendOnce(uint16_t port, const std::string& line)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::Other;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return errno == ECONNREFUSED ? Outcome::Refused
               : errno == ECONNRESET ? Outcome::Reset
                                     : Outcome::Other;
    const std::string bytes = line + "\r\n";
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == ECONNRESET || errno == EPIPE ? Outcome::Reset : Outcome::Other;
        sent += static_cast<std::size_t>(n);
    }
    // Generous: connections wait in the listening queue while the ten workers are busy.
    for (int waited = 0; waited < 120; ++waited) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0)
            continue;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0)
            return Outcome::Normal;
        return n < 0 && errno == ECONNRESET ? Outcome::Reset : Outcome::Other;
    }
    return Outcome::Other;
}

class CloseInAFlood : public ProgramTest
{};

TEST_F(CloseInAFlood, ANormalCloseMeansTheLineIsInTheLog)
{
    const long runs = EnvironmentNumber("TOVRELIN_CLOSE_RUNS", 2);
    for (long run = 1; run <= runs; ++run) {
        Start();
        const uint16_t port = Owner()->Listener().ListeningPort();
        ASSERT_NE(port, 0);

        std::mutex mutex;
        std::vector<std::pair<std::string, Outcome>> outcomes;
        std::set<std::string> log;
        {
            // Each sender sends one line after another until the program has gone.
            SenderThreads senders(SenderCount, [&](int sender) {
                for (long n = 0;; ++n) {
                    const std::string line =
                        "close s" + std::to_string(sender) + " m" + std::to_string(n);
                    const Outcome outcome = SendOnce(port, line);
                    {
                        std::lock_guard lock(mutex);
                        outcomes.emplace_back(line, outcome);
                    }
                    if (outcome == Outcome::Refused || outcome == Outcome::Other)
                        return;
                }
            });
            // The close comes once the flood is well under way, with lines read and waiting
            // for their intake.
            ASSERT_TRUE(WaitFor(
                [&] {
                    return Log()->Lines()->Count() > 500 &&
                           Owner()->Listener().PendingHandOvers() >= 3;
                },
                120'000));
            Log()->ExitProgram();
            ASSERT_TRUE(Application::Instance()->Terminated());
            // The log as it stands when the program ends: nothing is taken in from here on.
            for (std::size_t i = 0; i < Log()->Lines()->Count(); ++i)
                log.emplace(Log()->Lines()->Item(i));
            program.reset();
        }

        long normal = 0, reset = 0, refused = 0;
        for (const auto& [line, outcome] : outcomes) {
            switch (outcome) {
            case Outcome::Normal:
                ++normal;
                EXPECT_EQ(log.count(line), 1u) << "run " << run << ": \"" << line
                                               << "\" was closed normally but is not in the log";
                break;
            case Outcome::Reset:
                ++reset;
                break;
            case Outcome::Refused:
                ++refused;
                break;
            case Outcome::Other:
                ADD_FAILURE() << "run " << run << ": \"" << line
                              << "\" saw neither a close, a reset nor a refusal";
                break;
            }
        }
        std::printf("close in a flood, run %ld: %zu lines in the log, %ld normal closes, %ld "
                    "resets, %ld refused connections\n",
                    run, log.size() - 1, normal, reset, refused);
        EXPECT_EQ(refused, SenderCount) << "every sender ends at a refused connection";
        EXPECT_GE(reset, 3) << "the lines waiting for their intake at the close";
        EXPECT_TRUE(boxes.texts.empty());
    }
}

} // namespace
} // namespace tovrelin::test
