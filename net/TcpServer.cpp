#include "net/TcpServer.h"

#include "core/Convert.h"
#include "core/UniqueFd.h"
#include "net/AvailableMemory.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovrelin {

namespace {

using Clock = std::chrono::steady_clock;

// The most bytes taken off one connection at a time, so that every connection gets its turn.
constexpr std::size_t ReadChunk = 64 * 1024;
// Accepts taken from the listening socket before the other connections get their turn.
constexpr int AcceptsPerTurn = 64;
// How long the listening socket is left alone when the process has run out of descriptors or
// memory: the connections wait in its queue meanwhile, and nothing spins.
constexpr std::chrono::milliseconds AcceptPause{100};
// The longest silence time-out taken, so that a time plus a time-out cannot overflow the clock.
constexpr std::chrono::milliseconds LongestTimeout{std::chrono::hours(24 * 365)};
// How long a measure of the machine's free memory is trusted while lines grow in the heap; a
// line held in a mapping of its own measures again at each growth.
constexpr std::chrono::milliseconds MeasureFor{100};

bool HasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// From its accept on, a connection's close is a reset: whatever closes it (a close of ours, or
// the system's when the process ends or is killed) says "not taken in", unless EndNormally has
// come first.
void ResetOnClose(int fd)
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

// The normal close, for a connection whose line was taken in: an orderly shutdown both ways,
// then the close.
void EndNormally(int fd)
{
    const linger orderly{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &orderly, sizeof orderly);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The abortive close: the sender sees a reset. Never shut down first, since that sends a FIN.
void EndWithReset(int fd)
{
    ResetOnClose(fd);
    ::close(fd);
}

void Signal(int eventFd)
{
    const uint64_t one = 1;
    (void)!::write(eventFd, &one, sizeof one);
}

} // namespace

void RaiseDescriptorLimit()
{
    static std::once_flag raised;
    std::call_once(raised, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

std::optional<uint32_t> ResolveListenAddress(const std::string& host)
{
    if (host.empty())
        return htonl(INADDR_ANY);
    if (HasNul(host))
        return std::nullopt;
    if (host[0] >= '0' && host[0] <= '9') {
        in_addr address{};
        if (::inet_aton(host.c_str(), &address) == 0)
            return std::nullopt;
        return address.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0)
        return std::nullopt;
    std::optional<uint32_t> result;
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            sockaddr_in address{};
            std::memcpy(&address, entry->ai_addr, sizeof address);
            result = address.sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(answer);
    return result;
}

std::optional<uint16_t> ResolveListenPort(const std::string& port)
{
    if (port.empty())
        return uint16_t{0};
    if (!HasNul(port)) {
        std::vector<char> buffer(1024);
        for (int attempt = 0; attempt < 8; ++attempt) {
            servent entry{};
            servent* found = nullptr;
            const int rc = ::getservbyname_r(port.c_str(), nullptr, &entry, buffer.data(),
                                             buffer.size(), &found);
            if (rc == ERANGE) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (rc == 0 && found != nullptr)
                return ntohs(static_cast<uint16_t>(found->s_port));
            break;
        }
    }
    const int32_t number = StrToInt(port);
    if (number < 0 || number > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(number);
}

// Everything the I/O thread shares with the owner. The thread holds it by shared_ptr.
struct TcpServer::Shared
{
    // What an epoll event points at.
    enum class Kind
    {
        Wake,
        Listen,
        Read,
    };
    struct Watched
    {
        Kind kind;
    };

    struct Listener : Watched
    {
        Listener(int socket, uint16_t bound) : Watched{Kind::Listen}, fd(socket), port(bound) {}
        int fd;
        uint16_t port;
        bool stopped = false; // under the mutex; the I/O thread then closes the socket
        // The I/O thread's own:
        bool watched = false;
        bool broken = false; // no longer accepts; left alone until it is stopped
    };

    // A connection whose line is being read; the I/O thread's alone.
    struct Reading : Watched
    {
        explicit Reading(int socket, Clock::time_point now)
            : Watched{Kind::Read}, fd(socket), lastByte(now)
        {}
        int fd;
        TextBuffer text;
        Clock::time_point lastByte;
        std::size_t counted = 0; // bytes of the budget this line holds
        bool anyByte = false;
        bool pendingCr = false; // the last byte was a CR: a LF next ends the line
        bool endsInLf = false;  // the last byte was a LF: the shorter silence applies
        bool watched = false;   // in the epoll set
        std::list<Reading>::iterator self;
    };

    // A finished line waiting for its intake, with its connection.
    struct Line
    {
        SharedText text;
        int fd;
        std::size_t bytes; // of the budget
    };

    std::mutex mutex;
    WakeHandler onWake;
    std::deque<Line> handOvers;
    bool draining = false;
    bool destroyed = false;
    std::shared_ptr<Listener> current;              // the started one, if it listens
    std::vector<std::shared_ptr<Listener>> sockets; // every listening socket not yet closed
    std::thread io;
    int epollFd = -1;
    int wakeFd = -1;

    std::atomic<std::size_t> inFlight{0};
    std::atomic<std::size_t> openReads{0};
    std::atomic<std::size_t> fixedBudget{0};
    std::atomic<long long> silenceMs{DefaultSilenceTimeout.count()};
    std::atomic<long long> lfSilenceMs{DefaultLfSilenceTimeout.count()};

    // Queues a finished line and, when the queue was idle, calls the wake handler (unlocked).
    // Call locked; returns locked.
    void QueueLocked(Line line, std::unique_lock<std::mutex>& lock)
    {
        const bool wasIdle = handOvers.empty() && !draining;
        handOvers.push_back(std::move(line));
        if (!wasIdle || !onWake)
            return;
        const WakeHandler wake = onWake;
        lock.unlock();
        CallWake(wake);
        lock.lock();
    }

    static void CallWake(const WakeHandler& wake)
    {
        try {
            wake();
        } catch (...) {
            // a wake handler must not throw; the hand-over goes on regardless
        }
    }

    // Refuses new connections from now on; the I/O thread closes the socket.
    void StopListenerLocked()
    {
        if (!current)
            return;
        current->stopped = true;
        ::shutdown(current->fd, SHUT_RDWR); // the system refuses connections at once
        current.reset();
        Signal(wakeFd);
    }

    // Starts the I/O thread unless it runs; false when the system gives none. Call locked.
    bool StartIoLocked(const std::shared_ptr<Shared>& self)
    {
        if (io.joinable())
            return true;
        UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
        UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (epoll.Get() < 0 || wake.Get() < 0)
            return false;
        static Watched wakeMark{Kind::Wake};
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &wakeMark;
        if (::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, wake.Get(), &event) != 0)
            return false;
        epollFd = epoll.Get();
        wakeFd = wake.Get();
        try {
            io = std::thread([self] { IoLoop(*self); });
        } catch (const std::system_error&) {
            epollFd = wakeFd = -1;
            return false;
        }
        epoll.Release();
        wake.Release();
        return true;
    }

    static void IoLoop(Shared& s);
    class IoThread;
};

// The I/O thread's work: accepting, reading, the silence time-outs and the memory budget.
class TcpServer::Shared::IoThread
{
public:
    explicit IoThread(Shared& shared) : s(shared) {}

    void Run()
    {
        ::pthread_setname_np(::pthread_self(), "tovrelin-net");
        std::vector<epoll_event> events(256);
        std::vector<char> chunk(ReadChunk);
        m_chunk = chunk.data();
        // The owner's changes (a new or a stopped listener, the destruction) come with a wake.
        while (!m_woken || Reconcile()) {
            m_woken = false;
            const int ready =
                ::epoll_wait(s.epollFd, events.data(), static_cast<int>(events.size()), WaitMs());
            if (ready < 0 && errno != EINTR)
                break;
            for (int i = 0; i < ready; ++i) {
                auto* watched =
                    static_cast<Shared::Watched*>(events[static_cast<std::size_t>(i)].data.ptr);
                if (watched->kind == Shared::Kind::Listen)
                    Accept(*static_cast<Shared::Listener*>(watched));
                else if (watched->kind == Shared::Kind::Read)
                    (void)Read(*static_cast<Shared::Reading*>(watched));
                else
                    DrainWake();
            }
            Expire();
        }
        // The destruction: no line still being read was taken in.
        for (auto* list : {&m_silent, &m_endsInLf})
            while (!list->empty())
                Reset(list->front());
        std::lock_guard lock(s.mutex);
        for (const auto& listener : s.sockets)
            ::close(listener->fd);
        s.sockets.clear();
        ::close(s.epollFd);
        ::close(s.wakeFd);
    }

private:
    using Reading = Shared::Reading;

    // Takes up new listening sockets and closes stopped ones; false once the destruction began.
    bool Reconcile()
    {
        std::lock_guard lock(s.mutex);
        if (s.destroyed)
            return false;
        for (auto it = s.sockets.begin(); it != s.sockets.end();) {
            Shared::Listener& listener = **it;
            if (listener.stopped) {
                ::close(listener.fd); // leaves the epoll set with it
                if (m_paused == &listener)
                    m_paused = nullptr;
                it = s.sockets.erase(it);
                continue;
            }
            if (!listener.watched) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = &listener;
                listener.watched = ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, listener.fd, &event) == 0;
                listener.broken = !listener.watched;
            }
            ++it;
        }
        return true;
    }

    void DrainWake()
    {
        m_woken = true;
        uint64_t count = 0;
        (void)!::read(s.wakeFd, &count, sizeof count);
    }

    void Accept(Shared::Listener& listener)
    {
        for (int i = 0; i < AcceptsPerTurn; ++i) {
            const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors or memory: the queue waits until some are given back.
                    Watch(listener, 0);
                    m_paused = &listener;
                    m_pausedUntil = Clock::now() + AcceptPause;
                    return;
                }
                // The socket no longer listens (it is being stopped): leave it alone.
                Watch(listener, 0);
                listener.broken = true;
                return;
            }
            ResetOnClose(fd); // until its line has been taken in
            try {
                Reading& reading = m_silent.emplace_back(fd, Clock::now());
                reading.self = std::prev(m_silent.end());
            } catch (const std::bad_alloc&) {
                EndWithReset(fd);
                continue;
            }
            Reading& reading = m_silent.back();
            s.openReads.fetch_add(1);
            // A sender's line has often come with its connection: then it needs no watching.
            if (!Read(reading))
                continue;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.ptr = &reading;
            reading.watched = ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
            if (!reading.watched)
                Reset(reading);
        }
    }

    void Watch(Shared::Listener& listener, uint32_t events)
    {
        epoll_event event{};
        event.events = events;
        event.data.ptr = &listener;
        ::epoll_ctl(s.epollFd, EPOLL_CTL_MOD, listener.fd, &event);
    }

    // Reads what has come; false once the connection is no longer being read.
    bool Read(Reading& reading)
    {
        const ssize_t got = ::recv(reading.fd, m_chunk, ReadChunk, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            HandOver(reading); // broken: what arrived is the line
            return false;
        }
        if (got == 0) {
            HandOver(reading); // the sender's close
            return false;
        }
        const auto seen = static_cast<std::size_t>(got);
        const char* const bytes = m_chunk;
        reading.anyByte = true;
        reading.lastByte = Clock::now();
        std::size_t keep = seen;
        bool lineEnded = false;
        bool dropCr = false;
        if (reading.pendingCr && bytes[0] == '\n') {
            keep = 0;
            lineEnded = true;
            dropCr = true; // the CR that ended the previous chunk
        } else if (const std::size_t crlf = std::string_view(bytes, seen).find("\r\n");
                   crlf != std::string_view::npos) {
            keep = crlf;
            lineEnded = true;
        }
        if (!Append(reading, bytes, keep)) {
            Reset(reading); // past the budget: its memory goes back now
            return false;
        }
        if (dropCr)
            reading.text.Truncate(reading.text.Size() - 1);
        if (lineEnded) {
            HandOver(reading);
            return false;
        }
        auto& from = reading.endsInLf ? m_endsInLf : m_silent;
        reading.pendingCr = bytes[seen - 1] == '\r';
        reading.endsInLf = bytes[seen - 1] == '\n';
        // Each list stays in the order of the last byte, so its first one times out first.
        auto& to = reading.endsInLf ? m_endsInLf : m_silent;
        to.splice(to.end(), from, reading.self);
        return true;
    }

    // Appends the bytes less their NULs; false when the line would pass the memory budget or
    // cannot be held.
    bool Append(Reading& reading, const char* bytes, std::size_t count)
    {
        if (count == 0)
            return true;
        TextBuffer& text = reading.text;
        char* into = nullptr;
        try {
            into = text.Reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (text.Capacity() != reading.counted) {
            const std::size_t grown = text.Capacity() - reading.counted;
            const std::size_t total = s.inFlight.fetch_add(grown) + grown;
            reading.counted = text.Capacity();
            if (!WithinBudget(total, text.Capacity() >= TextBuffer::MappedFrom))
                return false;
        }
        char* const end = std::remove_copy(bytes, bytes + count, into, '\0');
        text.Commit(static_cast<std::size_t>(end - into));
        return true;
    }

    // Whether the lines in flight, total bytes together, stay within the budget: a fixed one,
    // or half of what they hold plus what the machine can still give them.
    bool WithinBudget(std::size_t total, bool large)
    {
        if (const std::size_t fixed = s.fixedBudget.load(); fixed != 0)
            return total <= fixed;
        const auto now = Clock::now();
        if (large || total > m_budget || now - m_measuredAt > MeasureFor) {
            const std::optional<std::size_t> available = AvailableMemory();
            if (!available)
                return true; // nothing to go by: an allocation failure still resets the line
            m_budget = total / 2 + *available / 2;
            m_measuredAt = now;
        }
        return total <= m_budget;
    }

    // Gives the budget back, and stops reading: the connection leaves the epoll set.
    void Forget(Reading& reading)
    {
        if (reading.watched)
            ::epoll_ctl(s.epollFd, EPOLL_CTL_DEL, reading.fd, nullptr);
        s.inFlight.fetch_sub(reading.counted);
        reading.counted = 0;
        s.openReads.fetch_sub(1);
    }

    void Erase(Reading& reading) { (reading.endsInLf ? m_endsInLf : m_silent).erase(reading.self); }

    void Reset(Reading& reading)
    {
        Forget(reading);
        EndWithReset(reading.fd);
        Erase(reading);
    }

    // Queues the finished line for its intake; the connection is the drain's from here on.
    void HandOver(Reading& reading)
    {
        Forget(reading);
        Shared::Line line{reading.text.Freeze(), reading.fd, 0};
        line.bytes = line.text.size();
        Erase(reading);
        s.inFlight.fetch_add(line.bytes);
        std::unique_lock lock(s.mutex);
        if (s.destroyed) {
            s.inFlight.fetch_sub(line.bytes);
            EndWithReset(line.fd);
            return;
        }
        s.QueueLocked(std::move(line), lock);
    }

    std::chrono::milliseconds Silence(bool endsInLf) const
    {
        return std::chrono::milliseconds(endsInLf ? s.lfSilenceMs.load() : s.silenceMs.load());
    }

    // Gives up on connections silent for their time-out: one that sent nothing is reset, one
    // that sent bytes is taken in with what came.
    void Expire()
    {
        const auto now = Clock::now();
        for (bool endsInLf : {false, true}) {
            auto& list = endsInLf ? m_endsInLf : m_silent;
            const auto silence = Silence(endsInLf);
            while (!list.empty() && now - list.front().lastByte >= silence) {
                Reading& reading = list.front();
                if (reading.anyByte)
                    HandOver(reading);
                else
                    Reset(reading);
            }
        }
        if (m_paused != nullptr && now >= m_pausedUntil) {
            Watch(*m_paused, EPOLLIN);
            m_paused = nullptr;
        }
    }

    // Until the next time-out, or for ever when there is none.
    int WaitMs() const
    {
        std::optional<Clock::time_point> next;
        const auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
        if (!m_silent.empty())
            consider(m_silent.front().lastByte + Silence(false));
        if (!m_endsInLf.empty())
            consider(m_endsInLf.front().lastByte + Silence(true));
        if (m_paused != nullptr)
            consider(m_pausedUntil);
        if (!next)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }

    Shared& s;
    bool m_woken = true;
    char* m_chunk = nullptr;
    std::list<Reading> m_silent;   // ordered by their last byte
    std::list<Reading> m_endsInLf; // the same, for texts that end in LF so far
    Shared::Listener* m_paused = nullptr;
    Clock::time_point m_pausedUntil;
    std::size_t m_budget = 0;
    Clock::time_point m_measuredAt;
};

void TcpServer::Shared::IoLoop(Shared& s)
{
    IoThread(s).Run();
}

TcpServer::TcpServer() : m_shared(std::make_shared<Shared>())
{
    if (const char* budget = std::getenv("TOVRELIN_LINE_BUDGET_BYTES"))
        m_shared->fixedBudget = std::strtoull(budget, nullptr, 10);
}

TcpServer::~TcpServer()
{
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        s.destroyed = true;
        if (s.current)
            s.StopListenerLocked();
        // None of these lines was taken in: each sender sees a reset.
        for (const Shared::Line& line : s.handOvers) {
            EndWithReset(line.fd);
            s.inFlight.fetch_sub(line.bytes);
        }
        s.handOvers.clear();
        s.onWake = nullptr;
        if (s.wakeFd >= 0)
            Signal(s.wakeFd);
    }
    // The I/O thread never blocks but in its wait, which the signal ends.
    if (s.io.joinable())
        s.io.join();
}

bool TcpServer::Active() const
{
    return m_active;
}

void TcpServer::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (!active) {
        m_active = false;
        std::lock_guard lock(m_shared->mutex);
        m_shared->StopListenerLocked();
        return;
    }

    RaiseDescriptorLimit();
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    std::optional<uint32_t> address;
    std::optional<uint16_t> port;
    if (sock.Get() >= 0) {
        address = ResolveListenAddress(m_localHost);
        port = ResolveListenPort(m_localPort); // may raise ConversionError
    }
    m_active = true;
    if (sock.Get() < 0 || !address || !port)
        return;

    const int reuse = 1;
    ::setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = *address;
    local.sin_port = htons(*port);
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return;
    if (::listen(sock.Get(), Backlog) != 0)
        return;
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    if (::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0)
        return;

    Shared& s = *m_shared;
    std::lock_guard lock(s.mutex);
    if (!s.StartIoLocked(m_shared))
        return;
    auto listener = std::make_shared<Shared::Listener>(sock.Release(), ntohs(bound.sin_port));
    s.sockets.push_back(listener);
    s.current = std::move(listener);
    Signal(s.wakeFd);
}

const std::string& TcpServer::LocalHost() const
{
    return m_localHost;
}

void TcpServer::SetLocalHost(const std::string& host)
{
    if (host == m_localHost)
        return;
    SetActive(false);
    m_localHost = host;
}

const std::string& TcpServer::LocalPort() const
{
    return m_localPort;
}

void TcpServer::SetLocalPort(const std::string& port)
{
    if (port == m_localPort)
        return;
    SetActive(false);
    m_localPort = port;
}

uint16_t TcpServer::ListeningPort() const
{
    std::lock_guard lock(m_shared->mutex);
    const auto& listener = m_shared->current;
    return listener && !listener->stopped ? listener->port : 0;
}

void TcpServer::SetOnWake(WakeHandler handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onWake = std::move(handler);
}

void TcpServer::SetSilenceTimeouts(std::chrono::milliseconds silence,
                                   std::chrono::milliseconds afterLf)
{
    const auto clamp = [](std::chrono::milliseconds t) {
        return std::clamp(t, std::chrono::milliseconds::zero(), LongestTimeout).count();
    };
    m_shared->silenceMs = clamp(silence);
    m_shared->lfSilenceMs = clamp(afterLf);
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->wakeFd >= 0)
        Signal(m_shared->wakeFd); // the I/O thread's wait follows the new time-outs
}

void TcpServer::SetLineMemoryBudget(std::size_t bytes)
{
    m_shared->fixedBudget = bytes;
}

void TcpServer::DrainHandOvers(const IntakeHandler& intake, std::size_t limit)
{
    const std::shared_ptr<Shared> shared = m_shared;
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    if (s.draining)
        return; // intakes never overlap; the running drain takes what came meanwhile
    s.draining = true;
    for (std::size_t taken = 0; !s.handOvers.empty(); ++taken) {
        if (taken == std::max<std::size_t>(limit, 1)) {
            // The rest wait for the next drain, which the wake handler asks the owner for.
            s.draining = false;
            const WakeHandler wake = s.onWake;
            lock.unlock();
            if (wake)
                Shared::CallWake(wake);
            return;
        }
        Shared::Line line = std::move(s.handOvers.front());
        s.handOvers.pop_front();
        s.inFlight.fetch_sub(line.bytes);
        lock.unlock();
        try {
            intake(std::move(line.text));
        } catch (...) {
            EndWithReset(line.fd);
            lock.lock();
            s.draining = false;
            WakeHandler wake;
            if (!s.handOvers.empty())
                wake = s.onWake; // the rest must not be stranded by the throw
            lock.unlock();
            if (wake)
                Shared::CallWake(wake);
            throw;
        }
        EndNormally(line.fd);
        lock.lock();
    }
    s.draining = false;
}

std::size_t TcpServer::PendingHandOvers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->handOvers.size();
}

std::size_t TcpServer::OpenReads() const
{
    return m_shared->openReads.load();
}

std::size_t TcpServer::BytesInFlight() const
{
    return m_shared->inFlight.load();
}

} // namespace tovrelin
