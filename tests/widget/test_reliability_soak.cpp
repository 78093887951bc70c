// Traffic at a steady 1,000 messages a second with the ticker's expiry running fast, then the
// log's Clear: the memory the messages took is given back. The leak check of the sanitizer
// build covers the whole run. TOVRELIN_SOAK_SECONDS sets the length (default 20 s).
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define TOVRELIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRELIN_ASAN 1
#endif
#endif

#if defined(TOVRELIN_ASAN)
// From the sanitizer's allocator interface.
extern "C" void __sanitizer_purge_allocator();
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tovrelin::test {
namespace {

constexpr int SenderCount = 10;
constexpr int PerSenderEachSecond = 100;

// The memory the process holds, in KiB: its resident memory once the allocator has let go of
// what is free. In an AddressSanitizer build the sanitizer's allocator and its shadow memory keep
// pages resident that the program no longer uses; there it is the bytes the program holds
// allocated, once the sanitizer has emptied its quarantine of freed memory.
#if defined(TOVRELIN_ASAN)
constexpr const char* Measure = "allocated memory";
long HeldKiB()
{
    __sanitizer_purge_allocator();
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
}
#else
constexpr const char* Measure = "resident memory";
long HeldKiB()
{
    return ResidentKiB();
}
#endif

// Message n of a sender: some tens to some thousands of bytes, so rows come in many sizes.
std::string MessageOf(int sender, long n)
{
    std::string text = "soak s" + std::to_string(sender) + " m" + std::to_string(n) + " ";
    text.append(static_cast<std::size_t>(16 + (n * 7919 + sender * 104729) % 3000), 'p');
    return text;
}

// Each sender delivers its messages at a steady pace for the given time; a sender that falls
// behind catches up at once.
void Traffic(uint16_t port, std::chrono::seconds length, std::atomic<long>& delivered,
             std::atomic<int>& undelivered)
{
    const auto start = std::chrono::steady_clock::now();
    const auto step = std::chrono::microseconds(1'000'000 / PerSenderEachSecond);
    SenderThreads senders(SenderCount, [&](int sender) {
        for (long n = 0;; ++n) {
            const auto due = start + n * step + sender * step / SenderCount;
            if (due >= start + length)
                return;
            std::this_thread::sleep_until(due);
            if (Deliver(port, MessageOf(sender, n) + "\r\n"))
                ++delivered;
            else
                ++undelivered;
        }
    });
    WaitFor([&] { return senders.Done(); }, static_cast<int>(length.count()) * 1000 + 600'000);
}

class Soak : public ProgramTest
{};

TEST_F(Soak, MemoryTakenByTrafficComesBackAfterClear)
{
    const auto length = std::chrono::seconds(EnvironmentNumber("TOVRELIN_SOAK_SECONDS", 20));
    auto lines = DefaultLines();
    lines[4] = "1"; // each line expires one millisecond after the one before
    Start(lines);
    const uint16_t port = Owner()->Listener().ListeningPort();
    ASSERT_NE(port, 0);
    const auto tickerEmpty = [] { return Ticker()->Lines()->Count() == 0; };

    // A short burst first, so that what the program sets up once (threads, caches, fonts) is
    // part of where it starts. Traffic ends, the ticker's lines expire, then the log is cleared.
    std::atomic<long> delivered = 0;
    std::atomic<int> undelivered = 0;
    Traffic(port, 2s, delivered, undelivered);
    ASSERT_TRUE(WaitFor(tickerEmpty, 120'000));
    Log()->ClearLog();
    const long before = HeldKiB();

    delivered = 0;
    Traffic(port, length, delivered, undelivered);
    ASSERT_TRUE(WaitFor([&] { return Log()->Lines()->Count() == std::size_t(delivered); }));
    ASSERT_TRUE(WaitFor(tickerEmpty, 120'000));
    const long loaded = HeldKiB();
    const std::size_t rows = Log()->Lines()->Count();
    Log()->ClearLog();
    EXPECT_EQ(Log()->Lines()->Count(), 0u);

    // Memory comes back to within a small margin of where it started.
    const long margin = std::max(4096L, before / 20);
    long after = HeldKiB();
    WaitFor(
        [&] {
            after = HeldKiB();
            return after <= before + margin;
        },
        15'000);
    std::printf("soak: %zu messages in %lld s; %s %ld KiB before, %ld KiB with the log full, "
                "%ld KiB after Clear (resident memory %ld KiB)\n",
                rows, static_cast<long long>(length.count()), Measure, before, loaded, after,
                ResidentKiB());
    EXPECT_EQ(undelivered, 0);
    EXPECT_LE(after, before + margin) << "KiB not given back after Clear";
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace tovrelin::test
