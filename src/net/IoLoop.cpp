// The listener's I/O thread: accepting, reading every connection, the silence time-outs.
#include "net/IoLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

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
// How many epoll events one wait takes.
constexpr int EventsPerWait = 256;

// The normal close: an orderly shutdown both ways, then the close.
void EndNow(int fd) noexcept
{
    const linger orderly{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &orderly, sizeof orderly);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The errors of accept4 that concern only the connection it was taking (its pending network
// errors, a firewall's refusal) or no connection at all: the next one is taken as usual.
bool PassingAcceptError(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

} // namespace

IoLoop::IoLoop(HandOverQueue& handOvers, MemoryBudget& budget)
    : m_handOvers(handOvers), m_budget(budget)
{}

IoLoop::~IoLoop()
{
    {
        std::lock_guard lock(m_mutex);
        m_destroyed = true;
        if (m_current != nullptr) {
            m_current->stopped = true;
            ::shutdown(m_current->fd, SHUT_RDWR);
            m_current = nullptr;
        }
        Signal();
    }
    // The I/O thread never blocks but in its wait, which the signal ends.
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void IoLoop::Signal() const noexcept
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

bool IoLoop::Listen(int fd, uint16_t port)
{
    std::lock_guard lock(m_mutex);
    if (!StartLocked()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    try {
        Listener& listener = m_listeners.emplace_back(fd, port);
        if (m_current != nullptr) {
            m_current->stopped = true;
            ::shutdown(m_current->fd, SHUT_RDWR);
        }
        m_current = &listener;
    } catch (const std::bad_alloc&) {
        ::close(fd);
        errno = ENOMEM;
        return false;
    }
    Signal();
    return true;
}

bool IoLoop::StartLocked()
{
    if (m_running)
        return true;
    if (m_thread.joinable())
        m_thread.join(); // it ended after a failure of its own: it holds nothing any more
    if (m_wakeFd < 0) {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0)
            return false;
    }
    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &m_wakeMark;
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, m_wakeFd, &event) != 0) {
        const int error = errno;
        ::close(epollFd);
        errno = error;
        return false;
    }
    m_epollFd = epollFd;
    try {
        // The thread's own buffers, made here so that the thread itself needs no memory.
        m_events.resize(EventsPerWait);
        m_chunk.resize(ReadChunk);
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        ::close(epollFd);
        m_epollFd = -1;
        errno = error.code().value();
        return false;
    } catch (const std::bad_alloc&) {
        ::close(epollFd);
        m_epollFd = -1;
        errno = ENOMEM;
        return false;
    }
    m_running = true;
    return true;
}

void IoLoop::StopListening()
{
    std::lock_guard lock(m_mutex);
    if (m_current == nullptr)
        return;
    m_current->stopped = true;
    ::shutdown(m_current->fd, SHUT_RDWR); // the system refuses connections at once
    m_current = nullptr;
    Signal(); // the I/O thread closes the socket
}

uint16_t IoLoop::ListeningPort() const
{
    std::lock_guard lock(m_mutex);
    return m_current != nullptr ? m_current->port : 0;
}

void IoLoop::SetSilenceTimeouts(std::chrono::milliseconds silence,
                                std::chrono::milliseconds afterLf)
{
    m_silenceMs = silence.count();
    m_lfSilenceMs = afterLf.count();
    std::lock_guard lock(m_mutex);
    Signal(); // the I/O thread's wait follows the new time-outs
}

void IoLoop::EndNormally(int fd) noexcept
{
    // The connection is out of the epoll set since its hand-over: the I/O thread has no part in
    // its end. No linger time: the calls return at once, on any thread.
    EndNow(fd);
}

void IoLoop::Run()
{
    ::pthread_setname_np(::pthread_self(), "tovrelin-net");
    Serve();
    m_handOvers.WakeIfDue();
    // The destruction, or a wait that failed: no line still being read was taken in, and no
    // descriptor the owner uses is left to it. The owner starts a new thread at its next start.
    for (Readings* list : {&m_onSilenceTimeout, &m_onLfTimeout})
        while (!list->empty())
            Reset(list->front());
    {
        std::lock_guard lock(m_mutex);
        for (const Listener& listener : m_listeners)
            ::close(listener.fd);
        m_listeners.clear();
        m_current = nullptr;
        m_paused = nullptr;
        m_running = false;
    }
    ::close(m_epollFd);
    m_epollFd = -1;
}

void IoLoop::Serve()
{
    epoll_event* const events = m_events.data();
    // The owner's changes (a new or a stopped listener, connections to end, the destruction)
    // come with a wake.
    bool woken = true;
    for (;;) {
        if (woken && !Reconcile())
            return;
        woken = false;
        // The lines this turn finished: one wake for them all.
        m_handOvers.WakeIfDue();
        const int fault = m_faults.wait ? m_faults.wait() : 0;
        const int ready = fault != 0 ? (errno = fault, -1)
                                     : ::epoll_wait(m_epollFd, events, EventsPerWait, WaitMs());
        if (ready < 0 && errno != EINTR)
            return;
        for (int i = 0; i < ready; ++i) {
            const auto* mark =
                static_cast<const Watched*>(events[static_cast<std::size_t>(i)].data.ptr);
            switch (mark->kind) {
            case Watched::Kind::Listen:
                Accept(*static_cast<Listener*>(mark->owner));
                break;
            case Watched::Kind::Read:
                (void)Read(*static_cast<Reading*>(mark->owner));
                break;
            case Watched::Kind::Wake: {
                uint64_t count = 0;
                (void)!::read(m_wakeFd, &count, sizeof count);
                woken = true;
                break;
            }
            }
        }
        Expire();
    }
}

// Takes up new listening sockets and closes stopped ones; false once the destruction began.
bool IoLoop::Reconcile()
{
    std::lock_guard lock(m_mutex);
    if (m_destroyed)
        return false;
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        Listener& listener = *it;
        if (listener.stopped) {
            ::close(listener.fd); // leaves the epoll set with it
            if (m_paused == &listener)
                m_paused = nullptr;
            it = m_listeners.erase(it);
            continue;
        }
        if (!listener.watched && m_paused != &listener)
            Resume(listener);
        ++it;
    }
    return true;
}

void IoLoop::Pause(Listener& listener)
{
    if (listener.watched)
        Watch(listener, 0);
    m_paused = &listener;
    m_pausedUntil = Clock::now() + AcceptPause;
}

// Watches the listening socket for connections; when the system refuses, tries again after a
// pause.
void IoLoop::Resume(Listener& listener)
{
    if (listener.watched) {
        Watch(listener, EPOLLIN);
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &listener.mark;
    listener.watched = ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, listener.fd, &event) == 0;
    if (!listener.watched)
        Pause(listener);
}

void IoLoop::Watch(Listener& listener, uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = &listener.mark;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, listener.fd, &event);
}

void IoLoop::Accept(Listener& listener)
{
    for (int i = 0; i < AcceptsPerTurn; ++i) {
        const int fault = m_faults.accept ? m_faults.accept() : 0;
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int fd = fault != 0 ? (errno = fault, -1)
                                  : ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer),
                                              &peerSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (PassingAcceptError(error))
                continue;
            if (listener.stopped) {
                Watch(listener, 0); // being stopped: the next reconcile closes it
                return;
            }
            // Out of descriptors or memory, or a failure of the socket itself: the queue waits
            // a moment, then the socket is tried again. It is never given up while it listens.
            Pause(listener);
            return;
        }
        // From its accept on, the connection's close is a reset (it holds the listening
        // socket's zero linger time-out) until EndNow clears that.
        Reading* reading = nullptr;
        try {
            reading = &m_onSilenceTimeout.emplace_back(fd, Clock::now(), LineCharge(m_budget));
        } catch (const std::bad_alloc&) {
            EndWithReset(fd);
            continue;
        }
        reading->self = std::prev(m_onSilenceTimeout.end());
        if (peer.sin_family == AF_INET && peerSize >= sizeof peer)
            reading->origin = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
        m_openReads.fetch_add(1);
        // A sender's line has often come with its connection: then it needs no watching.
        if (!Read(*reading))
            continue;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.ptr = &reading->mark;
        reading->watched = ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
        if (!reading->watched)
            Reset(*reading);
    }
}

// Reads what has come; false once the connection is no longer being read.
bool IoLoop::Read(Reading& reading)
{
    const ssize_t got = ::recv(reading.fd, m_chunk.data(), ReadChunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (got <= 0) {
        HandOver(reading); // the sender's close, or broken: what arrived is the line
        return false;
    }
    reading.lastByte = Clock::now();
    switch (reading.line.Feed({m_chunk.data(), static_cast<std::size_t>(got)})) {
    case LineFraming::Fed::Refused:
        Reset(reading); // past the budget: its memory goes back now
        return false;
    case LineFraming::Fed::Ended:
        HandOver(reading);
        return false;
    case LineFraming::Fed::More:
        break;
    }
    // Each list stays in the order of the last byte, so its first one times out first.
    Readings& from = ListOf(reading);
    reading.onLfTimeout = reading.line.EndsInLf();
    Readings& to = ListOf(reading);
    to.splice(to.end(), from, reading.self);
    return true;
}

IoLoop::Readings& IoLoop::ListOf(const Reading& reading)
{
    return reading.onLfTimeout ? m_onLfTimeout : m_onSilenceTimeout;
}

// Stops reading: the connection leaves the epoll set.
void IoLoop::Forget(Reading& reading)
{
    if (reading.watched)
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, reading.fd, nullptr);
    m_openReads.fetch_sub(1);
}

void IoLoop::Reset(Reading& reading)
{
    Forget(reading);
    EndWithReset(reading.fd);
    ListOf(reading).erase(reading.self); // its memory and its charge go back
}

// Queues the finished line for its intake; the connection is the hand-over's from here on.
void IoLoop::HandOver(Reading& reading)
{
    Forget(reading);
    FinishedLine line;
    line.fd = reading.fd;
    line.origin = reading.origin;
    line.text = reading.line.Take(line.charge);
    ListOf(reading).erase(reading.self);
    if (!m_handOvers.Push(line))
        EndWithReset(line.fd); // no room for it, or the owner is gone
}

std::chrono::milliseconds IoLoop::Silence(bool endsInLf) const
{
    return std::chrono::milliseconds(endsInLf ? m_lfSilenceMs.load() : m_silenceMs.load());
}

// Gives up on connections silent for their time-out: one that sent nothing is reset, one that
// sent bytes is taken in with what came.
void IoLoop::Expire()
{
    const auto now = Clock::now();
    for (const bool endsInLf : {false, true}) {
        Readings& list = endsInLf ? m_onLfTimeout : m_onSilenceTimeout;
        const auto silence = Silence(endsInLf);
        while (!list.empty() && now - list.front().lastByte >= silence) {
            Reading& reading = list.front();
            if (reading.line.AnyByte())
                HandOver(reading);
            else
                Reset(reading);
        }
    }
    if (m_paused != nullptr && now >= m_pausedUntil) {
        Listener& listener = *m_paused;
        m_paused = nullptr;
        Resume(listener);
    }
}

// Until the next time-out, or for ever when there is none.
int IoLoop::WaitMs() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (!m_onSilenceTimeout.empty())
        consider(m_onSilenceTimeout.front().lastByte + Silence(false));
    if (!m_onLfTimeout.empty())
        consider(m_onLfTimeout.front().lastByte + Silence(true));
    if (m_paused != nullptr)
        consider(m_pausedUntil);
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

} // namespace tovrelin
