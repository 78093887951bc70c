// Senders for the listener's tests, and the process figures those tests print and check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace tovrelin::test {

using namespace std::chrono_literals;

// A connection to the listener on 127.0.0.1, made by a sender that tries again when the
// connection is refused or not taken within a moment, as the listening queue may be full.
class Connection
{
public:
    // Connects within patience; Connected() tells whether it did.
    explicit Connection(uint16_t port, std::chrono::milliseconds patience = 60s);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Connection attempts after the first (refused, or not taken within a moment).
    int Retries() const { return m_retries; }

    // Sends every byte; false when the connection failed first.
    bool Send(std::string_view bytes);
    // Closes the sending side: the listener sees the sender's close.
    void CloseWrite();
    // Waits for the listener's close (an end or a reset); false when none came within patience.
    bool WaitForClose(std::chrono::milliseconds patience = 60s);
    enum class End
    {
        Normal, // the orderly close: the listener took the line in
        Reset,  // the abortive close: it did not
        None,   // nothing within the patience
    };
    // Waits for the listener's close and tells which it was.
    End HowItEnds(std::chrono::milliseconds patience = 60s);
    // Closes the connection now.
    void Close();

private:
    int m_fd = -1;
    int m_retries = 0;
};

// Sends bytes on a connection of their own and waits for the listener's close, as a
// well-behaved sender does; closeWrite also closes the sending side after the bytes. True when
// the close came. Adds the connection's retries to *retries when given.
bool Deliver(uint16_t port, std::string_view bytes, bool closeWrite = false,
             std::atomic<int>* retries = nullptr, std::chrono::milliseconds connectPatience = 60s);

// Runs body(i) for i in [0, count) on count threads of their own; the destructor joins them.
class SenderThreads
{
public:
    SenderThreads(int count, const std::function<void(int index)>& body);
    ~SenderThreads();
    SenderThreads(const SenderThreads&) = delete;
    SenderThreads& operator=(const SenderThreads&) = delete;

    // Whether every body has returned.
    bool Done() const { return m_finished.load() == static_cast<int>(m_threads.size()); }

private:
    std::atomic<int> m_finished{0};
    std::vector<std::thread> m_threads;
};

// How many sockets this process holds open (its descriptors that name a socket).
int OpenSockets();

// This process's resident memory (VmRSS) in KiB.
long ResidentKiB();

// An environment variable read as a positive number, or fallback when unset or not a number.
long EnvironmentNumber(const char* name, long fallback);

// Seconds since start, for the figures a test prints.
double SecondsSince(std::chrono::steady_clock::time_point start);

} // namespace tovrelin::test
