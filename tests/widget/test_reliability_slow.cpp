// Senders that hold their connection without finishing their line: ten of them, silent or
// dripping a byte a second, keep an eleventh sender's message out not at all, and everything
// they held is given back.
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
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
    for (std::size_t i = 0; i < Log()->Lines()->Count(); ++i)
        rows.emplace_back(Log()->Lines()->Item(i));
    return rows;
}

class SlowSenders : public ProgramTest
{};

TEST_F(SlowSenders, TenHoldingSendersDelayTheEleventhNot)
{
    Start();
    const uint16_t port = Owner()->Listener().ListeningPort();
    ASSERT_NE(port, 0);
    // One message first, so that what the first intake sets up for good is not counted below.
    ASSERT_TRUE(DeliverServing(port, "warm-up\r\n"));
    ASSERT_TRUE(WaitFor([] { return Log()->Lines()->Count() == 2; }));
    const int socketsBefore = OpenSockets();

    // Ten connections, each being read (its accepted end is one more socket of this process,
    // beside the sender's own): five silent, five dripping one byte a second.
    std::vector<std::unique_ptr<Connection>> holders;
    for (int i = 0; i < 10; ++i) {
        holders.push_back(std::make_unique<Connection>(port));
        ASSERT_TRUE(holders.back()->Connected());
    }
    ASSERT_TRUE(WaitFor([&] { return Owner()->Listener().OpenReads() == 10; }));
    EXPECT_EQ(OpenSockets(), socketsBefore + 20);
    std::mutex dripMutex;
    bool dripping = true;
    std::condition_variable dripStop;
    std::thread dripper([&] {
        std::unique_lock lock(dripMutex);
        do {
            for (int i = 5; i < 10; ++i)
                holders[i]->Send("x");
        } while (!dripStop.wait_for(lock, 1s, [&] { return !dripping; }));
    });

    // The eleventh is read at once, beside the ten, and taken in as soon as it is finished.
    std::atomic<bool> eleventhClosed = false;
    std::thread eleventh([&] { eleventhClosed = Deliver(port, "eleventh\r\n"); });
    const auto isIn = [] {
        const auto rows = LogRows();
        return std::find(rows.begin(), rows.end(), "eleventh") != rows.end();
    };
    EXPECT_TRUE(WaitFor(isIn, 30'000));
    eleventh.join();
    EXPECT_TRUE(eleventhClosed);
    {
        std::lock_guard lock(dripMutex);
        dripping = false;
    }
    dripStop.notify_all();
    dripper.join();
    EXPECT_EQ(Log()->Lines()->Count(), 3u);
    EXPECT_EQ(Owner()->Listener().OpenReads(), 10u);

    // The ten finish: the dripping ones their lines, the silent ones with their close (an empty
    // message each, as for any sender that connects and closes).
    for (int i = 0; i < 10; ++i) {
        if (i < 5)
            holders[i]->CloseWrite();
        else
            ASSERT_TRUE(holders[i]->Send("\r\n"));
    }
    EXPECT_TRUE(WaitFor([] { return Log()->Lines()->Count() == 3 + 10; }, 30'000));
    for (const auto& holder : holders)
        EXPECT_TRUE(holder->WaitForClose(5s));
    auto rows = LogRows();
    rows.resize(std::min<std::size_t>(rows.size(), 10));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ""), 5);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) {
                                return !row.empty() && row.find_first_not_of('x') == row.npos;
                            }),
              5);

    // Nothing stays behind: once the senders have gone, the sockets are as they were.
    holders.clear();
    EXPECT_TRUE(WaitFor([&] { return OpenSockets() == socketsBefore; }))
        << OpenSockets() << " sockets open, " << socketsBefore << " before";
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace tovrelin::test
