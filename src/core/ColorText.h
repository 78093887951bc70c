// ColorText: the names and the text the settings dialog shows for a colour value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// The name of a colour value when it has one: the 20 plain colours, the 30 system colours
// (0xFF000000 plus the system colour's index), and the two special values 0x1FFFFFFF, named
// "clNone" (no colour), and 0x20000000, named "clDefault" (the control's own colour).
std::optional<std::string_view> ColorName(int32_t colour);

// A colour as the settings dialog shows it after a change: its name, or "$" followed by the
// 32-bit value in eight upper-case hexadecimal digits.
std::string ColorText(int32_t colour);

} // namespace tovrelin
