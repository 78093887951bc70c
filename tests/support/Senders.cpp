// Senders for the listener's tests, and the process figures those tests print and check.
#include "tests/support/Senders.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tovrelin::test {

namespace {

using Clock = std::chrono::steady_clock;

// How long one connection attempt may wait for the listener's queue before it is tried anew.
// A full listening queue drops the connection request, and the system would send it again only
// after a second or more, doubling each time: a busy sender tries anew sooner.
constexpr auto AttemptPatience = 250ms;

// Waits for events on one descriptor and returns what poll gave: positive when ready, 0 at the
// deadline, negative on an error other than a signal. A signal restarts the wait with only the
// time that is left, since the deadline is absolute.
int PollFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so that 0.4 ms left becomes a 1 ms wait and not a busy loop of zero waits.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{fd, events, 0};
        // Past the deadline the count is negative, which poll would take as "wait for ever"; 0
        // makes it look once and return.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// One attempt: a connected blocking socket, or -1.
int TryConnect(uint16_t port)
{
    // Non-blocking for the attempt alone, so that PollFor can bound it. Blocking mode is restored
    // before the socket is handed out, because Send takes EAGAIN for a failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!connected && errno == EINPROGRESS &&
        PollFor(fd, POLLOUT, Clock::now() + AttemptPatience) > 0) {
        // A refused attempt also makes the socket ready, so readiness alone does not prove a
        // connection; the pending error tells the two apart.
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // Each failed attempt gives its descriptor back, or a long run of retries would use them up
    // and raise the OpenSockets figure.
    if (!connected) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

// Makes at least one attempt, even with no patience. The deadline is checked between attempts
// only, so the last one may overrun it by up to AttemptPatience.
Connection::Connection(uint16_t port, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        m_fd = TryConnect(port);
        if (m_fd >= 0 || Clock::now() >= deadline)
            return;
        // Counted only when another attempt follows: three failures and then a success give 3, a
        // single failure at the deadline gives 0.
        ++m_retries;
        std::this_thread::sleep_for(1ms);
    }
}

Connection::~Connection()
{
    Close();
}

bool Connection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the whole test process. The call may take only part of the bytes, hence the
        // loop.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void Connection::CloseWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool Connection::WaitForClose(std::chrono::milliseconds patience)
{
    return HowItEnds(patience) != End::None;
}

// Reads and drops whatever arrives until the connection ends. Received data does not restart the
// patience, as one deadline serves the whole loop.
Connection::End Connection::HowItEnds(std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    char buffer[4096];
    while (PollFor(m_fd, POLLIN, deadline) > 0) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return End::Normal;
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            return errno == ECONNRESET ? End::Reset : End::Normal;
    }
    return End::None;
}

void Connection::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the connection closed, so that the destructor does not close the same number again
    // after another thread may have been given it.
    m_fd = -1;
}

bool Deliver(uint16_t port, std::string_view bytes, bool closeWrite, std::atomic<int>* retries,
             std::chrono::milliseconds connectPatience)
{
    Connection connection(port, connectPatience);
    // Added before the connection is checked, so the retries of a failed connect count too. The
    // counter is atomic because several sender threads may share it.
    if (retries != nullptr)
        *retries += connection.Retries();
    if (!connection.Connected() || !connection.Send(bytes))
        return false;
    if (closeWrite)
        connection.CloseWrite();
    return connection.WaitForClose();
}

SenderThreads::SenderThreads(int count, const std::function<void(int index)>& body)
{
    m_threads.reserve(static_cast<std::size_t>(count));
    // Each thread holds its own copy of body, so the caller's function object may go once the
    // constructor returns; whatever body refers to must outlive the threads.
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, body, i] {
            body(i);
            ++m_finished;
        });
}

// Blocks until every body has returned, so a body that waits for something must be released before
// this object is destroyed.
SenderThreads::~SenderThreads()
{
    for (std::thread& thread : m_threads)
        thread.join();
}

int OpenSockets()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            // readlink writes no terminator; the zeroed array and the byte held back supply it. A
            // socket's link reads like "socket:[12345]", so a cut-off tail would not matter.
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string_view(target).starts_with("socket:"))
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // For "VmRSS:   1234 kB" the label's six characters are dropped, and the extraction
            // skips the blanks and stops at the unit, giving 1234.
            std::istringstream fields(line.substr(6));
            long kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

long EnvironmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number above zero: "20" gives 20, while "20x", "0" and "-3" give
    // the fallback.
    return *end == '\0' && value > 0 ? value : fallback;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tovrelin::test
