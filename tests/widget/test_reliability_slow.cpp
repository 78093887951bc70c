// Senders that hold a worker without finishing their line: ten of them, silent or dripping a
// byte a second, keep an eleventh sender's message out no longer than the 30-second rule, and
// everything they held is given back.
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace tovrelin::test {
namespace {

std::vector<std::string> LogRows()
{
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < g_log->Lines()->Count(); ++i)
        rows.emplace_back(g_log->Lines()->Item(i));
    return rows;
}

class SlowSenders : public ProgramTest
{};

TEST_F(SlowSenders, TenHoldingSendersDelayTheEleventhOnlyUntilTheirTimeOut)
{
    Start();
    const uint16_t port = g_ticker->Listener().ListeningPort();
    ASSERT_NE(port, 0);
    // One message first, so that what the first intake sets up for good is not counted below.
    ASSERT_TRUE(DeliverServing(port, "warm-up\r\n"));
    ASSERT_TRUE(WaitFor([] { return g_log->Lines()->Count() == 2; }));
    const int socketsBefore = OpenSockets();

    // Ten connections, each taken by a worker before the next is made (a worker's connection
    // shows as one more socket of this process, beside the sender's own): five silent, five
    // dripping one byte a second.
    std::vector<std::unique_ptr<Connection>> holders;
    for (int i = 0; i < 10; ++i) {
        holders.push_back(std::make_unique<Connection>(port));
        ASSERT_TRUE(holders.back()->Connected());
        ASSERT_TRUE(WaitFor([&] { return OpenSockets() == socketsBefore + 2 * (i + 1); }))
            << "connection " << i << " was not taken by a worker";
    }
    const auto heldSince = std::chrono::steady_clock::now();
    std::mutex dripMutex;
    bool dripping = true;
    std::condition_variable dripStop;
    std::thread dripper([&] {
        std::unique_lock lock(dripMutex);
        while (!dripStop.wait_for(lock, 1s, [&] { return !dripping; }))
            for (int i = 5; i < 10; ++i)
                holders[i]->Send("x"); // fails harmlessly once the listener has let go
    });

    // The eleventh waits in the listening queue until a worker gives up on its sender.
    std::atomic<bool> eleventhClosed = false;
    std::thread eleventh([&] { eleventhClosed = Deliver(port, "eleventh\r\n"); });
    const auto isIn = [] {
        const auto rows = LogRows();
        return std::find(rows.begin(), rows.end(), "eleventh") != rows.end();
    };
    const bool arrived = WaitFor(isIn, 45'000);
    const double waited = SecondsSince(heldSince);
    std::printf("slow senders: the eleventh message arrived %.1f s after ten senders took every "
                "worker\n",
                waited);
    EXPECT_TRUE(arrived) << "the eleventh message is still out after " << waited << " s";

    // Each held connection is taken in as broken when its time is up: the silent ones as empty
    // messages, the dripping ones with the bytes they got through.
    EXPECT_TRUE(WaitFor([] { return g_log->Lines()->Count() == 2 + 11; }, 15'000));
    {
        std::lock_guard lock(dripMutex);
        dripping = false;
    }
    dripStop.notify_all();
    dripper.join();
    eleventh.join();
    EXPECT_TRUE(eleventhClosed);
    auto rows = LogRows();
    rows.resize(std::min<std::size_t>(rows.size(), 11));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ""), 5);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) {
                                return !row.empty() && row.find_first_not_of('x') == row.npos;
                            }),
              5);
    for (const auto& holder : holders)
        EXPECT_TRUE(holder->WaitForClose(5s));

    // Nothing stays behind: once the senders have gone, the sockets are as they were.
    holders.clear();
    EXPECT_TRUE(WaitFor([&] { return OpenSockets() == socketsBefore; }))
        << OpenSockets() << " sockets open, " << socketsBefore << " before";
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace tovrelin::test
