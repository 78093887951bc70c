#include "net/TcpServer.h"

#include "core/Convert.h"
#include "core/UniqueFd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovrelin {

namespace {

using Clock = std::chrono::steady_clock;

// How long the destructor waits for the listener's threads before it leaves them behind.
constexpr std::chrono::seconds ExitGrace{2};
// The longest read timeout taken, so that accept time plus timeout cannot overflow the clock.
constexpr std::chrono::milliseconds LongestReadTimeout{std::chrono::hours(24 * 365)};
// First and largest number of bytes looked at in one read of a line.
constexpr std::size_t FirstChunk = 4096;
constexpr std::size_t LargestChunk = 1 << 20;

// Waits until fd has something to read (data, end or error); false once the deadline has passed.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Takes exactly count bytes that a peek has shown to be there; false when the connection failed.
bool Consume(int fd, char* into, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::recv(fd, into, count, MSG_DONTWAIT);
        if (got > 0) {
            into += got;
            count -= static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return false;
        }
    }
    return true;
}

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

} // namespace

SharedText ClientSocket::ReceiveLn()
{
    TextBuffer text;
    // The last byte taken was a CR, kept as the text's last byte until the next byte shows
    // whether it began the end of the line.
    bool pendingCr = false;
    std::size_t chunk = FirstChunk;
    while (WaitReadable(m_fd, m_deadline)) {
        char* const tail = text.Reserve(chunk); // std::bad_alloc when the line cannot be held
        // Peek first, so that nothing after the first CR LF is ever taken off the connection.
        const ssize_t got = ::recv(m_fd, tail, chunk, MSG_PEEK | MSG_DONTWAIT);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            break; // closed by the sender, or broken
        }
        const auto seen = static_cast<std::size_t>(got);
        std::size_t take = seen;
        std::size_t keep = seen;
        bool lineEnded = false;
        if (pendingCr && tail[0] == '\n') {
            take = 1;
            keep = 0;
            lineEnded = true;
        } else {
            const std::size_t cr = std::string_view(tail, seen).find("\r\n");
            if (cr != std::string_view::npos) {
                keep = cr;
                take = keep + 2;
                lineEnded = true;
            }
            pendingCr = !lineEnded && tail[seen - 1] == '\r';
        }
        const bool intact = Consume(m_fd, tail, take);
        char* const kept = std::remove(tail, tail + keep, '\0');
        text.Commit(static_cast<std::size_t>(kept - tail));
        if (lineEnded && keep == 0 && take == 1)
            text.Truncate(text.Size() - 1); // the CR that ended the previous chunk
        // Once the server's end has begun, what has come is the line: a sender that goes on
        // sending does not hold the worker.
        if (lineEnded || !intact || (m_ending != nullptr && m_ending->load()))
            break;
        if (seen == chunk && chunk < LargestChunk)
            chunk *= 2;
    }
    return text.Freeze();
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

// Everything the listener's threads share with the owner. Threads hold it by shared_ptr, so a
// thread that outlives the server never touches freed memory. One mutex guards all of it.
struct TcpServer::Shared
{
    struct Listener
    {
        int fd = -1; // closed by its accept thread
        uint16_t port = 0;
        bool stopped = false;
    };

    struct Job
    {
        int fd;
        Clock::time_point deadline;
    };

    struct PendingHandOver
    {
        SharedText text;
        // A connection handed over with the text, ended by the drain; -1 when a worker waits.
        int connection = -1;
        bool done = false;
        bool abandoned = false;
        // Its own, so that finishing one intake wakes its worker alone. Shared by the worker
        // and the drain, so the drain can notify after unlocking: a worker woken while the
        // mutex is still held would only block again on the mutex.
        std::condition_variable finished;
    };

    struct ThreadEntry
    {
        std::thread thread;
        bool done = false;
    };

    explicit Shared(TcpServer& server) : owner(server) {}

    TcpServer& owner;
    std::mutex mutex;
    std::condition_variable slotFree;   // a worker came free, or the listener stopped
    std::condition_variable workReady;  // a connection waits for a worker, or the end came
    std::condition_variable threadExit; // a thread or a wake call has finished

    AcceptHandler onAccept;
    WakeHandler onWake;
    std::chrono::milliseconds readTimeout = DefaultReadTimeout;
    std::shared_ptr<Listener> listener; // the started one, if it listens
    std::deque<Job> jobs;               // accepted, waiting for a worker
    int busy = 0;                       // connections queued for or held by workers
    int workers = 0;
    int idleWorkers = 0;      // waiting for a connection
    std::set<int> servingFds; // connections inside the accept handler
    std::deque<std::shared_ptr<PendingHandOver>> handOvers;
    bool draining = false;
    int wakeCalls = 0; // wake handler calls in progress
    bool destroyed = false;
    std::atomic<bool> ending{false}; // destroyed, for reads in progress to see without the lock
    std::list<ThreadEntry> threads;

    // Starts body on a tracked thread; false when the system gives no thread. Call locked.
    static bool SpawnLocked(const std::shared_ptr<Shared>& self, std::function<void()> body)
    {
        ThreadEntry& entry = self->threads.emplace_back();
        try {
            entry.thread = std::thread([self, &entry, body = std::move(body)] {
                try {
                    body();
                } catch (...) {
                    // nothing may leave a listener thread
                }
                std::lock_guard lock(self->mutex);
                entry.done = true;
                self->threadExit.notify_all();
            });
        } catch (const std::system_error&) {
            self->threads.pop_back();
            return false;
        }
        return true;
    }

    // Queues a hand-over and, when the queue was idle, calls the wake handler (unlocked). Call
    // locked; returns locked.
    void QueueLocked(std::shared_ptr<PendingHandOver> item, std::unique_lock<std::mutex>& lock)
    {
        const bool wasIdle = handOvers.empty() && !draining;
        handOvers.push_back(std::move(item));
        if (!wasIdle || !onWake)
            return;
        const WakeHandler wake = onWake;
        ++wakeCalls;
        lock.unlock();
        CallWake(wake);
        lock.lock();
    }

    // Ends a connection that was handed over with its text: the normal close once its intake
    // has returned, a reset when the intake threw. Call unlocked.
    void EndHandedOver(int fd, bool takenIn)
    {
        if (takenIn)
            EndNormally(fd);
        else
            EndWithReset(fd);
        {
            std::lock_guard lock(mutex);
            --busy;
        }
        slotFree.notify_all();
    }

    // Tells the listener's accept thread to end; the socket refuses connections from now on.
    void StopListenerLocked()
    {
        if (!listener)
            return;
        listener->stopped = true;
        if (listener->fd >= 0)
            ::shutdown(listener->fd, SHUT_RDWR); // wakes the accept thread's poll
        listener.reset();
        slotFree.notify_all();
    }

    void CallWake(const WakeHandler& wake)
    {
        try {
            wake();
        } catch (...) {
            // a wake handler must not throw; the hand-over goes on regardless
        }
        std::lock_guard lock(mutex);
        --wakeCalls;
        threadExit.notify_all();
    }

    // Joins the threads that have finished, on the calling listener thread.
    void ReapFinished()
    {
        std::list<ThreadEntry> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = threads.begin(); it != threads.end();) {
                auto next = std::next(it);
                if (it->done)
                    finished.splice(finished.end(), threads, it);
                it = next;
            }
        }
        for (ThreadEntry& entry : finished)
            entry.thread.join();
    }

    static void AcceptLoop(const std::shared_ptr<Shared>& self,
                           const std::shared_ptr<Listener>& listener)
    {
        Shared& s = *self;
        s.ReapFinished();
        for (;;) {
            {
                std::unique_lock lock(s.mutex);
                // With every worker busy, connections wait in the system's listen queue.
                s.slotFree.wait(lock, [&] { return listener->stopped || s.busy < MaxWorkers; });
                if (listener->stopped)
                    break;
            }
            pollfd pfd{listener->fd, POLLIN, 0};
            if (::poll(&pfd, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
            const int acceptError = errno;
            std::unique_lock lock(s.mutex);
            if (fd < 0) {
                if (listener->stopped)
                    break;
                if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS ||
                    acceptError == ENOMEM) {
                    s.slotFree.wait_for(lock, std::chrono::milliseconds(100),
                                        [&] { return listener->stopped; });
                } else if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    break; // the socket no longer listens
                }
                continue;
            }
            ResetOnClose(fd); // until its line has been taken in
            if (s.destroyed) {
                ::close(fd);
                break;
            }
            // An accepted connection is served even when a stop comes now.
            s.jobs.push_back({fd, Clock::now() + s.readTimeout});
            ++s.busy;
            // A connection handed over for its intake holds no worker: a new thread is started
            // only when no worker is free to take this one.
            if (s.idleWorkers < static_cast<int>(s.jobs.size())) {
                if (SpawnLocked(self, [self] { WorkerLoop(self); })) {
                    ++s.workers;
                } else if (s.workers == 0) {
                    s.jobs.pop_back();
                    --s.busy;
                    ::close(fd);
                    continue;
                }
            }
            lock.unlock(); // a worker woken under the lock would only block on it again
            s.workReady.notify_one();
        }
        std::lock_guard lock(s.mutex);
        listener->stopped = true;
        ::close(listener->fd);
        listener->fd = -1;
    }

    static void WorkerLoop(const std::shared_ptr<Shared>& self)
    {
        Shared& s = *self;
        std::unique_lock lock(s.mutex);
        for (;;) {
            ++s.idleWorkers;
            s.workReady.wait(lock, [&] { return s.destroyed || !s.jobs.empty(); });
            --s.idleWorkers;
            if (s.destroyed)
                break;
            const Job job = s.jobs.front();
            s.jobs.pop_front();
            s.servingFds.insert(job.fd);
            const AcceptHandler handler = s.onAccept;
            lock.unlock();
            bool ours = true;
            bool served = static_cast<bool>(handler);
            if (handler) {
                try {
                    ours = ServeConnection(s.owner, handler, job.fd, job.deadline, &s.ending);
                } catch (...) {
                    // reset below, as not taken in; nothing is reported
                    served = false;
                }
            }
            lock.lock();
            if (!ours)
                continue;               // handed over: the drain ends it
            s.servingFds.erase(job.fd); // before the close, so the number is never shut twice
            // A handler that returned after the destruction began may have seen its hand-over
            // refused: only a normal return before that is a line taken in.
            if (served && !s.destroyed)
                EndNormally(job.fd);
            else
                EndWithReset(job.fd);
            --s.busy;
            s.slotFree.notify_all();
        }
    }
};

TcpServer::TcpServer() : m_shared(std::make_shared<Shared>(*this)) {}

TcpServer::~TcpServer()
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.destroyed = true;
    s.ending.store(true);
    s.StopListenerLocked();
    std::vector<int> handedOver;
    for (const auto& item : s.handOvers) {
        item->abandoned = true;
        item->finished.notify_one();
        if (item->connection >= 0)
            handedOver.push_back(item->connection);
    }
    s.handOvers.clear();
    // None of these lines was taken in: each sender sees a reset.
    for (int fd : handedOver)
        EndWithReset(fd);
    s.busy -= static_cast<int>(handedOver.size());
    // Reads in progress end at once (the receiving side alone is shut, which sends nothing);
    // their handlers then find HandOver refusing, and their workers reset the connections.
    for (int fd : s.servingFds)
        ::shutdown(fd, SHUT_RD);
    for (const Shared::Job& job : s.jobs)
        EndWithReset(job.fd);
    s.busy -= static_cast<int>(s.jobs.size());
    s.jobs.clear();
    s.onAccept = nullptr;
    s.onWake = nullptr;
    s.workReady.notify_all();
    s.slotFree.notify_all();

    s.threadExit.wait_for(lock, ExitGrace, [&] {
        return s.wakeCalls == 0 && std::all_of(s.threads.begin(), s.threads.end(),
                                               [](const auto& entry) { return entry.done; });
    });
    for (auto it = s.threads.begin(); it != s.threads.end();) {
        if (it->done) {
            it->thread.join(); // it has left: it never takes the lock again
            it = s.threads.erase(it);
        } else {
            it->thread.detach(); // its entry stays, since it still marks itself done
            ++it;
        }
    }
}

bool TcpServer::ServeConnection(TcpServer& sender, const AcceptHandler& handler, int fd,
                                std::chrono::steady_clock::time_point deadline,
                                const std::atomic<bool>* ending)
{
    ClientSocket client(fd, deadline, ending);
    try {
        handler(sender, client);
    } catch (...) {
        if (client.m_fd < 0)
            return false;
        throw;
    }
    return client.m_fd >= 0;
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

    // Non-blocking, so that a connection withdrawn between poll and accept cannot hold the
    // accept thread; accepted connections block as usual.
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

    auto listener = std::make_shared<Shared::Listener>();
    listener->fd = sock.Get();
    listener->port = ntohs(bound.sin_port);
    std::lock_guard lock(m_shared->mutex);
    const std::shared_ptr<Shared>& self = m_shared;
    if (!Shared::SpawnLocked(self, [self, listener] { Shared::AcceptLoop(self, listener); }))
        return;
    sock.Release(); // the accept thread closes it
    m_shared->listener = std::move(listener);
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
    const auto& listener = m_shared->listener;
    return listener && !listener->stopped ? listener->port : 0;
}

void TcpServer::SetOnAccept(AcceptHandler handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onAccept = std::move(handler);
}

void TcpServer::SetOnWake(WakeHandler handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onWake = std::move(handler);
}

void TcpServer::SetReadTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->readTimeout =
        std::clamp(timeout, std::chrono::milliseconds::zero(), LongestReadTimeout);
}

bool TcpServer::HandOver(SharedText text)
{
    const std::shared_ptr<Shared> shared = m_shared; // the server may go while this waits
    Shared& s = *shared;
    const auto item = std::make_shared<Shared::PendingHandOver>();
    item->text = std::move(text);
    std::unique_lock lock(s.mutex);
    if (s.destroyed)
        return false;
    s.QueueLocked(item, lock);
    // The worker blocks here until the owner's thread has taken the text in; only then may
    // the connection close.
    item->finished.wait(lock, [&] { return item->done || item->abandoned; });
    return item->done;
}

bool TcpServer::HandOverAndEnd(ClientSocket& client, SharedText text)
{
    if (client.m_fd < 0)
        return false; // handed over already
    const std::shared_ptr<Shared> shared = m_shared;
    Shared& s = *shared;
    auto item = std::make_shared<Shared::PendingHandOver>();
    item->text = std::move(text);
    item->connection = client.m_fd;
    std::unique_lock lock(s.mutex);
    if (s.destroyed)
        return false;
    // From here on the number is the hand-over's: the drain may close it before this worker
    // runs again, and the system may give the number to the next connection.
    s.servingFds.erase(client.m_fd);
    client.m_fd = -1;
    s.QueueLocked(std::move(item), lock);
    return true;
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
            if (!s.onWake)
                return;
            const WakeHandler wake = s.onWake;
            ++s.wakeCalls;
            lock.unlock();
            s.CallWake(wake);
            return;
        }
        const std::shared_ptr<Shared::PendingHandOver> item = std::move(s.handOvers.front());
        s.handOvers.pop_front();
        lock.unlock();
        try {
            intake(std::move(item->text));
        } catch (...) {
            if (item->connection >= 0)
                s.EndHandedOver(item->connection, false);
            lock.lock();
            item->done = true;
            s.draining = false;
            WakeHandler wake;
            if (!s.handOvers.empty() && s.onWake) {
                wake = s.onWake; // the rest must not be stranded by the throw
                ++s.wakeCalls;
            }
            lock.unlock();
            item->finished.notify_one();
            if (wake)
                s.CallWake(wake);
            throw;
        }
        if (item->connection >= 0) {
            s.EndHandedOver(item->connection, true); // nobody waits for this one
            lock.lock();
            continue;
        }
        lock.lock();
        item->done = true;
        lock.unlock();
        item->finished.notify_one();
        lock.lock();
    }
    s.draining = false;
}

std::size_t TcpServer::PendingHandOvers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->handOvers.size();
}

int TcpServer::IdleWorkers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->idleWorkers;
}

} // namespace tovrelin
