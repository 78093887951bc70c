// Where the listener listens: the LocalHost and LocalPort texts resolved, the socket opened.
#include "net/ListenSocket.h"

#include "core/Convert.h"
#include "core/Errors.h"
#include "core/UniqueFd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace tovrelin {

namespace {

bool HasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// The address, or why there is none.
std::variant<uint32_t, std::string> ResolveAddress(const std::string& host)
{
    if (host.empty())
        return htonl(INADDR_ANY);
    if (HasNul(host))
        return std::string("not an address");
    // The first character decides, so a host name that starts with a digit is never looked up.
    // inet_aton also takes the shortened forms: "127.1" gives 127.0.0.1.
    if (host[0] >= '0' && host[0] <= '9') {
        in_addr address{};
        if (::inet_aton(host.c_str(), &address) == 0)
            return std::string("not an IPv4 address");
        return address.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer); rc != 0)
        return std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    // This reason stands unless the loop finds an IPv4 entry; the first one found wins, in the
    // order the resolver gave.
    std::variant<uint32_t, std::string> result = std::string("no IPv4 address for this name");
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

} // namespace

void RaiseDescriptorLimit()
{
    static std::once_flag raised;
    // The outcome is not reported: when either call fails the process keeps the limit it has, and
    // no later call tries again.
    std::call_once(raised, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

// The reason for a failure is dropped here; OpenListeningSocket calls ResolveAddress itself to
// keep it.
std::optional<uint32_t> ResolveListenAddress(const std::string& host)
{
    const auto address = ResolveAddress(host);
    if (const auto* found = std::get_if<uint32_t>(&address))
        return *found;
    return std::nullopt;
}

std::optional<uint16_t> ResolveListenPort(const std::string& port)
{
    if (port.empty())
        return uint16_t{0};
    if (!HasNul(port)) {
        std::vector<char> buffer(1024);
        // ERANGE means the entry did not fit the buffer, which doubles for the next try: 1024
        // bytes at first, 131072 at the eighth and last. Any other answer ends the loop, and a
        // text that is no service name goes on to be read as an integer.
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
    // A text holding a NUL comes straight here, without a service lookup.
    const int32_t number = StrToInt(port);
    if (number < 0 || number > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(number);
}

std::variant<ListeningSocket, ListenFailure> OpenListeningSocket(const std::string& host,
                                                                 const std::string& port)
{
    const auto failure = [&](std::string reason) {
        return ListenFailure{host, port, std::move(reason)};
    };
    const auto systemFailure = [&] { return failure(std::strerror(errno)); };

    // The descriptor is owned from here on, so each early return below, and a ConversionError
    // passing through, closes it; only the Release at the end hands it to the caller.
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.Get() < 0)
        return systemFailure();
    const auto address = ResolveAddress(host);
    // The port is resolved before the address result is looked at, so when both texts are bad the
    // ConversionError goes out rather than the address failure.
    const std::optional<uint16_t> number = ResolveListenPort(port); // may raise ConversionError
    if (const auto* reason = std::get_if<std::string>(&address))
        return failure(*reason);
    if (!number)
        return failure("port outside 0\u201365535");

    const int reuse = 1;
    ::setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // An accepted socket takes the listening socket's options: each connection starts with a
    // zero linger time-out, so whatever closes it (a close of ours, or the system's when the
    // process ends or is killed) resets it, until its normal close clears the time-out. One
    // call here instead of one per connection.
    const linger abortive{1, 0};
    // Unlike SO_REUSEADDR, whose result is ignored, this option is required: without it a
    // connection left open would not be reset when the process ends.
    if (::setsockopt(sock.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0)
        return systemFailure();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = std::get<uint32_t>(address);
    local.sin_port = htons(*number);
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return errno == EADDRNOTAVAIL ? failure("not an address of this machine") : systemFailure();
    if (::listen(sock.Get(), ListenBacklog) != 0)
        return systemFailure();
    // With port 0 the system picks the port at the bind, so the real number has to be read back
    // from the socket.
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    if (::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0)
        return systemFailure();
    return ListeningSocket{sock.Release(), ntohs(bound.sin_port)};
}

std::optional<ListenFailure> TryListening(const std::string& host, const std::string& port)
{
    try {
        auto opened = OpenListeningSocket(host, port);
        if (auto* failure = std::get_if<ListenFailure>(&opened))
            return std::move(*failure);
        // Owns the descriptor only to close it on return, which frees the port for the real start.
        const UniqueFd closing(std::get<ListeningSocket>(opened).fd);
        return std::nullopt;
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

bool IsAddressOfThisMachine(uint32_t address)
{
    const UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Without a socket nothing can be learnt about the address, and only a definite no from the
    // system counts as false.
    if (sock.Get() < 0)
        return true;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    // Port 0 lets the system choose a free one, so a port in use cannot spoil an answer that is
    // about the address alone.
    local.sin_port = 0;
    return ::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ||
           errno != EADDRNOTAVAIL;
}

} // namespace tovrelin
