// A flood of messages from many senders at once, through the real listener: every message
// arrives exactly once, in hand-over order, and the windows answer throughout.
// TOVRELIN_FLOOD_MESSAGES sets the number of messages (default 20000).
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace tovrelin::test {
namespace {

constexpr int SenderCount = 50;

std::string MessageOf(int sender, long number)
{
    return "flood s" + std::to_string(sender) + " m" + std::to_string(number);
}

// The sender and number a message was made from; false for any other text.
bool Parse(std::string_view text, int& sender, long& number)
{
    return std::sscanf(std::string(text).c_str(), "flood s%d m%ld", &sender, &number) == 2 &&
           MessageOf(sender, number) == text;
}

class Flood : public ProgramTest
{};

TEST_F(Flood, EveryMessageArrivesOnceInHandOverOrderWhileTheWindowsAnswer)
{
    const long total = EnvironmentNumber("TOVRELIN_FLOOD_MESSAGES", 20000);
    auto lines = DefaultLines();
    lines[4] = "20"; // the ticker's expiry fires throughout
    Start(lines);
    const uint16_t port = Owner()->Listener().ListeningPort();
    ASSERT_NE(port, 0);

    // Each sender numbers its own messages 0, 1, 2, ... and sends each on a connection of its
    // own, waiting for the close before the next: its messages are handed over in that order.
    std::atomic<int> retries = 0;
    std::atomic<int> undelivered = 0;
    const auto start = std::chrono::steady_clock::now();
    LoopProbe probe;
    {
        SenderThreads senders(SenderCount, [&](int sender) {
            for (long n = sender; n < total; n += SenderCount)
                if (!Deliver(port, MessageOf(sender, n / SenderCount) + "\r\n", false, &retries))
                    ++undelivered;
        });
        const bool done = WaitFor(
            [&] { return senders.Done() && Log()->Lines()->Count() >= std::size_t(total) + 1; },
            600'000);
        const double seconds = SecondsSince(start);
        std::printf("flood: %ld messages from %d senders in %.1f s (%.0f a second), %d connect "
                    "retries; the loop's timer came at most %.0f ms apart and a posted call "
                    "waited at most %.0f ms (%d served)\n",
                    total, SenderCount, seconds, double(total) / seconds, retries.load(),
                    probe.LongestTimerGapMs(), probe.LongestPostedWaitMs(),
                    probe.PostedCallsServed());
        ASSERT_TRUE(done) << Log()->Lines()->Count() - 1 << " of " << total << " arrived";
    }
    EXPECT_EQ(undelivered, 0);
    // A loop that is served within seconds answers input; a stalled one fails here.
    EXPECT_LT(probe.LongestTimerGapMs(), 5000);
    EXPECT_LT(probe.LongestPostedWaitMs(), 5000);

    // The log, newest first: each message exactly once, and each sender's in its send order.
    const ListBox& log = *Log()->Lines();
    ASSERT_EQ(log.Count(), std::size_t(total) + 1);
    EXPECT_EQ(log.Item(log.Count() - 1), StartLine);
    std::map<int, long> nextOf; // per sender, the number its next message must carry
    for (std::size_t i = log.Count() - 1; i-- > 0;) {
        int sender = -1;
        long number = -1;
        ASSERT_TRUE(Parse(log.Item(i), sender, number))
            << "row " << i << ": " << log.Item(i).View();
        ASSERT_EQ(number, nextOf[sender]++) << "sender " << sender << ", row " << i;
    }
    long counted = 0;
    for (const auto& [sender, next] : nextOf)
        counted += next;
    EXPECT_EQ(counted, total);

    // The ticker, oldest first, holds the newest lines of the log in the same order.
    const ListBox& ticker = *Ticker()->Lines();
    ASSERT_LE(ticker.Count(), log.Count());
    for (std::size_t i = 0; i < ticker.Count(); ++i)
        ASSERT_EQ(ticker.Item(ticker.Count() - 1 - i), log.Item(i))
            << "ticker row from the end " << i;
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace tovrelin::test
