/*
 * Vets the address, port and opacity texts before they are saved. Each refusal function returns
 * nothing to accept a value, or the sentence that explains the refusal. CheckBeforeSave turns the
 * first such sentence into an Error, so returning normally means that none was refused.
 */
#include "core/SaveChecks.h"

#include "core/Convert.h"
#include "core/Errors.h"
#include "core/UniqueFd.h"
#include "net/TcpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace tovrelin {

namespace {

// Whether the listener could be bound to the address: EADDRNOTAVAIL says it is not one of this
// machine's. Any other failure is not the address's, and is left to the listener.
bool IsLocalAddress(uint32_t address)
{
    // The address goes into the probe as it comes, so it must already be in network byte order.
    // Port 0 lets the system pick a free port, so a port in use cannot spoil the answer.
    const UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.Get() < 0)
        return true;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = 0;
    return ::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ||
           errno != EADDRNOTAVAIL;
}

std::string Quoted(const std::string& text)
{
    return "'" + QuoteForBox(text) + "'";
}

} // namespace

std::optional<std::string> PortRefusal(const std::string& port)
{
    if (port.empty())
        return std::nullopt;
    std::optional<uint16_t> resolved;
    try {
        resolved = ResolveListenPort(port);
    } catch (const ConversionError&) {
        // Text that raises a conversion error is accepted here; only a port that resolves to
        // nothing or to 0 is refused.
        return std::nullopt;
    }
    if (resolved && *resolved != 0)
        return std::nullopt;
    return "The port " + Quoted(port) + " is not a number from 1 to 65535";
}

std::optional<std::string> AddressRefusal(const std::string& host)
{
    if (host.empty())
        return std::nullopt;
    const std::optional<uint32_t> address = ResolveListenAddress(host);
    if (address && IsLocalAddress(*address))
        return std::nullopt;
    return "The address " + Quoted(host) + " is not an address of this machine";
}

std::optional<std::string> OpacityRefusal(const std::string& opacity)
{
    const std::optional<int32_t> value = TryStrToInt(opacity);
    // Text that is not an integer passes; 256 and -1 are refused, 0 and 255 are not.
    if (!value || (*value >= 0 && *value <= 255))
        return std::nullopt;
    return "The opacity " + Quoted(opacity) + " is not a number from 0 to 255";
}

void CheckBeforeSave(const std::string& host, const std::string& port, const std::string& opacity)
{
    // All three checks run before the loop starts, and with several refusals the address is
    // reported before the port, and the port before the opacity.
    for (const std::optional<std::string>& refusal :
         {AddressRefusal(host), PortRefusal(port), OpacityRefusal(opacity)})
        if (refusal)
            throw Error(*refusal);
}

} // namespace tovrelin
