// The listener's I/O thread: accepting, reading every connection, the silence time-outs.
#pragma once

#include "net/HandOver.h"
#include "net/LineFraming.h"
#include "net/MemoryBudget.h"

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrelin {

// Failures a test makes the I/O thread meet. Each hook, when set, runs on the I/O thread before
// the call it names and returns an errno to fail that call with, or 0 to make the call.
struct IoFaults
{
    std::function<int()> accept; // accept4 on the listening socket
    std::function<int()> wait;   // epoll_wait
};

// One thread, started at the first listening socket and kept until the destruction, that
// accepts every connection at once and reads the bytes of all of them as they arrive. A line
// finished by its CR LF, the sender's close, a broken connection or silence goes to the
// hand-over queue. The owner's calls are all non-blocking but the destructor, which joins the
// thread.
class IoLoop
{
public:
    IoLoop(HandOverQueue& handOvers, MemoryBudget& budget);
    ~IoLoop();
    IoLoop(const IoLoop&) = delete;
    IoLoop& operator=(const IoLoop&) = delete;

    // Watches a listening socket from now on (it becomes the loop's), starting the thread if it
    // does not run; the one watched before is stopped. False, with errno, when the system gives
    // no thread or no epoll set: the socket is then closed.
    bool Listen(int fd, uint16_t port);
    // Refuses new connections from now on; connections already accepted are still read.
    void StopListening();
    // The port of the socket listening now, 0 when none.
    uint16_t ListeningPort() const;

    void SetSilenceTimeouts(std::chrono::milliseconds silence, std::chrono::milliseconds afterLf);
    // Before the first Listen.
    void SetFaults(IoFaults faults) { m_faults = std::move(faults); }

    // The normal close, once a line has been taken in: an orderly shutdown both ways, then the
    // close, made at once on the calling thread (the line's owner's: no hop to the I/O thread
    // before its sender learns of it). It never waits: no linger time. Any thread.
    static void EndNormally(int fd) noexcept;

    std::size_t OpenReads() const { return m_openReads.load(); }

private:
    // What an epoll event points at: exactly this type, whatever it is the mark of.
    struct Watched
    {
        enum class Kind
        {
            Wake,
            Listen,
            Read,
        } kind;
        void* owner; // the Listener or the Reading, as kind says
    };
    struct Listener
    {
        Listener(int socket, uint16_t bound) : fd(socket), port(bound) {}
        Watched mark{Watched::Kind::Listen, this};
        int fd;
        uint16_t port;
        std::atomic<bool> stopped{false};
        bool watched = false; // the I/O thread's own
    };
    // A connection whose line is being read; the I/O thread's alone.
    struct Reading
    {
        Reading(int socket, std::chrono::steady_clock::time_point now, LineCharge charge)
            : fd(socket), lastByte(now), line(std::move(charge))
        {}
        Watched mark{Watched::Kind::Read, this};
        int fd;
        std::chrono::steady_clock::time_point lastByte;
        LineFraming line;
        bool watched = false;     // in the epoll set
        bool onLfTimeout = false; // in m_onLfTimeout, else in m_onSilenceTimeout
        LineOrigin origin;
        std::list<Reading>::iterator self;
    };
    using Readings = std::list<Reading>;

    bool StartLocked();
    void Run();
    void Serve();
    bool Reconcile();
    void EndWaitingConnections();
    void Accept(Listener& listener);
    void Pause(Listener& listener);
    void Resume(Listener& listener);
    bool Read(Reading& reading);
    void Watch(Listener& listener, uint32_t events);
    void Forget(Reading& reading);
    void Reset(Reading& reading);
    void HandOver(Reading& reading);
    Readings& ListOf(const Reading& reading);
    void Expire();
    int WaitMs() const;
    std::chrono::milliseconds Silence(bool endsInLf) const;
    void Signal() const noexcept;

    HandOverQueue& m_handOvers;
    MemoryBudget& m_budget;
    IoFaults m_faults;
    int m_wakeFd = -1; // kept open for the loop's lifetime: the owner signals it
    Watched m_wakeMark{Watched::Kind::Wake, this};

    mutable std::mutex m_mutex;      // guards what follows, up to the I/O thread's own
    std::list<Listener> m_listeners; // every listening socket not yet closed
    Listener* m_current = nullptr;   // the one listening now
    std::thread m_thread;
    bool m_running = false; // false before the start, after a failure and at the destruction
    bool m_destroyed = false;

    std::atomic<std::size_t> m_openReads{0};
    std::atomic<long long> m_silenceMs{30000};
    std::atomic<long long> m_lfSilenceMs{1000};

    // The I/O thread's own:
    int m_epollFd = -1;
    std::vector<epoll_event> m_events; // made by the owner at the start
    std::vector<char> m_chunk;         // the same
    // The open connections, each in the list of the time-out its silence runs against, the one
    // whose last byte is oldest first: the silence time-out (30 s), and the shorter one (1 s)
    // for those whose bytes so far end in LF.
    Readings m_onSilenceTimeout;
    Readings m_onLfTimeout;
    std::chrono::steady_clock::time_point m_pausedUntil;
    Listener* m_paused = nullptr;
};

} // namespace tovrelin
