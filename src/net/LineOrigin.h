// LineOrigin: where a line came from, as the listener saw its connection.
#pragma once

#include <cstdint>

namespace tovrelin {

// The sender's IPv4 address and port, in host byte order; zero when not known.
struct LineOrigin
{
    uint32_t address = 0;
    uint16_t port = 0;
};

} // namespace tovrelin
