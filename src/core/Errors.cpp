// The errors the program's own steps raise, and the text of the error box.
#include "core/Errors.h"

#include "core/Utf8.h"

#include <cerrno>

namespace tovrelin {

namespace {

// Builds the messages the error types carry and the text shown for them. ConversionError quotes
// the offending text, shortened by QuoteForBox, while InOutError pairs a code with a message.
// InOutFromErrno folds system error numbers into the few codes that MessageFor has words for, and
// keeps the raw number for the rest.
std::string ConversionMessage(std::string_view text)
{
    static constexpr std::string_view Tail = "' is not a valid integer value";
    std::string message = "'";
    message += QuoteForBox(text);
    message += Tail;
    return message;
}

} // namespace

std::string QuoteForBox(std::string_view text)
{
    std::size_t end = 0;
    char32_t cp;
    for (std::size_t characters = 0; end < text.size(); ++characters) {
        // Tested before the next character is decoded, so a text of exactly QuotedCharacters
        // characters comes back whole, and a cut falls between characters, not inside one.
        if (characters == QuotedCharacters)
            return std::string(text.substr(0, end)) + "\xE2\x80\xA6"; // U+2026 ellipsis
        const std::size_t length = DecodeUtf8(text, end, cp);
        // A byte that does not decode counts as one character and moves on by one, so the loop
        // always ends.
        end += length == 0 ? 1 : length;
    }
    return std::string(text);
}

ConversionError::ConversionError(std::string_view text) : Error(ConversionMessage(text)) {}

InOutError::InOutError(int code) : Error(MessageFor(code)), m_code(code) {}

InOutError::InOutError(int code, std::string message) : Error(std::move(message)), m_code(code) {}

std::string InOutError::MessageFor(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return std::string("I/O error ").append(std::to_string(code));
    }
}

std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    // The comparison is by byte value: a letter gets a full stop, while ".", "!" or ")" sorts no
    // higher than "." and is left. The unsigned casts place bytes from 0x80 up, as in UTF-8 text,
    // above it.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

InOutError InOutFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return InOutError(101);
    case EACCES:
    case EPERM:
    case EROFS:
        return InOutError(5);
    case ENOENT:
        return InOutError(2);
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
        return InOutError(3);
    case EMFILE:
    case ENFILE:
        return InOutError(4);
    default:
        // The message is passed in because system numbers overlap the codes above: on Linux EIO is
        // 5, which MessageFor would word as denied access.
        return InOutError(error, "I/O error " + std::to_string(error));
    }
}

} // namespace tovrelin
