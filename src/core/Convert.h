// The integer rule, integer text, and 64-bit values held to the 32-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// The integer rule: blanks (byte 32 only) first, then one optional "+" or "-", then either
// decimal digits within 32 bits or a hexadecimal number after "$", "x", "X", "0x" or "0X" with
// at most eight digits after leading zeros, taken as 32 bits; nothing may follow.
// Returns nothing when the text breaks the rule.
std::optional<int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, but raises ConversionError over the whole text when it breaks the rule.
int32_t StrToInt(std::string_view text);

// A 64-bit value held to the signed 32-bit range: past either end it stops at that end.
int32_t Saturate(int64_t value);

// Decimal text of an integer: digits, a leading "-" when negative.
std::string IntToStr(int64_t value);

} // namespace tovrelin
