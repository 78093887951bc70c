// The values the settings dialog's Save refuses before it applies any of them.
#pragma once

#include "net/ListenSocket.h"

#include <optional>
#include <string>

namespace tovrelin {

// Why Save refuses a port text: a number by the integer rule outside 1-65535. Nothing for any
// other text: a service name or "" is the listener's to take, and a text that is neither a
// service name nor a number keeps its conversion error, raised where it always was.
std::optional<std::string> PortRefusal(const std::string& port);

// Why Save refuses an address text: it gives no IPv4 address, or one that is not this
// machine's (a listener could not be bound to it). Nothing for "" (every interface).
std::optional<std::string> AddressRefusal(const std::string& host);

// Why Save refuses an opacity text: a number outside 0-255. Nothing for a text that is no
// number: its conversion error comes where it always did.
std::optional<std::string> OpacityRefusal(const std::string& opacity);

// Raises Error with the first refusal, address, then port, then opacity; returns when there is
// none. Save calls it before it applies anything.
void CheckBeforeSave(const std::string& host, const std::string& port, const std::string& opacity);

// The box's text for a listener that cannot listen: the address, the port (each quoted as a box
// quotes a text from outside) and the system's reason.
std::string ListenFailureText(const ListenFailure& failure);

} // namespace tovrelin
