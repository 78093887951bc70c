// Upper case and decoding for display of message text: UTF-8 where valid, else a character set.
#pragma once

#include "core/Utf8.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovrelin {

// Upper case as messages and bad words are compared: a valid UTF-8 text character by character
// by the Unicode upper-case mapping; any other text byte by byte by the code page 1251 rules
// (a-z and every Cyrillic lower-case letter, yo included).
std::string UpperCase(std::string_view text);

// The same upper case a piece at a time, for texts too large to copy whole: piece gets the
// upper-cased bytes in order, at most about pieceSize (at least one character) at a time, never
// a character cut in two; the first true it returns stops the work. Returns whether piece
// stopped it. Bounded working memory, whatever the text's size.
bool UpperCasePieces(std::string_view text, std::size_t pieceSize,
                     const std::function<bool(std::string_view piece)>& piece);

// The upper-case byte of code page 1251 for one byte.
unsigned char UpperCaseCp1251(unsigned char byte);

// Windows character sets that decide how a non-UTF-8 row is decoded for drawing.
enum Charset : int
{
    AnsiCharset = 0,
    DefaultCharset = 1,
    SymbolCharset = 2,
    EastEuropeCharset = 238,
    RussianCharset = 204,
    GreekCharset = 161,
    TurkishCharset = 162,
    BalticCharset = 186,
    OemCharset = 255,
};

// The Unicode code point of byte 128 to 255 in the code page of a character set
// (Cyrillic: 1251; Eastern Europe: 1250; Greek: 1253; Turkish: 1254; Baltic: 1257; any other:
// 1252). Bytes below 128 are themselves.
char32_t DecodeByte(unsigned char byte, int charset);

// UTF-16 text of a row for drawing: a valid UTF-8 row as UTF-8, any other by its character set.
std::u16string DecodeForDisplay(std::string_view bytes, bool validUtf8, int charset);

} // namespace tovrelin
