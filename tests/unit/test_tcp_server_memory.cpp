// The listener when its I/O thread cannot allocate: lines are reset, never the process ended.
#include "net/TcpServer.h"
#include "tests/support/Senders.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// While set, every n-th allocation (counted on the listener's thread alone) fails there.
std::atomic<int> g_failEvery{0};
std::atomic<long> g_counted{0};
std::atomic<long> g_failed{0};

bool OnListenerThread()
{
    thread_local const bool listener = [] {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        return std::strcmp(name, "tovrelin-net") == 0;
    }();
    return listener;
}

void* Allocate(std::size_t size)
{
    const int every = g_failEvery.load();
    if (every > 0 && OnListenerThread() && g_counted.fetch_add(1) % every == 0) {
        g_failed.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace tovrelin {
namespace {

using namespace tovrelin::test;
using End = Connection::End;

// Lines sent while the listener's thread can allocate only now and then each end, taken in or
// reset, and every line that ended normally was taken in; once allocation works again a good
// line is taken in. No allocation failure ends the process.
TEST(TcpServerMemory, FailingAllocationsResetLinesAndNeverEndTheProcess)
{
    std::mutex mutex;
    std::vector<std::string> texts;
    std::atomic<int> wakes{0};
    TcpServer server;
    server.SetLocalHost("127.0.0.1");
    server.SetLocalPort("0");
    server.SetOnWake([&wakes] { wakes.fetch_add(1); }); // allocates nothing
    server.SetActive(true);
    const uint16_t port = server.ListeningPort();
    ASSERT_NE(port, 0);
    // Drains on this thread until the sender sees its connection end.
    const auto howItEnds = [&](Connection& sender) {
        End end = End::None;
        for (int turn = 0; turn < 3000 && end == End::None; ++turn) {
            server.DrainHandOvers([&](SharedText text) {
                std::lock_guard lock(mutex);
                texts.emplace_back(text.View());
            });
            end = sender.HowItEnds(10ms);
        }
        return end;
    };

    // A first line, so that the listener's thread has made what it keeps before the failures.
    std::vector<std::string> normal{"first"};
    {
        Connection first(port, 10s);
        ASSERT_TRUE(first.Send("first\r\n"));
        ASSERT_EQ(howItEnds(first), End::Normal);
    }
    for (const int every : {1, 2, 3, 5}) {
        SCOPED_TRACE("every " + std::to_string(every) + " allocation fails");
        g_failEvery = every;
        for (int i = 0; i < 20; ++i) {
            const std::string line = "line " + std::to_string(every) + "." + std::to_string(i);
            Connection sender(port, 10s);
            ASSERT_TRUE(sender.Connected());
            // A listener that cannot hold the line may reset it before all of it is sent: then
            // the line was not taken in, which the check of the normal ends below covers.
            if (!sender.Send(line + "\r\n"))
                continue;
            const End end = howItEnds(sender);
            ASSERT_NE(end, End::None) << line;
            if (end == End::Normal)
                normal.push_back(line);
        }
        g_failEvery = 0;
    }
    EXPECT_GT(g_failed.load(), 0);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(texts, normal) << "a line that ended normally was not taken in";
    }

    Connection good(port, 10s);
    ASSERT_TRUE(good.Send("good\r\n"));
    EXPECT_EQ(howItEnds(good), End::Normal);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "good");
}

} // namespace
} // namespace tovrelin
