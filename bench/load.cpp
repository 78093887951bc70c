// A load generator for the message listener: N one-line messages, one per connection, from C
// concurrent senders. Each sender connects, writes its line and reads until the listener closes,
// so a message's latency runs from connect to the listener's close. The two kinds of sender that
// real senders are:
//   half-close (the default): shuts its side down after the line (nc -N, tovrelin-send), so
//     its own end of every connection waits in TIME_WAIT and each connect searches for a free
//     local port among them;
//   close: waits for the listener's close without shutting down (a script with a socket
//     library, bash's /dev/tcp): the listener's end waits in TIME_WAIT instead.
//   tovrelin_load [--host 127.0.0.1] --port P [--messages N] [--senders C] [--size BYTES]
//                 [--sender half-close|close] [--dump FILE]
// --dump writes each message's number and latency in microseconds, one message a line.
// Prints one line: sender, messages, senders, seconds, msgs_per_s, p50_us, p99_us, max_us, retries.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    std::string host = "127.0.0.1";
    int port = 31337;
    long messages = 20000;
    int senders = 10;
    std::size_t size = 16; // bytes of text before the CR LF
    bool halfClose = true;
    std::string dump;
};

[[noreturn]] void Usage()
{
    std::fputs("usage: tovrelin_load [--host H] --port P [--messages N] [--senders C] "
               "[--size BYTES] [--sender half-close|close] [--dump FILE]\n",
               stderr);
    std::exit(2);
}

Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage();
        const char* value = argv[++i];
        if (arg == "--host")
            o.host = value;
        else if (arg == "--port")
            o.port = std::atoi(value);
        else if (arg == "--messages")
            o.messages = std::atol(value);
        else if (arg == "--senders")
            o.senders = std::atoi(value);
        else if (arg == "--size")
            o.size = static_cast<std::size_t>(std::atol(value));
        else if (arg == "--dump")
            o.dump = value;
        else if (arg == "--sender" &&
                 (std::strcmp(value, "close") == 0 || std::strcmp(value, "half-close") == 0))
            o.halfClose = std::strcmp(value, "half-close") == 0;
        else
            Usage();
    }
    if (o.port <= 0 || o.port > 65535 || o.messages <= 0 || o.senders <= 0)
        Usage();
    return o;
}

// The line of message number i: its number, padded with letters to the size, then CR LF.
std::string LineOf(long i, std::size_t size)
{
    std::string text = "m";
    text += std::to_string(i);
    text += ' ';
    while (text.size() < size)
        text += static_cast<char>('a' + text.size() % 26);
    text.resize(size);
    text += "\r\n";
    return text;
}

struct SenderResult
{
    std::vector<double> latenciesUs;
    std::vector<long> numbers;
    long retries = 0;
    long failures = 0;
};

// Sends one message; false when the connection failed after connecting.
bool SendOne(const sockaddr_in& address, const std::string& line, bool halfClose,
             SenderResult& result)
{
    for (;;) {
        const Clock::time_point start = Clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::perror("socket");
            std::exit(1);
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == ECONNREFUSED || error == EAGAIN || error == EADDRNOTAVAIL ||
                error == ETIMEDOUT || error == EINTR) {
                ++result.retries; // not listening yet, or the listen queue overflowed
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::fprintf(stderr, "connect: %s\n", std::strerror(error));
            std::exit(1);
        }
        bool ok = true;
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        // The listener sends nothing back: what ends this read is its close.
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0)
                break;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
        }
        const Clock::time_point end = Clock::now();
        ::close(fd);
        result.latenciesUs.push_back(
            std::chrono::duration<double, std::micro>(end - start).count());
        if (!ok)
            ++result.failures;
        return ok;
    }
}

double Percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = Parse(argc, argv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    if (::inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", o.host.c_str());
        return 2;
    }

    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(o.messages));
    for (long i = 0; i < o.messages; ++i)
        lines.push_back(LineOf(i, o.size));

    std::atomic<long> next{0};
    std::vector<SenderResult> results(static_cast<std::size_t>(o.senders));
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int s = 0; s < o.senders; ++s) {
        threads.emplace_back([&, s] {
            SenderResult& result = results[static_cast<std::size_t>(s)];
            result.latenciesUs.reserve(static_cast<std::size_t>(o.messages / o.senders + 1));
            for (long i = next++; i < o.messages; i = next++) {
                SendOne(address, lines[static_cast<std::size_t>(i)], o.halfClose, result);
                result.numbers.push_back(i);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    if (!o.dump.empty()) {
        if (FILE* file = std::fopen(o.dump.c_str(), "w")) {
            for (const SenderResult& r : results)
                for (std::size_t k = 0; k < r.numbers.size(); ++k)
                    std::fprintf(file, "%ld %.1f\n", r.numbers[k], r.latenciesUs[k]);
            std::fclose(file);
        }
    }
    std::vector<double> all;
    long retries = 0;
    long failures = 0;
    for (const SenderResult& r : results) {
        all.insert(all.end(), r.latenciesUs.begin(), r.latenciesUs.end());
        retries += r.retries;
        failures += r.failures;
    }
    std::sort(all.begin(), all.end());
    std::printf(
        "sender=%s messages=%ld senders=%d seconds=%.3f msgs_per_s=%.1f p50_us=%.1f p99_us=%.1f "
        "max_us=%.1f retries=%ld failures=%ld\n",
        o.halfClose ? "half-close" : "close", o.messages, o.senders, seconds,
        static_cast<double>(o.messages) / seconds, Percentile(all, 0.50), Percentile(all, 0.99),
        all.empty() ? 0.0 : all.back(), retries, failures);
    return failures == 0 ? 0 : 1;
}
