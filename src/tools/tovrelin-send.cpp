// tovrelin-send: hands messages to a running Tovrelin, one line per TCP connection.
// Plain C++ and POSIX sockets; no display and no Qt needed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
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
as one message, "" as an empty one; an argument - stands for the lines of the
standard input, and with no MESSAGE arguments at all each line of the standard input
is one message (an empty line is skipped). Every message goes on a connection of its
own, followed by CR LF; a line end already at the end of a message (LF or CR LF) is
replaced, not doubled. A line break inside a MESSAGE argument is refused, because
Tovrelin keeps only the text before the first CR LF.

After each message the sender closes its writing side and waits until Tovrelin closes
the connection, which it does once it has taken the line in (it never replies). So
when tovrelin-send returns, every message has reached the ticker and the log.

Options:
  --host HOST        where Tovrelin listens: an IPv4 or IPv6 address or a host
                     name, whose addresses are tried in turn (default 127.0.0.1)
  --port PORT        its port: a number from 1 to 65535 or a service name
                     (default 31337)
  --timeout SECONDS  how long to wait for the connection and for each close;
                     0 waits for ever (default 30)
  -h, --help         show this help and exit
  --version          show the version and exit
  --                 everything after it is a message, even when it starts with -

Exit status: 0 when every message was taken in; 1 when a message could not be
delivered (the host does not resolve, the connection is refused, it breaks or no
close came in time; the messages after it are not sent); 2 for a usage error.

Examples:
  tovrelin-send "disk full"
  tovrelin-send --port 31338 "backup done" "backup verified"
  journalctl -f -n0 -p err -o cat | tovrelin-send
)";

// A message from the command line, or the place of the standard input's lines ("-").
struct Item
{
    std::string text;
    bool input = false;
};

struct Options
{
    std::string host = "127.0.0.1";
    std::string port = "31337";
    int timeoutSeconds = 30;
    std::vector<Item> items;
    bool help = false;
    bool version = false;
};

// A usage error: the message for stderr.
struct UsageError
{
    std::string message;
};

// Thrown when a message cannot be delivered: the message for stderr.
struct DeliveryError
{
    std::string message;
};

int ParseSeconds(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != text.npos)
        throw UsageError{"--timeout wants a whole number of seconds, not '" + text + "'"};
    return std::stoi(text);
}

// A port written as a number must be one a listener can have; any other text is a service name.
void CheckPort(const std::string& text)
{
    if (text.empty())
        throw UsageError{"--port is empty"};
    const char first = text.front();
    if (first != '-' && first != '+' && (first < '0' || first > '9'))
        return;
    const bool number = text.size() <= 5 && text.find_first_not_of("0123456789") == text.npos;
    const long value = number ? std::stol(text) : 0;
    if (value < 1 || value > 65535)
        throw UsageError{"--port wants a number from 1 to 65535 or a service name, not '" + text +
                         "'"};
}

// Removes one line end (LF or CR LF) from the end of a message.
void StripLineEnd(std::string& text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
}

Options ParseArguments(int argc, char** argv)
{
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.items.push_back({arg, !optionsEnded && arg == "-"});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); eq != arg.npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--host" && name != "--port" && name != "--timeout")
            throw UsageError{"unknown option '" + arg + "' (see --help)"};
        if (!value) {
            if (i + 1 >= argc)
                throw UsageError{name + " needs a value"};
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
    CheckPort(options.port);
    for (auto& item : options.items) {
        StripLineEnd(item.text);
        if (item.text.find('\n') != item.text.npos)
            throw UsageError{"a message holds a line break; send each line as its own message"};
    }
    if (options.items.empty())
        options.items.push_back({"-", true});
    return options;
}

// The lines of the standard input, read into blocks of a fixed size that are never moved or
// copied, so a line is held once in memory however long it is. A line is handed out as the
// pieces of the blocks it spans, without its line end.
class InputLines
{
public:
    // Reads up to the next line end; false at the end of the input. The line is in Pieces()
    // until the next call.
    bool Next()
    {
        Consume();
        for (;;) {
            while (m_scanBlock < m_blocks.size()) {
                const std::size_t filled = Filled(m_scanBlock);
                const char* data = m_blocks[m_scanBlock].get();
                if (const void* end =
                        std::memchr(data + m_scanOffset, '\n', filled - m_scanOffset)) {
                    Cut(m_scanBlock, static_cast<std::size_t>(static_cast<const char*>(end) - data),
                        1);
                    return true;
                }
                m_scanOffset = filled;
                if (filled < kBlockSize)
                    break;
                ++m_scanBlock;
                m_scanOffset = 0;
            }
            if (!Fill()) {
                if (m_blocks.empty() || (m_blocks.size() - 1) * kBlockSize + m_fill <= m_start)
                    return false;
                Cut(m_blocks.size() - 1, m_fill, 0);
                return true;
            }
        }
    }

    std::span<const std::string_view> Pieces() const { return m_pieces; }

    bool Empty() const { return m_pieces.empty(); }

private:
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

    std::size_t Filled(std::size_t block) const
    {
        return block + 1 < m_blocks.size() ? kBlockSize : m_fill;
    }

    // Reads more of the input into the last block (a new one when it is full); false at the end.
    bool Fill()
    {
        if (m_ended)
            return false;
        if (m_blocks.empty() || m_fill == kBlockSize) {
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            m_fill = 0;
        }
        for (;;) {
            const ssize_t got =
                read(STDIN_FILENO, m_blocks.back().get() + m_fill, kBlockSize - m_fill);
            if (got > 0) {
                m_fill += static_cast<std::size_t>(got);
                return true;
            }
            if (got == 0) {
                m_ended = true;
                return false;
            }
            if (errno != EINTR)
                throw DeliveryError{std::string("cannot read the standard input: ") +
                                    std::strerror(errno)};
        }
    }

    // The line runs from the start to (block, offset); its line end (skip bytes) follows.
    void Cut(std::size_t block, std::size_t offset, std::size_t skip)
    {
        m_pieces.clear();
        for (std::size_t i = 0; i <= block; ++i) {
            const std::size_t begin = i == 0 ? m_start : 0;
            const std::size_t end = i == block ? offset : kBlockSize;
            if (end > begin)
                m_pieces.emplace_back(m_blocks[i].get() + begin, end - begin);
        }
        if (!m_pieces.empty() && m_pieces.back().back() == '\r') {
            m_pieces.back().remove_suffix(1);
            if (m_pieces.back().empty())
                m_pieces.pop_back();
        }
        m_cutBlock = block;
        m_cutOffset = offset + skip;
    }

    // Drops the blocks that only the last line used.
    void Consume()
    {
        for (; m_cutBlock > 0; --m_cutBlock)
            m_blocks.pop_front();
        m_start = m_cutOffset;
        m_scanBlock = 0;
        m_scanOffset = m_start;
        m_pieces.clear();
    }

    std::deque<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_start = 0; // where the next line starts in the first block
    std::size_t m_fill = 0;  // bytes read into the last block
    std::size_t m_scanBlock = 0;
    std::size_t m_scanOffset = 0;
    std::size_t m_cutBlock = 0;
    std::size_t m_cutOffset = 0;
    bool m_ended = false;
    std::vector<std::string_view> m_pieces;
};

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

class Sender
{
public:
    explicit Sender(const Options& options)
        : m_options(options),
          m_where((options.host.find(':') != options.host.npos ? "[" + options.host + "]"
                                                               : options.host) +
                  ":" + options.port),
          m_timeoutMs(options.timeoutSeconds > 0 ? options.timeoutSeconds * 1000 : -1)
    {}

    ~Sender()
    {
        if (m_addresses)
            freeaddrinfo(m_addresses);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Sends one message, given in pieces, on a connection of its own and waits for the
    // receiver's close.
    void Send(std::span<const std::string_view> pieces)
    {
        Resolve();
        Socket socket(Connect());
        for (const std::string_view piece : pieces)
            WriteAll(socket.fd(), piece, MSG_MORE);
        WriteAll(socket.fd(), "\r\n", 0);
        if (shutdown(socket.fd(), SHUT_WR) != 0)
            Fail("cannot finish the message to " + m_where, errno);
        WaitForClose(socket.fd());
    }

private:
    [[noreturn]] static void Fail(const std::string& what, int error)
    {
        throw DeliveryError{what + ": " + std::strerror(error)};
    }

    // Every address of the host, IPv6 and IPv4, in the resolver's order.
    void Resolve()
    {
        if (m_addresses)
            return;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        const int status =
            getaddrinfo(m_options.host.c_str(), m_options.port.c_str(), &hints, &m_addresses);
        if (status == EAI_SERVICE)
            throw DeliveryError{"unknown port '" + m_options.port + "'"};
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
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
            return errno;
        if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                return errno;
            if (!Wait(fd, POLLOUT))
                return ETIMEDOUT;
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                return errno;
            if (error != 0)
                return error;
        }
        return 0;
    }

    void WriteAll(int fd, std::string_view data, int flags) const
    {
        while (!data.empty()) {
            const ssize_t written = send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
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

// Writes text to standard output; 0, or 1 with a message when it cannot be written.
int Print(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "%s: cannot write to the standard output: %s\n", kName,
                 std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n", kName, error.message.c_str());
        return 2;
    }
    if (options.help)
        return Print(kHelp);
    if (options.version)
        return Print(std::string(kName) + " " + TOVRELIN_VERSION + "\n");

    try {
        Sender sender(options);
        InputLines input;
        for (const Item& item : options.items) {
            if (!item.input) {
                const std::string_view text = item.text;
                sender.Send(std::span(&text, 1));
                continue;
            }
            while (input.Next())
                if (!input.Empty())
                    sender.Send(input.Pieces());
        }
    } catch (const DeliveryError& error) {
        std::fprintf(stderr, "%s: %s\n", kName, error.message.c_str());
        return 1;
    }
    return 0;
}
