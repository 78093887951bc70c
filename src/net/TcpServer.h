// TcpServer: the listener as the rest of the program sees it.
#pragma once

#include "core/SharedText.h"
#include "net/LineOrigin.h"
#include "net/ListenSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrelin {

struct IoFaults;

// An IPv4 TCP listener that reads one line per connection and hands each finished line to its
// owner's thread. One I/O thread, started at the first start and kept until the destruction,
// accepts every connection at once and reads the bytes of all of them as they arrive, so no
// number of silent or slow connections delays another's line. A line is finished by its first
// CR LF (the CR LF is dropped, nothing after it is kept), by the sender's close or by a broken
// connection (what arrived is the line, possibly nothing), or by silence: a connection that has
// sent bytes and then nothing for the silence time-out (30 s; 1 s when what arrived ends in LF,
// the sender that writes a line and never closes) is finished with what arrived. NUL bytes are
// removed. The finished line goes to the hand-over queue, and the owner's thread takes the
// lines in, one at a time, in hand-over order, a batch per turn of its loop (DrainHandOvers).
//
// A connection ends in one of two ways. Its normal close (an orderly shutdown, a FIN), which
// tells the sender its line was taken in, comes only after the intake of its line has returned.
// Every other end is a reset (an abortive close): an intake that threw, a connection that sent
// nothing at all before the silence time-out, a line that would pass the memory budget, a
// hand-over or a read abandoned by the destruction, and the process ending or killed with the
// connection open (each accepted connection holds a zero linger time-out until just before its
// normal close, so the system resets whatever this program leaves open).
//
// It listens with the system's deepest queue, so a burst of senders never waits on the kernel.
//
// Memory: the lines in flight (being read, or waiting for their intake) together stay within a
// budget, by default half of what they hold plus what the machine can still give them (the
// kernel's MemAvailable, or what the process's memory cgroup still allows when that is less),
// checked each time a line grows; a line that would pass it is reset and its memory given back
// at once.
//
// The setters, the destructor and DrainHandOvers belong to the owner's thread, which makes no
// socket call for a line: the I/O thread ends each connection once its intake has returned.
// Nothing here waits for the I/O thread, except the destructor, which joins it (it never
// blocks for long).
class TcpServer
{
public:
    // Called from the I/O thread when hand-overs wait and the queue was empty, once for the
    // lines one turn of its loop finished (and from the draining thread when an intake threw or
    // a drain left hand-overs behind): the owner then calls DrainHandOvers on its own thread.
    // It must not block and must not throw.
    using WakeHandler = std::function<void()>;
    // Runs on the draining thread for each finished line, in hand-over order. An intake that
    // throws has its connection reset.
    using IntakeHandler = std::function<void(SharedText text)>;
    // The same, told where the line came from.
    using OriginIntakeHandler = std::function<void(SharedText text, const LineOrigin& origin)>;
    // Runs on the draining thread once a drain's intakes have returned, before any of their
    // connections ends. It must not throw.
    using BatchEnd = std::function<void()>;

    static constexpr int Backlog = ListenBacklog;
    static constexpr std::chrono::milliseconds DefaultSilenceTimeout{30000};
    static constexpr std::chrono::milliseconds DefaultLfSilenceTimeout{1000};

    TcpServer();
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Setting true while stopped starts the listener: socket, bind to LocalHost and LocalPort,
    // listen, and the I/O thread watches the socket. Failures leave it not listening and say
    // nothing, except a port text that is neither a service name nor an integer, which raises
    // ConversionError and leaves Active false. Setting false stops it: new connections are
    // refused at once; accepted ones are still read and taken in.
    // Active is true after a start was asked for, even when binding failed; ListenError then
    // says why it does not listen.
    bool Active() const;
    void SetActive(bool active);

    // A text that differs byte for byte from the stored one stops a started listener first;
    // the listener does not start again by itself.
    const std::string& LocalHost() const;
    void SetLocalHost(const std::string& host);
    const std::string& LocalPort() const;
    void SetLocalPort(const std::string& port);

    // The port the socket is bound to while listening, 0 when not listening.
    uint16_t ListeningPort() const;

    // Why the last start does not listen (the address and port texts and the system's reason);
    // nothing when it listens, when no start was asked for, or after a stop.
    const std::optional<ListenFailure>& ListenError() const { return m_listenError; }

    void SetOnWake(WakeHandler handler);

    // How long a connection may stay silent before it is given up (default 30 s), and how long
    // when what it sent ends in LF (default 1 s). Counted from the last byte received.
    void SetSilenceTimeouts(std::chrono::milliseconds silence,
                            std::chrono::milliseconds afterLf = DefaultLfSilenceTimeout);

    // A fixed budget in bytes for the lines in flight together, in place of the one measured
    // from the machine; 0 measures again. The environment variable TOVRELIN_LINE_BUDGET_BYTES,
    // read at construction, sets the same for the end-to-end tests.
    void SetLineMemoryBudget(std::size_t bytes);

    // Owner's side: runs the intake for the lines waiting when it begins, oldest first, ending
    // each connection (shut down both ways, then closed) as soon as its intake has returned. A
    // line that comes meanwhile waits for the next drain. An intake that throws has its
    // connection reset; the exception goes on, the rest stay queued and the wake handler is
    // called again. A call made while a drain is already running (from inside an intake)
    // returns at once. After limit intakes (at least one), or the first intake that ends once
    // budget has passed, the drain returns; whenever lines remain it calls the wake handler
    // again, so that the owner's event loop gets a turn between drains.
    void DrainHandOvers(const IntakeHandler& intake, std::size_t limit = SIZE_MAX,
                        std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
    // The same, with each line's origin, and the connections of the drain's lines ended only
    // once batchEnd has run: what batchEnd does for a line (keeping it on disk) comes before
    // the close that tells its sender the line was taken in.
    void DrainHandOvers(const OriginIntakeHandler& intake, const BatchEnd& batchEnd,
                        std::size_t limit = SIZE_MAX,
                        std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());

    // For diagnostics and tests: lines waiting for a drain; connections the I/O thread is
    // reading; bytes the lines in flight hold.
    std::size_t PendingHandOvers() const;
    std::size_t OpenReads() const;
    std::size_t BytesInFlight() const;

    // For tests: failures the I/O thread meets (see IoFaults). Before the first start.
    void SetIoFaults(const IoFaults& faults);

private:
    struct Parts;
    static void EndDrain(Parts* parts);
    std::unique_ptr<Parts> m_parts;
    std::optional<ListenFailure> m_listenError;
    std::string m_localHost = "127.0.0.1";
    std::string m_localPort = "31337";
    bool m_active = false;
};

} // namespace tovrelin
