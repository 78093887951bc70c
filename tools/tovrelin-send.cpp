// tovrelin-send: hands messages to a running Tovrelin, one line per TCP connection.
// Plain C++ and POSIX sockets; no display and no Qt needed.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kName = "tovrelin-send";

constexpr const char* kHelp =
    R"(Usage: tovrelin-send [--host HOST] [--port PORT] [--timeout SECONDS] [MESSAGE...]

Sends messages to Tovrelin, the desktop message ticker. Each MESSAGE argument is sent
as one message; with no MESSAGE arguments, each line of the standard input is one
message (an empty line is an empty message). Every message goes on a connection of
its own, followed by CR LF; a line end already at the end of a message (LF or CR LF)
is replaced, not doubled. A line break inside a MESSAGE argument is refused, because
Tovrelin keeps only the text before the first CR LF.

After each message the sender closes its writing side and waits until Tovrelin closes
the connection, which it does once it has taken the line in (it never replies). So
when tovrelin-send returns, every message has reached the ticker and the log.

Options:
  --host HOST        where Tovrelin listens: an IPv4 address or a host name
                     (default 127.0.0.1)
  --port PORT        its port: a number or a service name (default 31337)
  --timeout SECONDS  how long to wait for the connection and for each close;
                     0 waits for ever (default 30)
  -h, --help         show this help and exit
  --                 everything after it is a message, even when it starts with -

Exit status: 0 when every message was taken in; 1 when a message could not be
delivered (the host does not resolve, the connection is refused, it breaks or no
close came in time; the messages after it are not sent); 2 for a usage error.

Examples:
  tovrelin-send "disk full"
  tovrelin-send --port 31338 "backup done" "backup verified"
  journalctl -f -n0 -p err -o cat | tovrelin-send
)";

// The defaults here are the ones kHelp states, so a change to either has to be made in both.
struct Options
{
    std::string host = "127.0.0.1";
    std::string port = "31337";
    int timeoutSeconds = 30;
    std::vector<std::string> messages;
    bool help = false;
};

// A usage error: the message for stderr.
struct UsageError
{
    std::string message;
};

// Takes digits only, so a sign, a space or a fraction is refused. With at most six digits the
// largest value is 999999, which stoi can always hold and which still fits an int once Sender
// multiplies it by 1000 (999,999,000).
int ParseSeconds(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != text.npos)
        throw UsageError{"--timeout wants a whole number of seconds, not '" + text + "'"};
    return std::stoi(text);
}

// Removes one line end (LF or CR LF) from the end of a message.
void StripLineEnd(std::string& text)
{
    // The LF has to go first, since in CR LF it hides the CR. The CR is tested by itself because
    // std::getline has already taken the LF of a piped line: "a\r" becomes "a". Only one line end
    // goes, so "a\n\n" keeps an LF.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
}

// Reads every argument before anything is sent, so a usage error in the last one still means that
// no message went out. Options and messages may be mixed, and the last value given for an option
// wins.
Options ParseArguments(int argc, char** argv)
{
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone "-" count as messages, not as options.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.messages.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Parsing goes on after a help request, so a usage error further along still takes
        // precedence over the help text.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first '=' splits: "--host=a=b" gives the value "a=b". "--host=" gives an empty
        // value rather than a missing one, so it does not swallow the next argument and is refused
        // by the check after the loop.
        if (const auto eq = arg.find('='); eq != arg.npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--host" && name != "--port" && name != "--timeout")
            throw UsageError{"unknown option '" + arg + "' (see --help)"};
        if (!value) {
            if (i + 1 >= argc)
                throw UsageError{name + " needs a value"};
            // The next argument is taken as it stands, even when it starts with '-'.
            value = argv[++i];
        }
        if (name == "--host")
            options.host = *value;
        else if (name == "--port")
            options.port = *value;
        else
            options.timeoutSeconds = ParseSeconds(*value);
    }
    if (options.host.empty())
        throw UsageError{"--host is empty"};
    if (options.port.empty())
        throw UsageError{"--port is empty"};
    // The line end is stripped before the search, so "disk full\n" passes while "disk\nfull" is
    // refused.
    for (auto& message : options.messages) {
        StripLineEnd(message);
        if (message.find('\n') != message.npos)
            throw UsageError{"a message holds a line break; send each line as its own message"};
    }
    return options;
}

// Thrown when a message cannot be delivered: the message for stderr.
struct DeliveryError
{
    std::string message;
};

// Owns a descriptor and closes it at the end of the scope, also when a DeliveryError passes
// through. Copying is disabled because two owners would close the same descriptor twice.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Delivers messages one after another, keeping the resolved addresses between them while each
// message gets a new socket. It holds a reference to the options, which must outlive it.
class Sender
{
public:
    // poll counts in milliseconds and takes a negative timeout as no limit, so 30 becomes 30000
    // and 0 becomes -1.
    explicit Sender(const Options& options)
        : m_options(options), m_where(options.host + ":" + options.port),
          m_timeoutMs(options.timeoutSeconds > 0 ? options.timeoutSeconds * 1000 : -1)
    {}

    ~Sender()
    {
        if (m_addresses)
            freeaddrinfo(m_addresses);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Sends one message on a connection of its own and waits for the receiver's close.
    void Send(const std::string& message)
    {
        Resolve();
        Socket socket(Connect());
        const std::string line = message + "\r\n";
        WriteAll(socket.fd(), line);
        // Closes only the writing side: the receiver sees the end of the data, while the reading
        // side stays open for WaitForClose to notice its close.
        if (shutdown(socket.fd(), SHUT_WR) != 0)
            Fail("cannot finish the message to " + m_where, errno);
        WaitForClose(socket.fd());
    }

private:
    [[noreturn]] static void Fail(const std::string& what, int error)
    {
        throw DeliveryError{what + ": " + std::strerror(error)};
    }

    // Looks the host up at the first Send only, so an empty standard input ends without any
    // lookup. The hints restrict the result to IPv4 stream addresses.
    void Resolve()
    {
        if (m_addresses)
            return;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        const int status =
            getaddrinfo(m_options.host.c_str(), m_options.port.c_str(), &hints, &m_addresses);
        if (status == EAI_SERVICE)
            throw DeliveryError{"unknown port '" + m_options.port + "'"};
        // For EAI_SYSTEM the real cause is in errno; the other codes have their text in
        // gai_strerror.
        if (status == EAI_SYSTEM)
            Fail("cannot resolve " + m_options.host, errno);
        if (status != 0)
            throw DeliveryError{"cannot resolve " + m_options.host + ": " + gai_strerror(status)};
    }

    // Waits for an event on fd; false when the timeout passed first.
    bool Wait(int fd, short events) const
    {
        pollfd entry{fd, events, 0};
        for (;;) {
            const int ready = poll(&entry, 1, m_timeoutMs);
            // An error or hang-up on the descriptor also counts as ready; the caller's next socket
            // call then reports it.
            if (ready >= 0)
                return ready > 0;
            if (errno != EINTR)
                Fail("cannot wait for " + m_where, errno);
        }
    }

    // Connects to the first address that accepts; the error of the last attempt otherwise.
    int Connect() const
    {
        int error = ECONNREFUSED;
        for (const addrinfo* address = m_addresses; address; address = address->ai_next) {
            const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                                  address->ai_protocol);
            if (fd < 0) {
                error = errno;
                continue;
            }
            error = ConnectOne(fd, *address);
            if (error == 0)
                return fd;
            close(fd);
        }
        Fail("cannot connect to " + m_where, error);
    }

    // Connects within the timeout; 0 or the error.
    int ConnectOne(int fd, const addrinfo& address) const
    {
        // The descriptor stays non-blocking after the connection is made, which is why WriteAll
        // and WaitForClose handle EAGAIN by calling Wait.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
            return errno;
        if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                return errno;
            if (!Wait(fd, POLLOUT))
                return ETIMEDOUT;
            // A socket turns writable when the attempt has failed too, so SO_ERROR has to tell
            // success from failure.
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                return errno;
            if (error != 0)
                return error;
        }
        return 0;
    }

    void WriteAll(int fd, std::string_view data) const
    {
        while (!data.empty()) {
            // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE and end the
            // process before the error could be reported. send may take only part of the data; the
            // rest goes in the next round.
            const ssize_t written = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (written >= 0) {
                data.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Fail("cannot send to " + m_where, errno);
            if (!Wait(fd, POLLOUT))
                throw DeliveryError{"cannot send to " + m_where + ": no progress within " +
                                    std::to_string(m_options.timeoutSeconds) + " s"};
        }
    }

    // Reads until the receiver closes; it sends nothing, but whatever comes is dropped.
    void WaitForClose(int fd) const
    {
        char buffer[512];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            // Zero bytes means an orderly close, the only outcome that counts as delivered.
            if (got == 0)
                return;
            if (got > 0)
                continue;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Fail("connection to " + m_where + " broke before its close", errno);
            if (!Wait(fd, POLLIN))
                throw DeliveryError{"no close from " + m_where + " within " +
                                    std::to_string(m_options.timeoutSeconds) + " s"};
        }
    }

    const Options& m_options;
    const std::string m_where;
    const int m_timeoutMs;
    addrinfo* m_addresses = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << kName << ": " << error.message << '\n';
        return 2;
    }
    if (options.help) {
        std::cout << kHelp;
        return 0;
    }

    try {
        Sender sender(options);
        // An empty MESSAGE argument still fills the list, so it sends one empty message and the
        // standard input is not read.
        if (!options.messages.empty()) {
            for (const auto& message : options.messages)
                sender.Send(message);
        } else {
            std::string line;
            // Each line is delivered before the next is read, so a pipe that never ends works too.
            while (std::getline(std::cin, line)) {
                StripLineEnd(line);
                sender.Send(line);
            }
        }
    } catch (const DeliveryError& error) {
        std::cerr << kName << ": " << error.message << '\n';
        return 1;
    }
    return 0;
}
