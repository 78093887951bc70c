// The errors the program's own steps raise, and the text of the error box.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tovrelin {

// Base of every error the program's own steps raise; the message is shown as it stands.
class Error : public std::exception
{
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const noexcept { return m_message; }

private:
    std::string m_message;
};

// A text that is not an integer by the integer rule.
class ConversionError : public Error
{
public:
    explicit ConversionError(std::string_view text);
};

// A failure of the system to read or write a file, by the system's error code.
class InOutError : public Error
{
public:
    explicit InOutError(int code);
    // A code whose text is given, for a system code that is not one of the table's.
    InOutError(int code, std::string message);
    int Code() const noexcept { return m_code; }

    // The message table: 2, 3, 4, 5, 100, 101, 106 have their own text, any other code "I/O error
    // %d".
    static std::string MessageFor(int code);

private:
    int m_code;
};

// A text from outside (a settings line, a port) as a message quotes it: whole up to
// QuotedCharacters characters, else its first QuotedCharacters characters and an ellipsis, so
// a box stays small and quick whatever the text. A valid UTF-8 sequence is one character and
// is never cut; any other byte is a character of its own. Reads no further than it quotes.
inline constexpr std::size_t QuotedCharacters = 200;
std::string QuoteForBox(std::string_view text);

// The text the default error handler shows for a message: a "." is appended when the message
// is not empty and its last byte's code is above that of ".".
std::string ErrorBoxText(std::string_view message);

// An errno as the input/output error of the table: a full disk as 101, a denied access as 5, a
// missing file as 2, a bad path as 3, too many open files as 4; any other errno passed on as it
// is, shown as "I/O error <errno>" (EIO is 5, which must not read as "File access denied").
InOutError InOutFromErrno(int error);

} // namespace tovrelin
