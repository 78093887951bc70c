// The hand-over queue on its own, without sockets: when the owner is woken, which lines a drain
// takes, and when each connection is ended.
#include "net/HandOver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrelin {
namespace {

// Stands in for the I/O thread's side and the owner's. The connections are negative numbers,
// so that nothing here can close a real descriptor.
class Queue
{
public:
    Queue()
    {
        queue.SetOnWake([this] { ++wakes; });
    }

    void Push(const std::string& text)
    {
        FinishedLine line{text, m_nextFd, {}, {0x7f000001, static_cast<uint16_t>(-m_nextFd)}};
        --m_nextFd;
        ASSERT_TRUE(queue.Push(line));
    }

    void Drain(std::size_t limit = SIZE_MAX,
               std::chrono::nanoseconds budget = std::chrono::nanoseconds::max())
    {
        queue.Drain([this](SharedText text) { Intake(std::string(text.View())); }, limit,
                    [this](int fd) { ended.push_back(fd); }, budget);
    }

    void Intake(const std::string& text)
    {
        // A connection ends only after its own intake.
        EXPECT_EQ(ended.size(), taken.size()) << text;
        taken.push_back(text);
        if (onIntake)
            onIntake(text);
    }

    HandOverQueue queue;
    int wakes = 0;
    std::vector<std::string> taken;
    std::vector<int> ended;
    std::function<void(const std::string&)> onIntake;

private:
    int m_nextFd = -10;
};

TEST(HandOverQueue, ABurstOfLinesCostsOneWake)
{
    Queue q;
    q.Push("a");
    q.Push("b");
    q.Push("c");
    EXPECT_EQ(q.wakes, 0); // nothing until the pusher has pushed what it had at hand
    q.queue.WakeIfDue();
    EXPECT_EQ(q.wakes, 1);
    q.Push("d"); // the owner was woken and has not drained: no second wake
    q.queue.WakeIfDue();
    EXPECT_EQ(q.wakes, 1);

    q.Drain();
    EXPECT_EQ(q.taken, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(q.ended, (std::vector<int>{-10, -11, -12, -13}));
    q.queue.WakeIfDue();
    EXPECT_EQ(q.wakes, 1); // drained: nothing is due

    q.Push("e"); // the queue is idle again: the next line wakes the owner
    q.queue.WakeIfDue();
    EXPECT_EQ(q.wakes, 2);
}

// A line that arrives during a drain (perhaps from a sender that waited for an earlier line's
// close, then changed a file the intake reads) is taken by the next drain, never by the running
// one; the running one asks for that drain.
// With a batch end, every connection of a drain ends after it: what it does for the lines (the
// history's commit) comes before any close; an intake that throws still has the lines before it
// taken in, and its own reset.
TEST(HandOverQueue, TheBatchEndComesBeforeTheBatchsClosesEvenAfterAThrow)
{
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        Queue q;
        for (const char* text : {"a", "b", "c"})
            q.Push(text);
        std::vector<std::string> events;
        const auto drain = [&] {
            q.queue.Drain(
                [&](SharedText text, const LineOrigin& origin) {
                    EXPECT_EQ(origin.address, 0x7f000001u);
                    events.push_back("take " + std::string(text.View()) + " from " +
                                     std::to_string(origin.port));
                    if (throws && text.View() == "b")
                        throw std::runtime_error("refused");
                },
                [&] { events.push_back("batch end"); }, SIZE_MAX,
                [&](int fd) { events.push_back("end " + std::to_string(fd)); });
        };
        if (throws) {
            EXPECT_THROW(drain(), std::runtime_error);
            EXPECT_EQ(events, (std::vector<std::string>{"take a from 10", "take b from 11",
                                                        "batch end", "end -10"}));
            EXPECT_EQ(q.queue.Size(), 1u); // c waits for the next drain
        } else {
            drain();
            EXPECT_EQ(events, (std::vector<std::string>{"take a from 10", "take b from 11",
                                                        "take c from 12", "batch end", "end -10",
                                                        "end -11", "end -12"}));
        }
    }
}

TEST(HandOverQueue, ADrainTakesOnlyTheLinesQueuedBeforeItBegan)
{
    Queue q;
    q.Push("a");
    q.Push("b");
    q.queue.WakeIfDue();
    q.onIntake = [&](const std::string& text) {
        if (text == "a")
            q.Push("late");
    };
    q.Drain();
    EXPECT_EQ(q.taken, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(q.queue.Size(), 1u);
    EXPECT_EQ(q.wakes, 2);

    q.onIntake = nullptr;
    q.Drain();
    EXPECT_EQ(q.taken, (std::vector<std::string>{"a", "b", "late"}));
    EXPECT_EQ(q.ended.size(), 3u);
}

struct LimitCase
{
    const char* name;
    std::size_t limit;
    std::chrono::nanoseconds budget;
    std::size_t taken; // of 5 waiting lines
};

const LimitCase LimitCases[] = {
    {"no limit", SIZE_MAX, std::chrono::nanoseconds::max(), 5},
    {"a limit of two", 2, std::chrono::nanoseconds::max(), 2},
    {"a limit of none still takes one", 0, std::chrono::nanoseconds::max(), 1},
    {"a budget already spent still takes one", SIZE_MAX, std::chrono::nanoseconds::zero(), 1},
};

class DrainLimits : public ::testing::TestWithParam<LimitCase>
{};

TEST_P(DrainLimits, TakeTheOldestAndWakeForTheRest)
{
    const LimitCase& c = GetParam();
    Queue q;
    const std::vector<std::string> lines = {"1", "2", "3", "4", "5"};
    for (const std::string& line : lines)
        q.Push(line);
    q.queue.WakeIfDue();
    q.Drain(c.limit, c.budget);
    EXPECT_EQ(q.taken, std::vector<std::string>(lines.begin(), lines.begin() + c.taken));
    EXPECT_EQ(q.ended.size(), c.taken);
    EXPECT_EQ(q.wakes, c.taken < lines.size() ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(HandOverQueue, DrainLimits, ::testing::ValuesIn(LimitCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace tovrelin
