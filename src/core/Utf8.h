// UTF-8 well-formedness, without any toolkit: the listener's and the rows' side of the text rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovrelin {

// Decodes one UTF-8 sequence at text[i] into cp; returns its length, or 0 when it is not
// well-formed (overlong forms, surrogates and code points above U+10FFFF are not).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp);

// Writes the UTF-8 form of cp (at most U+10FFFF) to out, which has room for 4 bytes; returns
// its length.
std::size_t EncodeUtf8(char32_t cp, char* out);

// True when the bytes form well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

} // namespace tovrelin
