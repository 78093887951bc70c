/*
 * Builds the texts that this program's errors carry and shapes a message for display. Each
 * constructor finishes its text before handing it to the Error base. An InOutError also keeps its
 * numeric code beside the text.
 */
#include "core/Errors.h"

namespace tovrelin {

namespace {

// Puts the rejected text in quotes unchanged: 12a gives '12a' is not a valid integer value.
std::string ConversionMessage(std::string_view text)
{
    static constexpr std::string_view Tail = "' is not a valid integer value";
    std::string message;
    message.reserve(text.size() + Tail.size() + 1);
    message += '\'';
    message += text;
    message += Tail;
    return message;
}

} // namespace

ConversionError::ConversionError(std::string_view text) : Error(ConversionMessage(text)) {}

InOutError::InOutError(int code) : Error(MessageFor(code)), m_code(code) {}

InOutError::InOutError(int code, std::string message) : Error(std::move(message)), m_code(code) {}

// A code without a case still gets a text holding its number, so 7 gives "I/O error 7".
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
    // Only a last byte above '.' gets a full stop: "Disk full" gains one, while a final '.', '!'
    // or ')' stays as it is. The unsigned casts make bytes from 0x80 up count as above.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace tovrelin
