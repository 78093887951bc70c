#pragma once

#include "core/SharedText.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrelin {

class TcpServer;

// One accepted connection, as the accept handler sees it on its worker thread.
class ClientSocket
{
public:
    // Reads bytes up to the first CR LF (which is dropped and never read past), or up to the
    // sender's close, a broken connection, the connection's deadline or the server's end; NUL
    // bytes are removed. The bytes are held once, without a copy as the line grows; a line that
    // cannot be held raises std::bad_alloc, and the connection is then reset, not taken in.
    SharedText ReceiveLn();

    int Handle() const { return m_fd; }

private:
    friend class TcpServer;
    ClientSocket(int fd, std::chrono::steady_clock::time_point deadline,
                 const std::atomic<bool>* ending)
        : m_fd(fd), m_deadline(deadline), m_ending(ending)
    {}
    int m_fd;
    std::chrono::steady_clock::time_point m_deadline;
    const std::atomic<bool>* m_ending; // set when the server's destruction has begun
};

// The IPv4 address (network byte order) a LocalHost text stands for: "" is every interface, a
// text starting with a digit must be a dotted address, any other text is looked up as a host
// name on the calling thread. Nothing when the text gives no usable address.
std::optional<uint32_t> ResolveListenAddress(const std::string& host);

// The port a LocalPort text stands for: "" is 0 (the system chooses), then a service name of any
// protocol, then an integer. Nothing for a number outside 0-65535; ConversionError for a text
// that is neither a service name nor an integer.
std::optional<uint16_t> ResolveListenPort(const std::string& port);

// A thread-blocking IPv4 TCP listener: one accept thread, at most 10 reused workers, each
// running the accept handler for one connection at a time and then closing the connection
// without a reply.
//
// A connection ends in one of two ways. Its normal close (an orderly shutdown, a FIN), which
// tells the sender its line was taken in, comes only after the handler has returned normally or
// the intake of its hand-over has returned. Every other end is a reset (an abortive close):
// a handler or an intake that threw, a hand-over abandoned by the server's destruction, a read
// cut short by it, a connection still queued for a worker, and the process ending or killed
// with the connection open (each accepted connection holds a zero linger time-out until just
// before its normal close, so the system resets whatever this program leaves open). Nothing here
// waits for a listener thread, except the destructor, which abandons busy workers and waits briefly
// for the threads to leave. The setters, the destructor and DrainHandOvers belong to the owner's
// thread; HandOver to the workers.
class TcpServer
{
public:
    // Runs on a worker thread, once per accepted connection. After the server's destruction has
    // begun, ReceiveLn ends at once and HandOver returns false: the handler must then return.
    // A handler that throws has its connection reset.
    using AcceptHandler = std::function<void(TcpServer& sender, ClientSocket& client)>;
    // Called from a worker thread when a hand-over is waiting and the queue was empty (and from
    // the draining thread when an intake threw and hand-overs remain): the owner then calls
    // DrainHandOvers on its own thread. It must not block and must not throw.
    using WakeHandler = std::function<void()>;
    // Runs on the draining thread for each handed-over text, in hand-over order.
    // An intake that throws has its connection, when handed over with it, reset.
    using IntakeHandler = std::function<void(SharedText text)>;

    static constexpr int MaxWorkers = 10;
    static constexpr int Backlog = 5;
    static constexpr std::chrono::milliseconds DefaultReadTimeout{30000};

    TcpServer();
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Setting true while stopped starts the listener: socket, bind to LocalHost and LocalPort,
    // listen, accept thread. Failures leave it not listening and say nothing, except a port text
    // that is neither a service name nor an integer, which raises ConversionError and leaves
    // Active false. Setting false stops it: the accept thread is told to end (it closes the
    // listening socket) and new connections are refused at once; accepted ones are still served.
    // Active is true after a start was asked for, even when binding failed.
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

    void SetOnAccept(AcceptHandler handler);
    void SetOnWake(WakeHandler handler);

    // How long after its accept a connection may take to finish its line (default 30 s).
    void SetReadTimeout(std::chrono::milliseconds timeout);

    // Worker side: queues the text for the intake and blocks until the intake has run.
    // Returns false when the server was destroyed first and the text was abandoned.
    bool HandOver(SharedText text);

    // Worker side, as the connection's last act: queues the text together with the connection
    // and returns at once, leaving the connection to the draining thread, which ends it (shut
    // down both ways, then closed) as soon as the intake has returned, or resets it when the
    // intake throws.
    // The worker is free for the next connection at once; the connection still counts among
    // the MaxWorkers in progress until it has ended. Returns false, and keeps the connection
    // the worker's, when the server's destruction has begun.
    bool HandOverAndEnd(ClientSocket& client, SharedText text);

    // Owner's side: runs the intake for every waiting hand-over, oldest first, releasing each
    // worker when its intake has returned (also when it throws; the exception goes on, the rest
    // stay queued and the wake handler is called again). A call made while a drain is already
    // running (from inside an intake) returns at once: the running drain takes everything.
    // After limit intakes (at least one) the drain returns and, when hand-overs remain, calls
    // the wake handler again, so that the owner's event loop gets a turn between them.
    void DrainHandOvers(const IntakeHandler& intake, std::size_t limit = SIZE_MAX);

    // How many hand-overs wait for a drain, for diagnostics and tests.
    std::size_t PendingHandOvers() const;
    // How many worker threads wait for a connection, for diagnostics and tests.
    int IdleWorkers() const;

private:
    struct Shared;
    // Runs the accept handler for one accepted connection on the calling worker thread; false
    // when the handler has handed the connection over (HandOverAndEnd).
    static bool ServeConnection(TcpServer& sender, const AcceptHandler& handler, int fd,
                                std::chrono::steady_clock::time_point deadline,
                                const std::atomic<bool>* ending);

    std::shared_ptr<Shared> m_shared;
    std::string m_localHost = "127.0.0.1";
    std::string m_localPort = "31337";
    bool m_active = false;
};

} // namespace tovrelin
