// The integer rule, integer text, and 64-bit values held to the 32-bit range.
#include "core/Convert.h"

#include "core/Errors.h"

#include <algorithm>

namespace tovrelin {

namespace {

// Reads integers from text under one strict rule, and also clamps and prints them. TryStrToInt
// moves one index past blanks, sign and prefix, then reads hexadecimal or decimal digits and gives
// up at the first character that does not fit. StrToInt turns that empty result into an exception.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::optional<int32_t> TryStrToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, blanks alone, or a bare sign or prefix such as "-" or "0x" stops here; the loops
    // below would otherwise read it as 0.
    if (i >= text.size())
        return std::nullopt;

    if (hex) {
        // Leading zeros do not count towards the eight digits. The last character is left in
        // place, so "$000" still has one digit to read.
        while (i + 1 < text.size() && text[i] == '0')
            ++i;
        uint32_t value = 0;
        int digits = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0 || ++digits > 8)
                return std::nullopt;
            value = (value << 4) | static_cast<uint32_t>(d);
        }
        // The 32 bits are the value; a "-" before the prefix negates it, wrapping as 32 bits do.
        const uint32_t bits = negative ? 0u - value : value;
        return static_cast<int32_t>(bits);
    }

    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the next multiplication far inside 64 bits, however long
        // the text. 2147483648 itself passes because "-2147483648" is valid; without the minus it
        // is refused below.
        if (magnitude > 2147483648LL)
            return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw ConversionError(text);
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

} // namespace tovrelin
