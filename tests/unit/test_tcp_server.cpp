// The listener over real loopback sockets: framing, hand-over, silence, memory, threads, settings.
#include "core/Errors.h"
#include "net/AvailableMemory.h"
#include "net/IoLoop.h"
#include "net/TcpServer.h"
#include "tests/support/Senders.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovrelin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// How long a test waits for a condition before it gives up; never a measure of speed.
constexpr auto Patience = 30s;

// Waits under mutex until pred holds; false when it did not within the patience.
template <class Pred> bool WaitUntil(std::mutex& mutex, std::condition_variable& changed, Pred pred)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, Patience, pred);
}

// Runs posted tasks one after another on its own thread, as the UI thread's event loop would.
class TaskLoop
{
public:
    TaskLoop() : m_thread([this] { Run(); }) {}
    ~TaskLoop() { Shutdown(); }

    void Post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
        m_changed.notify_all();
    }

    // Ends the loop; tasks not yet run are dropped.
    void Shutdown()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

// A blocking loopback client with Nagle off, so that each Send leaves as its own segment.
class Sender
{
public:
    explicit Sender(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            m_connectError = errno;
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Sender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int ConnectError() const { return m_connectError; }

    uint16_t LocalPort() const
    {
        sockaddr_in self{};
        socklen_t size = sizeof self;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&self), &size);
        return ntohs(self.sin_port);
    }

    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void CloseWrite() { ::shutdown(m_fd, SHUT_WR); }

    // Whether the listener has closed (or reset) the connection, without waiting.
    bool HasEnded() const
    {
        pollfd pfd{m_fd, POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0;
    }

    enum class End
    {
        Normal, // the orderly close: the listener took the line in
        Reset,  // the abortive close: it did not
        None,   // nothing within the patience
    };
    // Waits for the listener's end of the connection and tells which it was.
    End HowItEnds()
    {
        std::string back;
        return ReadUntilTheEnd(back);
    }

    // Reads until the listener closes the connection: the bytes that came back, or nothing
    // when no close came within the patience. A reset counts as a close.
    std::optional<std::string> ReadToEnd()
    {
        std::string back;
        if (ReadUntilTheEnd(back) == End::None)
            return std::nullopt;
        return back;
    }

private:
    // Keeps the bytes that come back until the listener's end of the connection, or the patience.
    End ReadUntilTheEnd(std::string& back)
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                back.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                return End::Normal;
            else if (errno == ECONNRESET)
                return End::Reset;
        }
        return End::None;
    }

    int m_fd = -1;
    int m_connectError = 0;
};

std::ostream& operator<<(std::ostream& out, Sender::End end)
{
    return out << (end == Sender::End::Normal  ? "normal close"
                   : end == Sender::End::Reset ? "reset"
                                               : "no end");
}

// Lets the bytes of one Send reach the listener before the next; the outcome never depends on it.
void LetSegmentGo()
{
    std::this_thread::sleep_for(5ms);
}

// A listener on 127.0.0.1 with an OS-chosen port whose wake handler posts one drain to a
// stand-in UI thread, which records every text taken in.
class Harness
{
public:
    explicit Harness(bool autoDrain = true)
    {
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("0");
        server.SetOnWake([this, autoDrain] {
            {
                std::lock_guard lock(m_mutex);
                ++m_wakes;
            }
            m_changed.notify_all();
            if (autoDrain)
                m_ui.Post([this] { Drain(); });
        });
    }
    // The stand-in UI thread ends first, so that no drain runs against a destroyed server.
    ~Harness() { m_ui.Shutdown(); }

    uint16_t Start()
    {
        server.SetActive(true);
        return server.ListeningPort();
    }

    // Runs the waiting intakes on the calling thread; an intake that throws is recorded all
    // the same, and the exception stops the drain.
    void Drain(std::size_t limit = SIZE_MAX)
    {
        try {
            server.DrainHandOvers(
                [this](std::string text) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_texts.push_back(text);
                    }
                    m_changed.notify_all();
                    if (onIntake)
                        onIntake(text);
                },
                limit);
        } catch (const std::runtime_error&) {
            // a failing intake of the test's own; its connection is reset
        }
    }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

    bool WaitForTexts(std::size_t count)
    {
        return WaitUntil(m_mutex, m_changed, [&] { return m_texts.size() >= count; });
    }

    int Wakes()
    {
        std::lock_guard lock(m_mutex);
        return m_wakes;
    }

    bool WaitForWakes(int count)
    {
        return WaitUntil(m_mutex, m_changed, [&] { return m_wakes >= count; });
    }

    // Runs on the draining thread for each text, after it is recorded; may throw.
    std::function<void(const std::string&)> onIntake;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    int m_wakes = 0;
    TaskLoop m_ui;

public:
    TcpServer server; // declared last: it goes first, before the loop that drains it
};

// Waits until pred holds, looking every millisecond; false when it did not within the patience.
template <class Pred> bool Eventually(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits until the server holds count hand-overs; false when it did not within the patience.
bool WaitForPending(TcpServer& server, std::size_t count)
{
    return Eventually([&] { return server.PendingHandOvers() == count; });
}

// Sends each text as a line on a connection of its own, one after another, each waiting until
// its line is queued for its intake, so that they queue in this order. Empty on a failure.
std::vector<std::unique_ptr<Sender>> QueueLines(TcpServer& server, uint16_t port,
                                                const std::vector<std::string>& texts)
{
    std::vector<std::unique_ptr<Sender>> senders;
    for (const std::string& text : texts) {
        senders.push_back(std::make_unique<Sender>(port));
        if (!senders.back()->Send(text + "\r\n") || !WaitForPending(server, senders.size()))
            return {};
    }
    return senders;
}

// --- Framing -----------------------------------------------------------------------------------

struct FramingCase
{
    const char* name;
    std::vector<std::string> writes; // each sent on its own
    bool closeWrite;                 // the sender closes its side after the writes
    std::string text;                // what is taken in
};

void PrintTo(const FramingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Framing : public ::testing::TestWithParam<FramingCase>
{};

TEST_P(Framing, TakesTheBytesBeforeTheFirstCrLfAndRepliesNothing)
{
    const FramingCase& c = GetParam();
    Harness harness;
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    for (const std::string& bytes : c.writes) {
        ASSERT_TRUE(sender.Send(bytes));
        LetSegmentGo();
    }
    if (c.closeWrite)
        sender.CloseWrite();

    const std::optional<std::string> back = sender.ReadToEnd();
    ASSERT_TRUE(back.has_value()) << "the listener never closed the connection";
    EXPECT_EQ(*back, "");
    // The connection closes only after the intake, so the text is in by now.
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{c.text});
}

std::vector<std::string> LongLineWrites()
{
    std::string line(3'000'000, 'w');
    for (std::size_t at = 0; at < line.size(); at += 997)
        line.replace(at, 4, "\xE0\xEB\xFF ");
    std::vector<std::string> writes;
    for (std::size_t at = 0; at < line.size(); at += 700'001)
        writes.push_back(line.substr(at, 700'001));
    writes.back() += "\r";
    writes.push_back("\nafter");
    return writes;
}

std::string Joined(std::vector<std::string> writes)
{
    std::string all;
    for (const std::string& bytes : writes)
        all += bytes;
    return all.substr(0, all.find("\r\n"));
}

const FramingCase FramingCases[] = {
    {"WholeLine", {"hello\r\n"}, false, "hello"},
    {"SplitInsideTheText", {"hel", "lo\r\n"}, false, "hello"},
    {"CrAndLfInSeparateWrites", {"hello\r", "\n"}, false, "hello"},
    {"EveryByteOnItsOwn", {"h", "i", "\r", "\n"}, false, "hi"},
    {"CrLfInsideALaterWrite", {"ab", "c\r\nrest"}, true, "abc"},
    {"SecondLineInTheSameWriteIsDiscarded", {"first\r\nsecond\r\n"}, false, "first"},
    {"SecondLineInALaterWriteIsDiscarded", {"first\r", "\nsec", "ond\r\n"}, true, "first"},
    {"NoCrLfThenClose", {"no end"}, true, "no end"},
    {"LfAloneThenCloseKeepsTheLf", {"line\n"}, true, "line\n"},
    {"OpenedAndClosed", {}, true, ""},
    {"OnlyCrLf", {"\r\n"}, false, ""},
    {"CrWithoutLfStays", {"a\r", "b\r\n"}, false, "a\rb"},
    {"CrBeforeTheCrLf", {"a\r", "\r\n"}, false, "a\r"},
    {"NulBetweenCrAndLfEndsNothing", {"a\r\0\n"s}, true, "a\r\n"},
    {"HighBytesPassAndNulsGo", {"\xC0\xFF\x80 x\0y\0\r\n"s}, false, "\xC0\xFF\x80 xy"},
    {"OnlyNuls", {"\0\0"s, "\0\r\n"s}, false, ""},
    {"LongLineInLargeWrites", LongLineWrites(), false, Joined(LongLineWrites())},
};

INSTANTIATE_TEST_SUITE_P(Lines, Framing, ::testing::ValuesIn(FramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Measured against the machine's own budget, as the program runs: a line far larger than a
// read, and than the heap's share of a line, is taken in whole.
TEST(TcpServerLine, HundredMegabytesAreTakenWhole)
{
    std::string line(100u << 20, 'x');
    for (std::size_t at = 0; at < line.size(); at += 4093)
        line[at] = static_cast<char>('a' + at % 26);
    Harness harness;
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    ASSERT_TRUE(sender.Send(line + "\r\nnext"));
    EXPECT_EQ(sender.HowItEnds(), Sender::End::Normal);
    const std::vector<std::string> texts = harness.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0] == line) << "a line of " << texts[0].size() << " bytes came in";
    EXPECT_EQ(harness.server.BytesInFlight(), 0u);
}

// --- Hand-over ---------------------------------------------------------------------------------

TEST(TcpServerHandOver, TheConnectionClosesOnlyAfterItsIntake)
{
    Harness harness;
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    std::atomic<bool> closedDuringIntake = true;
    harness.onIntake = [&](const std::string&) {
        std::this_thread::sleep_for(20ms); // time enough for an early close to arrive
        closedDuringIntake = sender.HasEnded();
    };
    ASSERT_TRUE(sender.Send("word\r\n"));
    EXPECT_EQ(sender.HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{"word"});
    EXPECT_FALSE(closedDuringIntake);
}

TEST(TcpServerHandOver, IntakesRunOldestFirstOneAtATimeAndNestedDrainsRunNothing)
{
    Harness harness(/*autoDrain=*/false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const std::vector<std::string> sent = {"a", "b", "c", "d"};
    const auto senders = QueueLines(harness.server, port, sent);
    ASSERT_EQ(senders.size(), sent.size());
    // One wake for a queue that was empty, once the I/O thread has queued what it had.
    ASSERT_TRUE(harness.WaitForWakes(1));
    EXPECT_EQ(harness.Wakes(), 1);

    int depth = 0;
    int deepest = 0;
    std::vector<std::string> taken;
    std::function<void(std::string)> intake = [&](std::string text) {
        ++depth;
        deepest = std::max(deepest, depth);
        // No connection ends before its own intake has run.
        for (std::size_t i = taken.size(); i < sent.size(); ++i)
            EXPECT_FALSE(senders[i]->HasEnded()) << "sender " << i;
        taken.push_back(std::move(text));
        harness.server.DrainHandOvers(intake); // a nested drain runs nothing
        --depth;
    };
    harness.server.DrainHandOvers(intake);
    EXPECT_EQ(taken, sent);
    EXPECT_EQ(deepest, 1);
    for (const auto& sender : senders)
        EXPECT_EQ(sender->HowItEnds(), Sender::End::Normal);

    Sender later(port);
    ASSERT_TRUE(later.Send("e\r\n"));
    ASSERT_TRUE(harness.WaitForWakes(2));
}

TEST(TcpServerHandOver, ThrowingIntakeResetsItsConnectionAndWakesAgainForTheRest)
{
    Harness harness(/*autoDrain=*/false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const auto senders = QueueLines(harness.server, port, {"a", "boom", "c"});
    ASSERT_EQ(senders.size(), 3u);
    // One wake for a queue that was empty, once the I/O thread has queued what it had.
    ASSERT_TRUE(harness.WaitForWakes(1));
    EXPECT_EQ(harness.Wakes(), 1);
    // Whatever an intake throws, its connection is reset.
    harness.onIntake = [](const std::string& text) {
        if (text == "boom")
            throw ConversionError(text);
    };
    EXPECT_THROW(harness.server.DrainHandOvers([&](std::string text) { harness.onIntake(text); }),
                 ConversionError);
    EXPECT_EQ(harness.server.PendingHandOvers(), 1u);
    EXPECT_EQ(harness.Wakes(), 2);
    EXPECT_EQ(senders[0]->HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(senders[1]->HowItEnds(), Sender::End::Reset);
    harness.Drain();
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{"c"});
    EXPECT_EQ(senders[2]->HowItEnds(), Sender::End::Normal);
}

TEST(TcpServerHandOver, LimitedDrainTakesTheOldestAndWakesAgainForTheRest)
{
    Harness harness(/*autoDrain=*/false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const auto senders = QueueLines(harness.server, port, {"a", "b", "c"});
    ASSERT_EQ(senders.size(), 3u);
    // One wake for a queue that was empty, once the I/O thread has queued what it had.
    ASSERT_TRUE(harness.WaitForWakes(1));
    EXPECT_EQ(harness.Wakes(), 1);
    // Each drain of one takes the oldest and, while more wait, asks for another drain.
    const std::vector<std::pair<std::vector<std::string>, int>> steps = {
        {{"a"}, 2}, {{"a", "b"}, 3}, {{"a", "b", "c"}, 3}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        harness.Drain(1);
        EXPECT_EQ(harness.Texts(), steps[i].first);
        EXPECT_EQ(harness.Wakes(), steps[i].second) << "after drain " << i;
        EXPECT_EQ(senders[i]->HowItEnds(), Sender::End::Normal);
        EXPECT_EQ(harness.server.PendingHandOvers(), steps.size() - 1 - i);
    }
}

TEST(TcpServerHandOver, DestructionResetsWaitingLinesAndReadsInProgress)
{
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnWake([] {}); // nobody drains
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);
    Sender waiting(port);
    ASSERT_TRUE(waiting.Send("queued\r\n"));
    ASSERT_TRUE(WaitForPending(*server, 1));
    Sender reading(port);
    ASSERT_TRUE(reading.Send("half"));
    Sender silent(port);
    ASSERT_TRUE(Eventually([&] { return server->OpenReads() == 2; }));

    server.reset();
    EXPECT_EQ(waiting.HowItEnds(), Sender::End::Reset);
    EXPECT_EQ(reading.HowItEnds(), Sender::End::Reset);
    EXPECT_EQ(silent.HowItEnds(), Sender::End::Reset);
}

// --- Connections that do not finish ------------------------------------------------------------

TEST(TcpServerSilence, NoNumberOfIdleOrTricklingConnectionsHoldsAFinishedLine)
{
    Harness harness;
    // Opening them may take long on a busy machine: none may time out meanwhile.
    harness.server.SetSilenceTimeouts(10min, 10min);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Sender>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<Sender>(port));
        ASSERT_TRUE(idle.back()->Connected()) << "connection " << i;
        if (i % 3 == 0) {
            ASSERT_TRUE(idle.back()->Send("x"));
        }
    }
    ASSERT_TRUE(Eventually([&] { return harness.server.OpenReads() == idle.size(); }));
    // Lines finished now are each taken in while every other connection stays open.
    for (int i = 0; i < 20; ++i) {
        Sender good(port);
        ASSERT_TRUE(good.Send("good " + std::to_string(i) + "\r\n"));
        ASSERT_EQ(good.HowItEnds(), Sender::End::Normal) << "line " << i;
        idle[static_cast<std::size_t>(i)]->Send("x"); // trickles on
    }
    EXPECT_EQ(harness.Texts().size(), 20u);
    EXPECT_EQ(harness.server.OpenReads(), idle.size());
    for (const auto& sender : idle)
        EXPECT_FALSE(sender->HasEnded());
}

// Gives the listener short silence time-outs: the general one, and the one after a LF.
struct SilenceCase
{
    const char* name;
    std::vector<std::string> writes; // sent one after another, 100 ms apart
    std::chrono::milliseconds silence;
    std::chrono::milliseconds afterLf;
    Sender::End end;
    std::vector<std::string> texts; // taken in
};

void PrintTo(const SilenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class Silence : public ::testing::TestWithParam<SilenceCase>
{};

TEST_P(Silence, GivesUpOnSilenceAndNeverShowsWhatNobodySent)
{
    const SilenceCase& c = GetParam();
    Harness harness;
    harness.server.SetSilenceTimeouts(c.silence, c.afterLf);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    for (const std::string& bytes : c.writes) {
        ASSERT_TRUE(sender.Send(bytes));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(sender.HowItEnds(), c.end);
    EXPECT_EQ(harness.Texts(), c.texts);
    EXPECT_EQ(harness.server.OpenReads(), 0u);
}

std::vector<std::string> Trickle(const std::string& text, std::string end)
{
    std::vector<std::string> writes;
    for (char byte : text)
        writes.emplace_back(1, byte);
    writes.push_back(std::move(end));
    return writes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Silence,
    ::testing::Values(
        // Nothing at all: not the sender's empty line, since it never closed. A reset.
        SilenceCase{"NothingSentIsResetAndNotTakenIn", {}, 300ms, 300ms, Sender::End::Reset, {}},
        SilenceCase{"BytesThenSilenceAreTakenIn",
                    {"partial"},
                    300ms,
                    10min,
                    Sender::End::Normal,
                    {"partial"}},
        // The time-out counts silence: a line that keeps coming is taken in whole, however long.
        SilenceCase{"ALineTricklingPastTheTimeOutIsTakenWhole",
                    Trickle("slow but steady", "\r\n"),
                    400ms,
                    400ms,
                    Sender::End::Normal,
                    {"slow but steady"}},
        // The sender that writes a line and waits: the shorter silence after a LF ends it.
        SilenceCase{"ALineEndingInLfIsTakenInAfterTheShortSilence",
                    {"disk full\n"},
                    10min,
                    200ms,
                    Sender::End::Normal,
                    {"disk full\n"}},
        SilenceCase{"ALfInsideTheLineIsNoEnd",
                    {"two\nlines", " and more\r\n"},
                    10min,
                    50ms,
                    Sender::End::Normal,
                    {"two\nlines and more"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Memory ------------------------------------------------------------------------------------

TEST(TcpServerMemory, ALinePastTheBudgetIsResetAndTheOthersGoOn)
{
    constexpr std::size_t Budget = 4u << 20;
    Harness harness;
    harness.server.SetLineMemoryBudget(Budget);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    Sender growing(port); // holds a quarter of the budget and waits
    const std::string quarter(Budget / 4, 'q');
    ASSERT_TRUE(growing.Send(quarter));
    ASSERT_TRUE(Eventually([&] { return harness.server.BytesInFlight() >= Budget / 4; }));

    Sender huge(port);
    huge.Send(std::string(Budget, 'h')); // may fail part-way once the reset has come
    EXPECT_EQ(huge.HowItEnds(), Sender::End::Reset);
    // Its memory is given back at once: only the waiting line's remains.
    EXPECT_TRUE(Eventually([&] { return harness.server.BytesInFlight() < Budget / 2; }))
        << harness.server.BytesInFlight() << " bytes in flight";

    Sender small(port);
    ASSERT_TRUE(small.Send("small\r\n"));
    EXPECT_EQ(small.HowItEnds(), Sender::End::Normal);
    ASSERT_TRUE(growing.Send("\r\n"));
    EXPECT_EQ(growing.HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(harness.Texts(), (std::vector<std::string>{"small", quarter}));
    EXPECT_EQ(harness.server.BytesInFlight(), 0u);
}

TEST(TcpServerMemory, LinesWaitingForTheirIntakeCountAgainstTheBudget)
{
    constexpr std::size_t Budget = 2u << 20;
    Harness harness(/*autoDrain=*/false);
    harness.server.SetLineMemoryBudget(Budget);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const std::string line(Budget * 3 / 4, 'w');
    Sender first(port);
    ASSERT_TRUE(first.Send(line + "\r\n"));
    ASSERT_TRUE(WaitForPending(harness.server, 1));
    Sender second(port);
    second.Send(line + "\r\n");
    EXPECT_EQ(second.HowItEnds(), Sender::End::Reset);
    harness.Drain();
    EXPECT_EQ(first.HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{line});
}

TEST(AvailableMemory, TheLeastOfTheMachineAndEveryCgroup)
{
    const std::string meminfo = "MemTotal:       8000000 kB\nMemFree:  1000 kB\n"
                                "MemAvailable:   4000000 kB\nBuffers: 1 kB\n";
    const std::size_t machine = std::size_t{4000000} << 10;
    struct Case
    {
        const char* name;
        std::string meminfo;
        std::vector<CgroupMemory> cgroups;
        std::optional<std::size_t> available;
    };
    const Case cases[] = {
        {"machine alone", meminfo, {}, machine},
        {"no limit (v2)", meminfo, {{"max\n", "123\n", ""}}, machine},
        {"no limit (v1)", meminfo, {{"9223372036854771712\n", "5\n", ""}}, machine},
        {"a cgroup's limit less its usage",
         meminfo,
         {{"1000000000\n", "400000000\n", "anon 1\n"}},
         600'000'000},
        {"inactive file cache is no use (v2)",
         meminfo,
         {{"1000000000\n", "400000000\n", "file 300000000\ninactive_file 100000000\n"}},
         700'000'000},
        {"inactive file cache is no use (v1)",
         meminfo,
         {{"1000000000\n", "400000000\n", "inactive_file 1\ntotal_inactive_file 100000000\n"}},
         600'000'000 + 1},
        {"the tightest level",
         meminfo,
         {{"max\n", "1\n", ""}, {"900000000\n", "800000000\n", ""}, {"2000000000\n", "0\n", ""}},
         100'000'000},
        {"a cgroup over its limit", meminfo, {{"100\n", "200\n", ""}}, 0},
        {"the machine below the cgroup", meminfo, {{"999999999999\n", "0\n", ""}}, machine},
        {"nothing readable", "", {{"", "", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AvailableMemoryFrom(c.meminfo, c.cgroups), c.available);
    }
    // This machine gives something.
    const std::optional<std::size_t> here = AvailableMemory();
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0u);
}

// --- Threads and descriptors -------------------------------------------------------------------

int ThreadsOfThisProcess()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

TEST(TcpServerThreads, OneThreadServesEveryConnection)
{
    Harness harness(/*autoDrain=*/false);
    const int before = ThreadsOfThisProcess();
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);

    // Fifty connections reading at once, fifty lines waiting for their intake.
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 100; ++i) {
        senders.push_back(std::make_unique<Sender>(port));
        ASSERT_TRUE(senders.back()->Send(i < 50 ? "half" : "whole\r\n"));
    }
    ASSERT_TRUE(WaitForPending(harness.server, 50));
    ASSERT_TRUE(Eventually([&] { return harness.server.OpenReads() == 50; }));
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
    harness.Drain();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(senders[static_cast<std::size_t>(i)]->Send("\r\n"));
    ASSERT_TRUE(WaitForPending(harness.server, 50));
    harness.Drain();
    for (const auto& sender : senders)
        EXPECT_EQ(sender->HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
}

TEST(TcpServerDescriptors, TheStartRaisesTheSoftLimitToTheHardOne)
{
    Harness harness;
    ASSERT_NE(harness.Start(), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

// The CPU time (user and system, in clock ticks) a process has used so far.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stol(field);
    return ticks;
}

// Out of descriptors, the listener neither spins nor fails: the connections it holds go on,
// and new ones wait in the listening queue until descriptors come free.
TEST(TcpServerDescriptors, RunningOutOfDescriptorsNeitherSpinsNorStops)
{
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A listener with room for few descriptors, which drains whenever the parent asks.
        ::close(toParent[0]);
        ::close(toChild[1]);
        const rlimit few{40, 40};
        ::setrlimit(RLIMIT_NOFILE, &few);
        TcpServer server;
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("");
        server.SetOnWake([] {});
        server.SetActive(true);
        const uint16_t port = server.ListeningPort();
        (void)!::write(toParent[1], &port, sizeof port);
        char ask = 0;
        while (::read(toChild[0], &ask, 1) == 1) {
            server.DrainHandOvers([](SharedText) {});
            (void)!::write(toParent[1], &ask, 1);
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    struct Reap
    {
        pid_t pid;
        ~Reap()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    uint16_t port = 0;
    ASSERT_EQ(::read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ASSERT_NE(port, 0);

    // More connections than the child has descriptors for: some wait in its queue.
    std::vector<std::unique_ptr<Sender>> holders;
    for (int i = 0; i < 40; ++i)
        holders.push_back(std::make_unique<Sender>(port));
    std::this_thread::sleep_for(200ms); // let the child meet the limit
    const long ticksBefore = CpuTicks(child);
    std::this_thread::sleep_for(1s);
    const long ticksSpent = CpuTicks(child) - ticksBefore;
    EXPECT_LT(ticksSpent, ::sysconf(_SC_CLK_TCK) / 2) << "the listener spins";

    // Lines finished now come in as descriptors come free.
    for (auto& holder : holders)
        if (holder->Connected())
            holder->Send("line\r\n");
    std::size_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (ended < holders.size() && std::chrono::steady_clock::now() < deadline) {
        const char ask = 'd';
        ASSERT_EQ(::write(toChild[1], &ask, 1), 1);
        char done = 0;
        ASSERT_EQ(::read(toParent[0], &done, 1), 1);
        ended = static_cast<std::size_t>(std::count_if(
            holders.begin(), holders.end(), [](const auto& h) { return h->HasEnded(); }));
        std::this_thread::sleep_for(10ms);
    }
    std::size_t normal = 0;
    for (auto& holder : holders)
        normal += holder->HowItEnds() == Sender::End::Normal;
    EXPECT_EQ(normal, holders.size());
    ::close(toChild[1]);
    ::close(toParent[0]);
}

// --- Failures of the system's calls -----------------------------------------------------------

// Whatever error accept4 gives for one connection (its pending network errors, a firewall's
// refusal), the listener takes the next connection as usual: it never stops watching its socket.
TEST(TcpServerFaults, NoAcceptErrorMakesItDeaf)
{
    const int errors[] = {ENETDOWN,   EPROTO,      ENOPROTOOPT, EHOSTDOWN,    ENONET, EHOSTUNREACH,
                          EOPNOTSUPP, ENETUNREACH, EPERM,       ECONNABORTED, EINTR,  EMFILE,
                          ENFILE,     ENOBUFS,     ENOMEM,      EINVAL};
    auto next = std::make_shared<std::atomic<int>>(0);
    Harness harness;
    IoFaults faults;
    faults.accept = [next] { return next->exchange(0); };
    harness.server.SetIoFaults(faults);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    std::vector<std::string> expected;
    for (const int error : errors) {
        SCOPED_TRACE(std::strerror(error));
        next->store(error);
        expected.push_back(std::string("after ") + std::strerror(error));
        Sender sender(port);
        ASSERT_TRUE(sender.Send(expected.back() + "\r\n"));
        EXPECT_EQ(sender.HowItEnds(), Sender::End::Normal);
        EXPECT_EQ(next->load(), 0) << "accept4 was not called";
        EXPECT_EQ(harness.server.ListeningPort(), port);
    }
    EXPECT_EQ(harness.Texts(), expected);
}

bool ListenerThreadRuns()
{
    bool found = false;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            std::ifstream comm("/proc/self/task/"s + entry->d_name + "/comm");
            std::string name;
            found = found || (std::getline(comm, name) && name == "tovrelin-net");
        }
        ::closedir(dir);
    }
    return found;
}

// A wait that fails ends the I/O thread, which leaves its owner no descriptor that the owner
// still writes to or shuts down (numbers the process reuses at once); the next start serves again.
TEST(TcpServerFaults, AFailedWaitLeavesNoDescriptorBehindAndTheNextStartServes)
{
    auto fail = std::make_shared<std::atomic<bool>>(false);
    Harness harness;
    IoFaults faults;
    faults.wait = [fail] { return fail->exchange(false) ? EBADF : 0; };
    harness.server.SetIoFaults(faults);
    uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender before(port);
    ASSERT_TRUE(before.Send("before\r\n"));
    ASSERT_EQ(before.HowItEnds(), Sender::End::Normal);

    fail->store(true);
    harness.server.SetSilenceTimeouts(TcpServer::DefaultSilenceTimeout); // a turn of the loop
    ASSERT_TRUE(Eventually([] { return !ListenerThreadRuns(); }));
    EXPECT_EQ(harness.server.ListeningPort(), 0);

    // The numbers the thread gave back, taken again by pipes that must stay untouched.
    std::vector<std::array<int, 2>> pipes(16);
    for (auto& ends : pipes)
        ASSERT_EQ(::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC), 0);
    harness.server.SetSilenceTimeouts(TcpServer::DefaultSilenceTimeout);
    harness.server.SetActive(false);
    for (const auto& ends : pipes) {
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), -1) << "the owner wrote to a descriptor it gave up";
        EXPECT_EQ(::write(ends[1], "x", 1), 1) << "the owner shut a descriptor it gave up";
        ::close(ends[0]);
        ::close(ends[1]);
    }

    port = harness.Start();
    ASSERT_NE(port, 0);
    Sender after(port);
    ASSERT_TRUE(after.Send("after\r\n"));
    EXPECT_EQ(after.HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(harness.Texts(), (std::vector<std::string>{"before", "after"}));
}

// The kernel's counters of this network namespace (/proc/net/netstat), by name.
std::map<std::string, long long> NetStat()
{
    std::map<std::string, long long> counters;
    std::ifstream in("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(in, names) && std::getline(in, values)) {
        std::istringstream n(names);
        std::istringstream v(values);
        std::string prefix;
        std::string name;
        long long value = 0;
        n >> prefix;
        v >> prefix;
        prefix.pop_back(); // the ':'
        while (n >> name && v >> value)
            counters[prefix + name] = value;
    }
    return counters;
}

// A burst of senders that start together is taken in whole, and no connection request waits
// for the kernel to send it again: the listening queue never overflows, nothing is dropped and
// no SYN is sent twice (the counters of the test's own network namespace).
TEST(TcpServerBurst, TwoHundredSendersAtOnceNeverWaitOnTheKernel)
{
    constexpr int SenderCount = 200;
    constexpr int LinesEach = 10;
    Harness harness;
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const auto before = NetStat();
    ASSERT_TRUE(before.count("TcpExtListenOverflows") && before.count("TcpExtTCPSynRetrans"));

    std::atomic<int> ready{0};
    std::atomic<int> normal{0};
    {
        std::vector<std::thread> senders;
        for (int s = 0; s < SenderCount; ++s)
            senders.emplace_back([&, s] {
                ready.fetch_add(1);
                while (ready.load() < SenderCount)
                    std::this_thread::yield();
                for (int i = 0; i < LinesEach; ++i) {
                    Sender sender(port); // one connect, no retry of our own
                    if (sender.Connected() &&
                        sender.Send("burst " + std::to_string(s) + " " + std::to_string(i) +
                                    "\r\n") &&
                        sender.HowItEnds() == Sender::End::Normal)
                        normal.fetch_add(1);
                }
            });
        for (auto& sender : senders)
            sender.join();
    }
    const auto after = NetStat();
    EXPECT_EQ(normal.load(), SenderCount * LinesEach);
    EXPECT_EQ(harness.Texts().size(), static_cast<std::size_t>(SenderCount * LinesEach));
    for (const char* counter :
         {"TcpExtListenOverflows", "TcpExtListenDrops", "TcpExtTCPSynRetrans"})
        EXPECT_EQ(after.at(counter), before.at(counter)) << counter;
}

// --- Address, port and settings ----------------------------------------------------------------

struct AddressCase
{
    const char* host;
    std::optional<const char*> address;
};

TEST(TcpServerSettings, LocalHostResolution)
{
    const AddressCase cases[] = {
        {"", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"192.0.2.1", "192.0.2.1"},
        {"localhost", "127.0.0.1"},
        {"1.2.3.4.5", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1abc", std::nullopt},
        {"no-such-host.invalid", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.host);
        const std::optional<uint32_t> got = ResolveListenAddress(c.host);
        ASSERT_EQ(got.has_value(), c.address.has_value());
        if (got) {
            char dotted[INET_ADDRSTRLEN] = {};
            in_addr address{*got};
            ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
            EXPECT_STREQ(dotted, *c.address);
        }
    }
}

TEST(TcpServerSettings, LocalPortResolution)
{
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"", 0},
        {"0", 0},
        {"http", 80},
        {"31337", 31337},
        {"$50", 80},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"70000", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ResolveListenPort(text), port);
    }
}

TEST(TcpServerSettings, PortThatIsNoNumberRaisesOnStartAndListensNot)
{
    TcpServer server;
    server.SetLocalPort("abc");
    try {
        server.SetActive(true);
        FAIL() << "no ConversionError";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ListeningPort(), 0);
}

// A start that cannot listen says why, in the words its owner shows: the texts it was given
// and the system's reason ("" where the resolver's own words stand).
TEST(TcpServerSettings, StartsOrStaysDeafAndSaysWhy)
{
    struct StartCase
    {
        const char* host;
        const char* port;
        const char* reason; // nullptr: it listens
    };
    const StartCase cases[] = {
        {"", "0", nullptr},
        {"127.0.0.1", "", nullptr},
        {"localhost", "0", nullptr},
        {"192.0.2.1", "0", "not an address of this machine"},
        {"no-such-host.invalid", "0", ""},
        {"1.2.3.4.5", "0", "not an IPv4 address"},
        {"999.1.1.1", "0", "not an IPv4 address"},
        {"127.0.0.1", "70000", "port outside 0\u201365535"},
        {"127.0.0.1", "-1", "port outside 0\u201365535"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " : " + c.port);
        Harness harness;
        harness.server.SetLocalHost(c.host);
        harness.server.SetLocalPort(c.port);
        const uint16_t port = harness.Start();
        EXPECT_TRUE(harness.server.Active());
        EXPECT_EQ(port != 0, c.reason == nullptr);
        const std::optional<ListenFailure>& error = harness.server.ListenError();
        ASSERT_EQ(error.has_value(), c.reason != nullptr);
        if (error) {
            EXPECT_EQ(error->host, c.host);
            EXPECT_EQ(error->port, c.port);
            if (*c.reason != '\0')
                EXPECT_EQ(error->reason, c.reason);
            else
                EXPECT_FALSE(error->reason.empty());
        }
        if (port != 0) {
            Sender sender(port);
            ASSERT_TRUE(sender.Send("to " + std::string(c.host) + "\r\n"));
            ASSERT_TRUE(sender.ReadToEnd().has_value());
            EXPECT_EQ(harness.Texts(), std::vector<std::string>{"to " + std::string(c.host)});
        }
        harness.server.SetActive(false);
        EXPECT_FALSE(harness.server.ListenError().has_value()) << "a stop forgets the failure";
    }
}

TEST(TcpServerSettings, PortInUseLeavesItDeafAndSaysSo)
{
    Harness first;
    const uint16_t port = first.Start();
    ASSERT_NE(port, 0);
    TcpServer second;
    second.SetLocalHost("127.0.0.1");
    second.SetLocalPort(std::to_string(port));
    second.SetActive(true);
    EXPECT_TRUE(second.Active());
    EXPECT_EQ(second.ListeningPort(), 0);
    ASSERT_TRUE(second.ListenError().has_value());
    EXPECT_EQ(second.ListenError()->reason, std::strerror(EADDRINUSE));
}

TEST(TcpServerSettings, SameTextKeepsListeningAndOtherTextStops)
{
    struct SetCase
    {
        const char* name;
        std::function<void(TcpServer&)> set;
        bool keepsListening;
    };
    const SetCase cases[] = {
        {"same host", [](TcpServer& s) { s.SetLocalHost("127.0.0.1"); }, true},
        {"same port", [](TcpServer& s) { s.SetLocalPort("0"); }, true},
        {"Active again", [](TcpServer& s) { s.SetActive(true); }, true},
        {"other host", [](TcpServer& s) { s.SetLocalHost("127.0.0.1 "); }, false},
        {"other port", [](TcpServer& s) { s.SetLocalPort("00"); }, false},
        {"Active false", [](TcpServer& s) { s.SetActive(false); }, false},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        const uint16_t port = harness.Start();
        ASSERT_NE(port, 0);
        c.set(harness.server);
        EXPECT_EQ(harness.server.Active(), c.keepsListening);
        EXPECT_EQ(harness.server.ListeningPort(), c.keepsListening ? port : 0);
        Sender sender(port);
        EXPECT_EQ(sender.Connected(), c.keepsListening);
        if (!c.keepsListening) {
            EXPECT_EQ(sender.ConnectError(), ECONNREFUSED);
        }
    }
}

TEST(TcpServerSettings, TextsSetWhileStoppedTakeEffectAtTheNextStart)
{
    Harness harness;
    harness.server.SetLocalPort("abc");
    harness.server.SetLocalHost("no-such-host.invalid");
    EXPECT_FALSE(harness.server.Active());
    harness.server.SetLocalHost("");
    harness.server.SetLocalPort("");
    EXPECT_EQ(harness.server.LocalHost(), "");
    EXPECT_EQ(harness.server.LocalPort(), "");
    EXPECT_NE(harness.Start(), 0);
}

TEST(TcpServerSettings, StopRefusesNewConnectionsButReadsAcceptedOnes)
{
    Harness harness(/*autoDrain=*/false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    Sender queued(port);
    ASSERT_TRUE(queued.Send("queued\r\n"));
    ASSERT_TRUE(WaitForPending(harness.server, 1));
    Sender reading(port);
    ASSERT_TRUE(reading.Send("still "));
    ASSERT_TRUE(Eventually([&] { return harness.server.OpenReads() == 1; }));

    harness.server.SetActive(false);
    EXPECT_EQ(harness.server.ListeningPort(), 0);
    Sender refused(port);
    EXPECT_FALSE(refused.Connected());
    EXPECT_EQ(refused.ConnectError(), ECONNREFUSED);

    ASSERT_TRUE(reading.Send("read\r\n"));
    ASSERT_TRUE(WaitForPending(harness.server, 2));
    harness.Drain();
    EXPECT_EQ(harness.Texts(), (std::vector<std::string>{"queued", "still read"}));
    EXPECT_EQ(queued.HowItEnds(), Sender::End::Normal);
    EXPECT_EQ(reading.HowItEnds(), Sender::End::Normal);
}

// --- Shutdown under load -----------------------------------------------------------------------

TEST(ShutdownInAFlood, DestructionEndsEveryConnectionAndReturns)
{
    // Outlives the server.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        long intakes = 0;
    };
    auto state = std::make_shared<State>();
    std::atomic<double> destroySeconds = -1;
    TaskLoop ui; // the stand-in UI thread; after the start only it touches the server
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    const auto drain = [&server, state] {
        if (server)
            server->DrainHandOvers(
                [&](std::string) {
                    {
                        std::lock_guard lock(state->mutex);
                        ++state->intakes;
                    }
                    state->changed.notify_all();
                },
                1);
    };
    server->SetOnWake([&ui, drain] { ui.Post(drain); });
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);

    // Fifty senders deliver one message after another until the listener has gone.
    std::atomic<bool> stop = false;
    std::atomic<long> closed = 0;
    std::atomic<long> unanswered = 0;
    {
        test::SenderThreads senders(50, [&](int) {
            while (!stop) {
                test::Connection connection(port, 500ms);
                if (!connection.Connected())
                    continue; // refused once the listener has gone
                // A send that fails has met the listener's close already.
                if (!connection.Send("message\r\n") || connection.WaitForClose(30s))
                    ++closed;
                else
                    ++unanswered;
            }
        });
        struct StopSenders
        {
            std::atomic<bool>& stop;
            ~StopSenders() { stop = true; }
        } stopSenders{stop};
        ASSERT_TRUE(
            WaitUntil(state->mutex, state->changed, [&] { return state->intakes >= 2000; }));

        // The owner's thread destroys the server in the middle of the flood.
        ui.Post([&] {
            const auto start = std::chrono::steady_clock::now();
            server.reset();
            destroySeconds = test::SecondsSince(start);
        });
        for (int i = 0; i < 30000 && destroySeconds < 0; ++i)
            std::this_thread::sleep_for(1ms);
        std::lock_guard lock(state->mutex);
        std::printf("shutdown in a flood: the destructor returned after %.3f s, after %ld "
                    "intakes\n",
                    destroySeconds.load(), state->intakes);
        ASSERT_GE(destroySeconds, 0) << "the destructor did not return";
    }
    EXPECT_EQ(unanswered, 0) << "senders whose connection never closed";
    EXPECT_GT(closed, 0);
}

// --- How a connection ends ---------------------------------------------------------------------

// The orderly close tells a sender that its line was taken in; a connection whose line was not
// taken in ends with a reset, whatever ended it.
struct EndCase
{
    const char* name;
    const char* bytes;    // what the sender sends
    const char* then;     // "drain", "drain-throws", "destroy"
    Sender::End expected; // what the sender sees
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectionEnds : public ::testing::TestWithParam<EndCase>
{};

TEST_P(ConnectionEnds, NormalCloseOnlyForALineTakenIn)
{
    const EndCase& c = GetParam();
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnWake([] {}); // the test drains by hand
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);

    Sender sender(port);
    ASSERT_TRUE(sender.Send(c.bytes));
    const bool whole = std::string_view(c.bytes).find("\r\n") != std::string_view::npos;
    ASSERT_TRUE(Eventually(
        [&] { return (whole ? server->PendingHandOvers() : server->OpenReads()) == 1; }));
    const std::string then = c.then;
    if (then == "destroy") {
        server.reset();
    } else {
        const bool throws = then == "drain-throws";
        try {
            server->DrainHandOvers([throws](SharedText) {
                if (throws)
                    throw std::logic_error("intake failed");
            });
        } catch (const std::logic_error&) {
            EXPECT_TRUE(throws);
        }
    }
    EXPECT_EQ(sender.HowItEnds(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnds,
    ::testing::Values(EndCase{"TakenIn", "a\r\n", "drain", Sender::End::Normal},
                      EndCase{"IntakeThrows", "a\r\n", "drain-throws", Sender::End::Reset},
                      EndCase{"DestroyedWhileWaitingForTheDrain", "a\r\n", "destroy",
                              Sender::End::Reset},
                      EndCase{"DestroyedWhileReading", "half a li", "destroy", Sender::End::Reset}),
    [](const auto& info) { return std::string(info.param.name); });

// A process killed with connections open leaves no sender believing its line was taken in: the
// system ends every accepted connection with a reset, read or still being read.
TEST(ConnectionEndsOnKill, EveryOpenConnectionIsResetWhenTheProcessIsKilled)
{
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The listener whose UI thread never takes anything in: it reports its port, then a
        // byte for each hand-over queued ('w') and its number of open reads after each 'w' and
        // at each change, all from one thread, so that a digit after a 'w' was counted after
        // that hand-over.
        ::close(toParent[0]);
        const int out = toParent[1];
        auto woken = std::make_shared<std::atomic<int>>(0);
        TcpServer server;
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("");
        server.SetOnWake([woken] { woken->fetch_add(1); });
        server.SetActive(true);
        const uint16_t port = server.ListeningPort();
        (void)!::write(out, &port, sizeof port);
        std::size_t reads = 0;
        for (;;) {
            const int wakes = woken->exchange(0);
            for (int w = wakes; w > 0; --w)
                (void)!::write(out, "w", 1);
            if (wakes > 0 || server.OpenReads() != reads) {
                reads = server.OpenReads();
                const char digit = static_cast<char>('0' + std::min<std::size_t>(reads, 9));
                (void)!::write(out, &digit, 1);
            }
            ::usleep(1000);
        }
    }
    ::close(toParent[1]);
    struct Reap
    {
        pid_t pid;
        ~Reap()
        {
            if (pid <= 0)
                return; // reaped already
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    const auto readByte = [&] {
        pollfd pfd{toParent[0], POLLIN, 0};
        char byte = 0;
        if (::poll(&pfd, 1, static_cast<int>(Patience / 1ms)) <= 0 ||
            ::read(toParent[0], &byte, 1) != 1)
            return '?';
        return byte;
    };
    uint16_t port = 0;
    ASSERT_EQ(::read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ASSERT_NE(port, 0);

    Sender waiting(port); // its line read and waiting for an intake that never comes
    ASSERT_TRUE(waiting.Send("read\r\n"));
    // Its hand-over: every digit from here on counts the next connection alone.
    for (char byte = readByte(); byte != 'w'; byte = readByte())
        ASSERT_NE(byte, '?');
    Sender reading(port); // still sending its line
    ASSERT_TRUE(reading.Send("half a li"));
    for (char byte = readByte(); byte != '1'; byte = readByte())
        ASSERT_EQ(byte, '0') << "no read open for the second connection";

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    reap.pid = -1;
    EXPECT_EQ(waiting.HowItEnds(), Sender::End::Reset);
    EXPECT_EQ(reading.HowItEnds(), Sender::End::Reset);
    ::close(toParent[0]);
}

} // namespace
} // namespace tovrelin
