// Where the listener listens: the LocalHost and LocalPort texts resolved, the socket opened.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tovrelin {

// The IPv4 address (network byte order) a LocalHost text stands for: "" is every interface, a
// text starting with a digit must be a dotted address, any other text is looked up as a host
// name on the calling thread. Nothing when the text gives no usable address.
std::optional<uint32_t> ResolveListenAddress(const std::string& host);

// The port a LocalPort text stands for: "" is 0 (the system chooses), then a service name of any
// protocol, then an integer. Nothing for a number outside 0-65535; ConversionError for a text
// that is neither a service name nor an integer.
std::optional<uint16_t> ResolveListenPort(const std::string& port);

// Whether a listener could be bound to the address (network byte order): false only when the
// system says it is not one of this machine's; any other failure is left to the listener.
bool IsAddressOfThisMachine(uint32_t address);

// Raises this process's soft limit of open descriptors to its hard limit (once; later calls do
// nothing), so that many idle connections cannot run the listener out of descriptors early.
void RaiseDescriptorLimit();

// Why the listener does not listen: the texts it was given and the system's reason, in words
// a user can read ("Address already in use", "not an address of this machine").
struct ListenFailure
{
    std::string host;
    std::string port;
    std::string reason;
};

// The listening queue: the system's deepest. On Linux a full queue drops a connection request
// silently and its sender asks again only a second later, so a shallow queue turns every burst
// of senders into one-second waits. The kernel caps it at net.core.somaxconn.
constexpr int ListenBacklog = SOMAXCONN;

// A socket listening with ListenBacklog, and the port it is bound to.
struct ListeningSocket
{
    int fd;
    uint16_t port;
};

// Opens a non-blocking IPv4 socket listening on host and port (the texts as above). A port
// text that is neither a service name nor an integer raises ConversionError; every other
// failure is returned.
std::variant<ListeningSocket, ListenFailure> OpenListeningSocket(const std::string& host,
                                                                 const std::string& port);

// Whether a listener could listen on host and port now: the socket is opened as a start opens it,
// and closed at once. Nothing when it could; nothing too for a port text that is neither a service
// name nor an integer, whose conversion error the start raises.
std::optional<ListenFailure> TryListening(const std::string& host, const std::string& port);

} // namespace tovrelin
