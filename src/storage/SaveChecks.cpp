// The values the settings dialog's Save refuses before it applies any of them.
#include "storage/SaveChecks.h"

#include "core/Convert.h"
#include "core/Errors.h"
#include "net/ListenSocket.h"

namespace tovrelin {

namespace {

// Turns texts that cannot be applied into messages for the user. Each refusal function returns
// nothing for a text it accepts or leaves to later code, and CheckBeforeSave throws the first
// message it finds. Texts from outside go through Quoted before they enter a message.
std::string Quoted(const std::string& text)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string.
    std::string quoted = "'";
    quoted += QuoteForBox(text);
    quoted += '\'';
    return quoted;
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
        // Left unrefused here, so the conversion error can come up later.
        return std::nullopt;
    }
    // No result and port 0 are refused alike.
    if (resolved && *resolved != 0)
        return std::nullopt;
    return "The port " + Quoted(port) + " is not a number from 1 to 65535";
}

std::optional<std::string> AddressRefusal(const std::string& host)
{
    if (host.empty())
        return std::nullopt;
    const std::optional<uint32_t> address = ResolveListenAddress(host);
    if (address && IsAddressOfThisMachine(*address))
        return std::nullopt;
    return "The address " + Quoted(host) + " is not an address of this machine";
}

std::optional<std::string> OpacityRefusal(const std::string& opacity)
{
    const std::optional<int32_t> value = TryStrToInt(opacity);
    // A text that is no integer passes; "256" and "-1" are refused.
    if (!value || (*value >= 0 && *value <= 255))
        return std::nullopt;
    return "The opacity " + Quoted(opacity) + " is not a number from 0 to 255";
}

std::string ListenFailureText(const ListenFailure& failure)
{
    return "Cannot listen on the address " + Quoted(failure.host) + ", port " +
           Quoted(failure.port) + ": " + failure.reason;
}

void CheckBeforeSave(const std::string& host, const std::string& port, const std::string& opacity)
{
    // The list is built before the loop, so all three checks run even when the address is refused;
    // its order decides which message is thrown.
    for (const std::optional<std::string>& refusal :
         {AddressRefusal(host), PortRefusal(port), OpacityRefusal(opacity)})
        if (refusal)
            throw Error(*refusal);
}

} // namespace tovrelin
