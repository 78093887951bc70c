// Upper case and decoding for display of message text: UTF-8 where valid, else a character set.
#include "core/TextCodec.h"

#include "core/CodePages.h"
#include "core/Utf8.h"

#include <QChar>

#include <algorithm>

namespace tovrelin {

namespace {

void AppendUtf8(std::string& out, char32_t cp)
{
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
        // give 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

unsigned char UpperCaseCp1251(unsigned char byte)
{
    return codepages::Cp1251Upper[byte];
}

// The view given to piece points into a buffer that the next round overwrites, so the callback
// must copy what it keeps. An empty text returns false without a call.
bool UpperCasePieces(std::string_view text, std::size_t pieceSize,
                     const std::function<bool(std::string_view piece)>& piece)
{
    // A piece size of 0 would never advance through the text.
    pieceSize = std::max<std::size_t>(pieceSize, 4);
    std::string out;
    // The UTF-8 loop stops only after reaching pieceSize, so its last character can run up to 3
    // bytes over.
    out.reserve(std::min(pieceSize, text.size()) + 4);
    enum class Rule
    {
        Ascii,
        Utf8,
        Cp1251
    };
    // The rule is chosen once from the whole text, so one invalid sequence anywhere puts every
    // piece under the code page rule.
    const Rule rule = IsAscii(text) ? Rule::Ascii : IsValidUtf8(text) ? Rule::Utf8 : Rule::Cp1251;
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        out.clear();
        if (rule == Rule::Utf8) {
            while (i < text.size() && out.size() < pieceSize) {
                const std::size_t len = DecodeUtf8(text, i, cp);
                AppendUtf8(out, QChar::toUpper(cp));
                i += len;
            }
        } else {
            const std::size_t n = std::min(pieceSize, text.size() - i);
            out.assign(text.substr(i, n));
            if (rule == Rule::Ascii) {
                for (char& c : out)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
            } else {
                for (char& c : out)
                    c = static_cast<char>(codepages::Cp1251Upper[static_cast<unsigned char>(c)]);
            }
            i += n;
        }
        if (piece(out))
            return true;
    }
    return false;
}

std::string UpperCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Returning false each time keeps the work going to the end of the text.
    UpperCasePieces(text, std::size_t{1} << 16, [&](std::string_view piece) {
        out.append(piece);
        return false;
    });
    return out;
}

char32_t DecodeByte(unsigned char byte, int charset)
{
    if (byte < 0x80)
        return byte;
    // Code page 1252 stands unless a case below replaces it, so the symbol and OEM sets use it as
    // well.
    const char16_t* table = codepages::Cp1252;
    switch (charset) {
    case RussianCharset:
        table = codepages::Cp1251;
        break;
    case EastEuropeCharset:
        table = codepages::Cp1250;
        break;
    case GreekCharset:
        table = codepages::Cp1253;
        break;
    case TurkishCharset:
        table = codepages::Cp1254;
        break;
    case BalticCharset:
        table = codepages::Cp1257;
        break;
    default:
        break;
    }
    // The tables begin at byte 0x80, so byte 0xC0 reads entry 64.
    return table[byte - 0x80];
}

std::u16string DecodeForDisplay(std::string_view bytes, bool validUtf8, int charset)
{
    std::u16string out;
    // Enough for either path: no UTF-8 sequence yields more UTF-16 units than it has bytes, and a
    // single byte yields one.
    out.reserve(bytes.size());
    if (validUtf8) {
        char32_t cp;
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t len = DecodeUtf8(bytes, i, cp);
            // A length of 0 would leave i where it is forever; the bytes of the cut character are
            // not drawn.
            if (len == 0) { // a row cut inside a character
                break;
            }
            AppendUtf16(out, cp);
            i += len;
        }
        return out;
    }
    for (const char c : bytes)
        AppendUtf16(out, DecodeByte(static_cast<unsigned char>(c), charset));
    return out;
}

} // namespace tovrelin
