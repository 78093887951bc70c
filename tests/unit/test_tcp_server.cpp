// The listener over real loopback sockets: framing, hand-over, worker limit, time-out, settings.
#include "core/Errors.h"
#include "net/TcpServer.h"
#include "tests/support/Senders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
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

void ReadOneLine(TcpServer& sender, ClientSocket& client)
{
    sender.HandOver(client.ReceiveLn());
}

// A listener on 127.0.0.1 with an OS-chosen port whose wake handler posts one drain to a
// stand-in UI thread, which records every text taken in.
class Harness
{
public:
    explicit Harness(TcpServer::AcceptHandler handler = ReadOneLine, bool autoDrain = true)
    {
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("0");
        server.SetOnAccept(std::move(handler));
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

    void Drain()
    {
        server.DrainHandOvers([this](std::string text) {
            if (onIntake)
                onIntake(text);
            {
                std::lock_guard lock(m_mutex);
                m_texts.push_back(std::move(text));
            }
            m_changed.notify_all();
        });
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

    bool WaitForWakes(int count)
    {
        return WaitUntil(m_mutex, m_changed, [&] { return m_wakes >= count; });
    }

    // Runs on the stand-in UI thread before a text is recorded.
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

// --- Framing -----------------------------------------------------------------------------------

struct FramingCase
{
    const char* name;
    std::vector<std::string> writes; // each sent on its own
    bool closeWrite;                 // the sender closes its side after the writes
    bool readTwice;                  // the handler reads a second line after the first
    std::vector<std::string> texts;  // what is taken in, in order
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
    Harness harness([readTwice = c.readTwice](TcpServer& sender, ClientSocket& client) {
        std::string first = client.ReceiveLn();
        std::string second = readTwice ? std::string(client.ReceiveLn()) : std::string();
        sender.HandOver(std::move(first));
        if (readTwice)
            sender.HandOver(std::move(second));
    });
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
    // The connection closes only after the intake, so every text is in by now.
    EXPECT_EQ(harness.Texts(), c.texts);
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
    {"WholeLine", {"hello\r\n"}, false, false, {"hello"}},
    {"SplitInsideTheText", {"hel", "lo\r\n"}, false, false, {"hello"}},
    {"CrAndLfInSeparateWrites", {"hello\r", "\n"}, false, false, {"hello"}},
    {"EveryByteOnItsOwn", {"h", "i", "\r", "\n"}, false, false, {"hi"}},
    {"CrLfInsideALaterWrite", {"ab", "c\r\nrest"}, true, true, {"abc", "rest"}},
    {"SecondLineInTheSameWriteIsNotConsumed",
     {"first\r\nsecond\r\n"},
     true,
     true,
     {"first", "second"}},
    {"SecondLineInALaterWriteIsNotConsumed",
     {"first\r", "\nsec", "ond\r\n"},
     true,
     true,
     {"first", "second"}},
    {"SecondLineIsDiscarded", {"first\r\nsecond\r\n"}, false, false, {"first"}},
    {"NoCrLfThenClose", {"no end"}, true, false, {"no end"}},
    {"LfAloneThenCloseKeepsTheLf", {"line\n"}, true, false, {"line\n"}},
    {"OpenedAndClosed", {}, true, false, {""}},
    {"OnlyCrLf", {"\r\n"}, false, false, {""}},
    {"CrWithoutLfStays", {"a\r", "b\r\n"}, false, false, {"a\rb"}},
    {"CrBeforeTheCrLf", {"a\r", "\r\n"}, false, false, {"a\r"}},
    {"NulBetweenCrAndLfEndsNothing", {"a\r\0\n"s}, true, false, {"a\r\n"}},
    {"HighBytesPassAndNulsGo", {"\xC0\xFF\x80 x\0y\0\r\n"s}, false, false, {"\xC0\xFF\x80 xy"}},
    {"OnlyNuls", {"\0\0"s, "\0\r\n"s}, false, false, {""}},
    {"LongLineInLargeWrites", LongLineWrites(), false, false, {Joined(LongLineWrites())}},
};

INSTANTIATE_TEST_SUITE_P(Lines, Framing, ::testing::ValuesIn(FramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpServerLine, HundredMegabytesAreTakenWhole)
{
    std::string line(100u << 20, 'x');
    for (std::size_t at = 0; at < line.size(); at += 4093)
        line[at] = static_cast<char>('a' + at % 26);
    Harness harness([](TcpServer& sender, ClientSocket& client) {
        std::string text = client.ReceiveLn();
        std::string next = client.ReceiveLn();
        sender.HandOver(std::move(text));
        sender.HandOver(std::move(next));
    });
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    ASSERT_TRUE(sender.Send(line + "\r\nnext"));
    sender.CloseWrite();
    ASSERT_TRUE(sender.ReadToEnd().has_value());
    const std::vector<std::string> texts = harness.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0] == line) << "a line of " << texts[0].size() << " bytes came in";
    EXPECT_EQ(texts[1], "next");
}

// --- Hand-over ---------------------------------------------------------------------------------

TEST(TcpServerHandOver, WorkerWaitsForItsIntakeBeforeTheConnectionCloses)
{
    std::atomic<bool> handOverReturned = false;
    Harness harness([&](TcpServer& sender, ClientSocket& client) {
        EXPECT_TRUE(sender.HandOver(client.ReceiveLn()));
        handOverReturned = true;
    });
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    bool closedDuringIntake = true;
    bool returnedDuringIntake = true;
    harness.onIntake = [&](const std::string&) {
        closedDuringIntake = sender.HasEnded();
        returnedDuringIntake = handOverReturned;
    };
    ASSERT_TRUE(sender.Send("word\r\n"));
    ASSERT_TRUE(sender.ReadToEnd().has_value());
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{"word"});
    EXPECT_FALSE(closedDuringIntake);
    EXPECT_FALSE(returnedDuringIntake);
}

// Hand-overs made straight from threads of the test, drained on the test thread.
class DirectHandOvers
{
public:
    DirectHandOvers()
    {
        server.SetOnWake([this] {
            std::lock_guard lock(mutex);
            ++wakes;
        });
    }
    ~DirectHandOvers()
    {
        server.DrainHandOvers([](std::string) {}); // no thread is left waiting, even on a failure
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Starts a thread that hands text over, and waits until it is queued.
    bool Queue(const std::string& text)
    {
        const std::size_t before = server.PendingHandOvers();
        const std::size_t index = m_threads.size();
        {
            std::lock_guard lock(mutex);
            results.emplace_back();
        }
        m_threads.emplace_back([this, text, index] {
            const bool taken = server.HandOver(text);
            std::lock_guard lock(mutex);
            results[index] = taken;
            changed.notify_all();
        });
        for (int i = 0; i < 30000 && server.PendingHandOvers() == before; ++i)
            std::this_thread::sleep_for(1ms);
        return server.PendingHandOvers() == before + 1;
    }

    bool WaitForResult(std::size_t index)
    {
        return WaitUntil(mutex, changed, [&] { return results[index].has_value(); });
    }

    std::optional<bool> Result(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return results[index];
    }

    int Wakes()
    {
        std::lock_guard lock(mutex);
        return wakes;
    }

    TcpServer server;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::optional<bool>> results;
    int wakes = 0;

private:
    std::vector<std::thread> m_threads;
};

TEST(TcpServerHandOver, IntakesRunOldestFirstOneAtATimeAndReleaseTheirWorkers)
{
    DirectHandOvers direct;
    const std::vector<std::string> sent = {"a", "b", "c", "d"};
    for (const std::string& text : sent)
        ASSERT_TRUE(direct.Queue(text));
    EXPECT_EQ(direct.Wakes(), 1);

    std::vector<std::string> taken;
    int depth = 0;
    int deepest = 0;
    std::function<void(std::string)> intake = [&](std::string text) {
        ++depth;
        deepest = std::max(deepest, depth);
        // No worker is released before its own intake has run.
        for (std::size_t i = taken.size(); i < sent.size(); ++i)
            EXPECT_FALSE(direct.Result(i).has_value()) << "worker " << i;
        taken.push_back(std::move(text));
        direct.server.DrainHandOvers(intake); // a nested drain runs nothing
        --depth;
    };
    direct.server.DrainHandOvers(intake);

    EXPECT_EQ(taken, sent);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(direct.server.PendingHandOvers(), 0u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(direct.WaitForResult(i));
        EXPECT_EQ(direct.Result(i), true);
    }

    ASSERT_TRUE(direct.Queue("e"));
    EXPECT_EQ(direct.Wakes(), 2);
    direct.server.DrainHandOvers(intake);
    ASSERT_TRUE(direct.WaitForResult(sent.size()));
}

TEST(TcpServerHandOver, ThrowingIntakeReleasesItsWorkerAndWakesAgainForTheRest)
{
    DirectHandOvers direct;
    for (const char* text : {"a", "boom", "c"})
        ASSERT_TRUE(direct.Queue(text));
    ASSERT_EQ(direct.Wakes(), 1);

    std::vector<std::string> taken;
    const auto intake = [&](std::string text) {
        taken.push_back(text);
        if (text == "boom")
            throw ConversionError(text);
    };
    EXPECT_THROW(direct.server.DrainHandOvers(intake), ConversionError);
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "boom"}));
    ASSERT_TRUE(direct.WaitForResult(1));
    EXPECT_EQ(direct.Result(1), true);
    EXPECT_EQ(direct.server.PendingHandOvers(), 1u);
    EXPECT_EQ(direct.Wakes(), 2);

    direct.server.DrainHandOvers(intake);
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "boom", "c"}));
    ASSERT_TRUE(direct.WaitForResult(2));
    EXPECT_EQ(direct.Result(2), true);
}

TEST(TcpServerHandOver, LimitedDrainTakesTheOldestAndWakesAgainForTheRest)
{
    DirectHandOvers direct;
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(direct.Queue(text));
    ASSERT_EQ(direct.Wakes(), 1);

    std::vector<std::string> taken;
    const auto intake = [&](std::string text) { taken.push_back(std::move(text)); };
    // Each drain of one takes the oldest and, while more wait, asks for another drain.
    const std::vector<std::pair<std::vector<std::string>, int>> steps = {
        {{"a"}, 2}, {{"a", "b"}, 3}, {{"a", "b", "c"}, 3}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        direct.server.DrainHandOvers(intake, 1);
        EXPECT_EQ(taken, steps[i].first);
        EXPECT_EQ(direct.Wakes(), steps[i].second) << "after drain " << i;
        ASSERT_TRUE(direct.WaitForResult(i));
        EXPECT_EQ(direct.Result(i), true);
        EXPECT_EQ(direct.server.PendingHandOvers(), steps.size() - 1 - i);
    }

    // Once the queue is empty, the next hand-over wakes as before.
    ASSERT_TRUE(direct.Queue("d"));
    EXPECT_EQ(direct.Wakes(), 4);
    direct.server.DrainHandOvers(intake, 1);
    ASSERT_TRUE(direct.WaitForResult(3));
}

TEST(TcpServerHandOver, DestructionAbandonsWaitingHandOversAndEndsReads)
{
    // Outlives the server: a handler may still be finishing when the destructor returns.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        std::vector<std::string> reads;
        std::vector<bool> handOvers;
    };
    auto state = std::make_shared<State>();
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnWake([] {}); // nobody drains
    server->SetOnAccept([state](TcpServer& sender, ClientSocket& client) {
        {
            std::lock_guard lock(state->mutex);
            ++state->entered;
        }
        state->changed.notify_all();
        std::string text = client.ReceiveLn();
        {
            std::lock_guard lock(state->mutex);
            state->reads.push_back(text);
        }
        const bool taken = sender.HandOver(std::move(text));
        std::lock_guard lock(state->mutex);
        state->handOvers.push_back(taken);
        state->changed.notify_all();
    });
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);

    Sender waiting(port); // its worker blocks in HandOver
    ASSERT_TRUE(waiting.Send("queued\r\n"));
    for (int i = 0; i < 30000 && server->PendingHandOvers() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server->PendingHandOvers(), 1u);
    Sender silent(port); // its worker blocks in ReceiveLn, with 30 s to go
    ASSERT_TRUE(silent.Send("half"));
    ASSERT_TRUE(WaitUntil(state->mutex, state->changed, [&] { return state->entered == 2; }));

    server.reset();
    ASSERT_TRUE(
        WaitUntil(state->mutex, state->changed, [&] { return state->handOvers.size() == 2; }));
    EXPECT_EQ(state->handOvers, (std::vector<bool>{false, false}));
    std::multiset<std::string> reads(state->reads.begin(), state->reads.end());
    EXPECT_EQ(reads, (std::multiset<std::string>{"queued", "half"}));
    EXPECT_TRUE(waiting.ReadToEnd().has_value());
    EXPECT_TRUE(silent.ReadToEnd().has_value());
}

// --- Hand-over with the connection -------------------------------------------------------------

void ReadAndEnd(TcpServer& sender, ClientSocket& client)
{
    sender.HandOverAndEnd(client, client.ReceiveLn());
}

// Waits until the server holds count hand-overs; false when it did not within the patience.
bool WaitForPending(TcpServer& server, std::size_t count)
{
    for (int i = 0; i < 30000 && server.PendingHandOvers() != count; ++i)
        std::this_thread::sleep_for(1ms);
    return server.PendingHandOvers() == count;
}

// Sends "line 0", "line 1", ... on count connections, one at a time: the first `waited` are
// each waited for until their intake is pending, so that none waits in the system's short listen
// queue. Empty when a send or a wait failed.
std::vector<std::unique_ptr<Sender>> SendOneAtATime(Harness& harness, uint16_t port, int count,
                                                    int waited)
{
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < count; ++i) {
        senders.push_back(std::make_unique<Sender>(port));
        if (!senders.back()->Send("line " + std::to_string(i) + "\r\n"))
            return {};
        if (i < waited && !WaitForPending(harness.server, static_cast<std::size_t>(i) + 1))
            return {};
    }
    return senders;
}

TEST(TcpServerHandOverAndEnd, ConnectionEndsRightAfterItsIntakeAndTheWorkerGoesOnAtOnce)
{
    std::atomic<bool> handlerReturned = false;
    Harness harness([&](TcpServer& sender, ClientSocket& client) {
        EXPECT_TRUE(sender.HandOverAndEnd(client, client.ReceiveLn()));
        EXPECT_LT(client.Handle(), 0); // no longer the worker's to close
        handlerReturned = true;
    });
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_TRUE(sender.Connected());
    bool returnedBeforeIntake = false;
    bool closedDuringIntake = true;
    harness.onIntake = [&](const std::string&) {
        // A handler that waited for its intake would never return here.
        for (int i = 0; i < 30000 && !handlerReturned; ++i)
            std::this_thread::sleep_for(1ms);
        returnedBeforeIntake = handlerReturned;
        closedDuringIntake = sender.HasEnded();
    };
    ASSERT_TRUE(sender.Send("word\r\n"));
    ASSERT_EQ(sender.ReadToEnd(), std::optional<std::string>(""));
    EXPECT_EQ(harness.Texts(), std::vector<std::string>{"word"});
    EXPECT_TRUE(returnedBeforeIntake);
    EXPECT_FALSE(closedDuringIntake);
}

TEST(TcpServerHandOverAndEnd, ConnectionsWaitingForTheirIntakeStillCountAmongTheTen)
{
    std::atomic<int> entered = 0;
    Harness harness(
        [&](TcpServer& sender, ClientSocket& client) {
            ++entered;
            ReadAndEnd(sender, client);
        },
        false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    const auto senders = SendOneAtATime(harness, port, 11, 10);
    ASSERT_EQ(senders.size(), 11u);
    std::this_thread::sleep_for(50ms); // time enough for the eleventh to be taken by mistake
    EXPECT_EQ(entered, 10);
    for (const auto& sender : senders)
        EXPECT_FALSE(sender->HasEnded());

    // Ten intakes end ten connections, and the eleventh comes in (it may even be taken in by
    // the same drain).
    for (int i = 0; i < 30000 && harness.Texts().size() < 11; ++i) {
        harness.Drain();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(entered, 11);
    EXPECT_EQ(harness.Texts().size(), 11u);
    for (const auto& sender : senders)
        EXPECT_TRUE(sender->ReadToEnd().has_value());
}

TEST(TcpServerHandOverAndEnd, AWorkerThatHandedOverServesTheNextConnection)
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    Harness harness(
        [&](TcpServer& sender, ClientSocket& client) {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            ReadAndEnd(sender, client);
        },
        false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    // Each connection waits for its intake while the next comes, its worker back waiting for
    // work: no thread more is started for the next.
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 5; ++i) {
        senders.push_back(std::make_unique<Sender>(port));
        ASSERT_TRUE(senders.back()->Send("line " + std::to_string(i) + "\r\n"));
        ASSERT_TRUE(WaitForPending(harness.server, static_cast<std::size_t>(i) + 1));
        for (int wait = 0; wait < 30000 && harness.server.IdleWorkers() == 0; ++wait)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(harness.server.IdleWorkers(), 1);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(threads.size(), 1u);
    }
    for (int i = 0; i < 30000 && harness.Texts().size() < 5; ++i) {
        harness.Drain();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(harness.Texts().size(), 5u);
}

TEST(TcpServerHandOverAndEnd, ThrowingIntakeStillEndsItsConnectionAndFreesItsPlace)
{
    Harness harness(ReadAndEnd, false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);
    Sender first(port);
    ASSERT_TRUE(first.Send("boom\r\n"));
    ASSERT_TRUE(WaitForPending(harness.server, 1));
    EXPECT_THROW(
        harness.server.DrainHandOvers([](std::string text) { throw ConversionError(text); }),
        ConversionError);
    EXPECT_TRUE(first.ReadToEnd().has_value());

    // All ten places are free again.
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 10; ++i) {
        senders.push_back(std::make_unique<Sender>(port));
        ASSERT_TRUE(senders.back()->Send("again\r\n"));
    }
    ASSERT_TRUE(WaitForPending(harness.server, 10));
    harness.Drain();
    for (const auto& sender : senders)
        EXPECT_TRUE(sender->ReadToEnd().has_value());
}

TEST(TcpServerHandOverAndEnd, DestructionEndsConnectionsThatWaitForTheirIntake)
{
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnWake([] {}); // nobody drains
    server->SetOnAccept(ReadAndEnd);
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);
    Sender a(port);
    Sender b(port);
    ASSERT_TRUE(a.Send("a\r\n"));
    ASSERT_TRUE(b.Send("b\r\n"));
    ASSERT_TRUE(WaitForPending(*server, 2));
    EXPECT_FALSE(a.HasEnded());

    server.reset();
    EXPECT_TRUE(a.ReadToEnd().has_value());
    EXPECT_TRUE(b.ReadToEnd().has_value());
}

// --- Workers and time-out ----------------------------------------------------------------------

TEST(TcpServerWorkers, TenServeAtOnceAndTheEleventhWhenOneFinishes)
{
    struct Seen
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<uint16_t> peers; // handlers entered, by the sender's port
        std::set<std::thread::id> threads;
        int inside = 0;
        int mostInside = 0;
    } seen;
    Harness harness([&seen](TcpServer& sender, ClientSocket& client) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        ::getpeername(client.Handle(), reinterpret_cast<sockaddr*>(&peer), &size);
        {
            std::lock_guard lock(seen.mutex);
            seen.peers.insert(ntohs(peer.sin_port));
            seen.threads.insert(std::this_thread::get_id());
            seen.mostInside = std::max(seen.mostInside, ++seen.inside);
        }
        seen.changed.notify_all();
        std::string text = client.ReceiveLn();
        {
            std::lock_guard lock(seen.mutex);
            --seen.inside;
        }
        sender.HandOver(std::move(text));
    });
    harness.server.SetReadTimeout(
        10min); // ten senders hold their workers as long as the test needs
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 11; ++i) {
        senders.push_back(std::make_unique<Sender>(port));
        ASSERT_TRUE(senders.back()->Connected());
        ASSERT_TRUE(senders.back()->Send("from " + std::to_string(i)));
    }
    ASSERT_TRUE(WaitUntil(seen.mutex, seen.changed, [&] { return seen.peers.size() >= 10; }));
    Sender* waiting = nullptr;
    Sender* served = nullptr;
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.peers.size(), 10u);
        for (const auto& sender : senders)
            (seen.peers.count(sender->LocalPort()) != 0 ? served : waiting) = sender.get();
    }
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->HasEnded());

    ASSERT_TRUE(served->Send("\r\n"));
    ASSERT_TRUE(harness.WaitForTexts(1));
    ASSERT_TRUE(WaitUntil(seen.mutex, seen.changed, [&] { return seen.peers.size() == 11; }));
    for (const auto& sender : senders) {
        if (sender.get() != served) {
            ASSERT_TRUE(sender->Send("\r\n"));
        }
    }
    ASSERT_TRUE(harness.WaitForTexts(11));
    for (const auto& sender : senders)
        EXPECT_TRUE(sender->ReadToEnd().has_value());

    // Later connections reuse the ten workers.
    for (int i = 0; i < 25; ++i) {
        Sender sender(port);
        ASSERT_TRUE(sender.Send("again\r\n"));
        ASSERT_TRUE(sender.ReadToEnd().has_value());
    }
    ASSERT_TRUE(harness.WaitForTexts(36));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.mostInside, 10);
    EXPECT_LE(seen.threads.size(), 10u);
}

TEST(TcpServerWorkers, ReadTimeoutEndsSilentAndDrippingSenders)
{
    Harness harness;
    harness.server.SetReadTimeout(300ms);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    Sender silent(port);
    ASSERT_TRUE(silent.Send("partial"));
    Sender dripping(port);
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) { // keeps the connection busy well past the time-out
        dripping.Send("x");
        std::this_thread::sleep_for(50ms);
        ended = dripping.HasEnded();
    }
    EXPECT_TRUE(ended);
    ASSERT_TRUE(harness.WaitForTexts(2));
    EXPECT_TRUE(silent.ReadToEnd().has_value());
    std::vector<std::string> texts = harness.Texts();
    ASSERT_EQ(texts.size(), 2u);
    if (texts[0] != "partial")
        std::swap(texts[0], texts[1]);
    EXPECT_EQ(texts[0], "partial");
    EXPECT_FALSE(texts[1].empty());
    EXPECT_EQ(texts[1].find_first_not_of('x'), std::string::npos);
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

TEST(TcpServerSettings, StartsOrSilentlyStaysDeaf)
{
    struct StartCase
    {
        const char* host;
        const char* port;
        bool listens;
    };
    const StartCase cases[] = {
        {"", "0", true},
        {"127.0.0.1", "", true},
        {"localhost", "0", true},
        {"192.0.2.1", "0", false},
        {"no-such-host.invalid", "0", false},
        {"1.2.3.4.5", "0", false},
        {"127.0.0.1", "70000", false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " : " + c.port);
        Harness harness;
        harness.server.SetLocalHost(c.host);
        harness.server.SetLocalPort(c.port);
        const uint16_t port = harness.Start();
        EXPECT_TRUE(harness.server.Active());
        EXPECT_EQ(port != 0, c.listens);
        if (port != 0) {
            Sender sender(port);
            ASSERT_TRUE(sender.Send("to " + std::string(c.host) + "\r\n"));
            ASSERT_TRUE(sender.ReadToEnd().has_value());
            EXPECT_EQ(harness.Texts(), std::vector<std::string>{"to " + std::string(c.host)});
        }
    }
}

TEST(TcpServerSettings, PortInUseLeavesItDeaf)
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

TEST(TcpServerSettings, StopRefusesNewConnectionsButServesAcceptedOnes)
{
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    Harness harness(
        [&](TcpServer& sender, ClientSocket& client) {
            {
                std::lock_guard lock(mutex);
                ++entered;
            }
            changed.notify_all();
            sender.HandOver(client.ReceiveLn());
        },
        /*autoDrain=*/false);
    const uint16_t port = harness.Start();
    ASSERT_NE(port, 0);

    Sender queued(port);
    ASSERT_TRUE(queued.Send("queued\r\n"));
    ASSERT_TRUE(harness.WaitForWakes(1)); // its worker now waits in HandOver
    Sender reading(port);
    ASSERT_TRUE(reading.Send("still "));
    ASSERT_TRUE(WaitUntil(mutex, changed, [&] { return entered == 2; }));

    harness.server.SetActive(false); // returns while both workers are busy
    EXPECT_EQ(harness.server.ListeningPort(), 0);
    Sender refused(port);
    EXPECT_FALSE(refused.Connected());
    EXPECT_EQ(refused.ConnectError(), ECONNREFUSED);

    ASSERT_TRUE(reading.Send("read\r\n"));
    for (int i = 0; i < 30000 && harness.server.PendingHandOvers() < 2; ++i)
        std::this_thread::sleep_for(1ms);
    harness.Drain();
    EXPECT_EQ(harness.Texts(), (std::vector<std::string>{"queued", "still read"}));
    EXPECT_TRUE(queued.ReadToEnd().has_value());
    EXPECT_TRUE(reading.ReadToEnd().has_value());
}

// --- Shutdown under load -----------------------------------------------------------------------

// Workers that wait for their intake (HandOver) or leave their connection to the drain
// (HandOverAndEnd).
class ShutdownInAFlood : public ::testing::TestWithParam<bool>
{};

TEST_P(ShutdownInAFlood, DestructionReleasesEveryWorkerAndSender)
{
    const bool endOnDrain = GetParam();
    // Outlives the server: handlers may still be finishing when the destructor returns.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        long intakes = 0;
        long taken = 0;     // hand-overs that returned true
        long abandoned = 0; // hand-overs that returned false
    };
    auto state = std::make_shared<State>();
    std::atomic<double> destroySeconds = -1;
    TaskLoop ui; // the stand-in UI thread; after the start only it touches the server
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnAccept([state, endOnDrain](TcpServer& sender, ClientSocket& client) {
        const bool taken = endOnDrain ? sender.HandOverAndEnd(client, client.ReceiveLn())
                                      : sender.HandOver(client.ReceiveLn());
        {
            std::lock_guard lock(state->mutex);
            ++(taken ? state->taken : state->abandoned);
        }
        state->changed.notify_all();
    });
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
        EXPECT_LT(destroySeconds, 10.0);
    }
    EXPECT_EQ(unanswered, 0) << "senders whose connection never closed";
    EXPECT_GT(closed, 0);

    // Every worker left its hand-over: each intake released one, the rest were abandoned.
    // Connections left to the drain were queued, taken in or ended by the destructor.
    EXPECT_TRUE(WaitUntil(state->mutex, state->changed, [&] {
        return endOnDrain ? state->taken >= state->intakes : state->taken == state->intakes;
    }));
}

INSTANTIATE_TEST_SUITE_P(Workers, ShutdownInAFlood, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LeaveTheConnectionToTheDrain"
                                               : "WaitForTheIntake";
                         });

// --- How a connection ends ---------------------------------------------------------------------

// The orderly close tells a sender that its line was taken in; a connection whose line was not
// taken in ends with a reset, whatever ended it.
struct EndCase
{
    const char* name;
    bool endOnDrain;      // the handler leaves the connection to the drain (HandOverAndEnd)
    bool handlerThrows;   // the handler throws after its hand-over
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
    struct Entered
    {
        std::mutex mutex;
        std::condition_variable changed;
        int handlers = 0;
    };
    auto entered = std::make_shared<Entered>();
    auto server = std::make_unique<TcpServer>();
    server->SetLocalHost("127.0.0.1");
    server->SetLocalPort("");
    server->SetOnWake([] {}); // the test drains by hand
    server->SetOnAccept([c, entered](TcpServer& sender, ClientSocket& client) {
        {
            std::lock_guard lock(entered->mutex);
            ++entered->handlers;
        }
        entered->changed.notify_all();
        SharedText text = client.ReceiveLn();
        if (c.endOnDrain)
            sender.HandOverAndEnd(client, std::move(text));
        else
            sender.HandOver(std::move(text));
        if (c.handlerThrows)
            throw std::runtime_error("handler failed");
    });
    server->SetActive(true);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);

    Sender sender(port);
    ASSERT_TRUE(sender.Send(c.bytes));
    ASSERT_TRUE(
        WaitUntil(entered->mutex, entered->changed, [&] { return entered->handlers == 1; }));
    const std::string then = c.then;
    if (then == "destroy") {
        if (std::string_view(c.bytes).find("\r\n") != std::string_view::npos) {
            ASSERT_TRUE(WaitForPending(*server, 1));
        }
        server.reset();
    } else {
        ASSERT_TRUE(WaitForPending(*server, 1));
        const bool throws = then == "drain-throws";
        try {
            server->DrainHandOvers([throws](SharedText) {
                if (throws)
                    throw std::runtime_error("intake failed");
            });
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(throws);
        }
    }
    EXPECT_EQ(sender.HowItEnds(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnds,
    ::testing::Values(
        EndCase{"TakenInByTheDrain", true, false, "a\r\n", "drain", Sender::End::Normal},
        EndCase{"TakenInWhileTheWorkerWaits", false, false, "a\r\n", "drain", Sender::End::Normal},
        EndCase{"IntakeThrowsOnTheDrain", true, false, "a\r\n", "drain-throws", Sender::End::Reset},
        EndCase{"HandlerThrowsAfterItsIntake", false, true, "a\r\n", "drain", Sender::End::Reset},
        EndCase{"DestroyedWhileWaitingForTheDrain", true, false, "a\r\n", "destroy",
                Sender::End::Reset},
        EndCase{"DestroyedWhileTheWorkerWaits", false, false, "a\r\n", "destroy",
                Sender::End::Reset},
        EndCase{"DestroyedWhileReading", true, false, "half a li", "destroy", Sender::End::Reset}),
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
        // byte for each handler entered ('h') and each hand-over queued ('w').
        ::close(toParent[0]);
        const int out = toParent[1];
        TcpServer server;
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("");
        server.SetOnWake([out] { (void)!::write(out, "w", 1); });
        server.SetOnAccept([out](TcpServer& sender, ClientSocket& client) {
            (void)!::write(out, "h", 1);
            sender.HandOverAndEnd(client, client.ReceiveLn());
        });
        server.SetActive(true);
        const uint16_t port = server.ListeningPort();
        (void)!::write(out, &port, sizeof port);
        for (;;)
            ::pause();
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
    std::string seen;
    while (seen.size() < 2 && seen.find('?') == std::string::npos)
        seen += readByte();
    ASSERT_EQ(seen.find('?'), std::string::npos);
    Sender reading(port); // still sending its line
    ASSERT_TRUE(reading.Send("half a li"));
    ASSERT_EQ(readByte(), 'h');

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    reap.pid = -1;
    EXPECT_EQ(waiting.HowItEnds(), Sender::End::Reset);
    EXPECT_EQ(reading.HowItEnds(), Sender::End::Reset);
    ::close(toParent[0]);
}

} // namespace
} // namespace tovrelin
