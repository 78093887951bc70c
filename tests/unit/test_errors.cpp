// The texts of the program's own errors, and the full stop the error box adds.
#include "core/Errors.h"

#include <gtest/gtest.h>

namespace tovrelin {
namespace {

TEST(ErrorBoxText, FullStopAfterALastCharacterAboveTheFullStop)
{
    const struct
    {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"Disk full", "Disk full."},
        {"I/O error 28", "I/O error 28."},
        {"ends.", "ends."},
        {"ends)", "ends)"},
        {"ends ", "ends "},
        {"ends-", "ends-"}, // "-" is below "."
        {"ends/", "ends/."},
        {"\xC0", "\xC0."}, // a byte above 127 counts by its code too
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(InOutError, MessageTable)
{
    const struct
    {
        int code;
        const char* message;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
    };
    for (const auto& c : cases) {
        const InOutError error(c.code);
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.Code(), c.code);
    }
}

TEST(ConversionError, NamesTheWholeText)
{
    EXPECT_STREQ(ConversionError("800 ").what(), "'800 ' is not a valid integer value");
    EXPECT_STREQ(ConversionError("").what(), "'' is not a valid integer value");
}

std::string Times(std::size_t n, const std::string& piece)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += piece;
    return text;
}

// A long text is quoted by its first 200 characters and an ellipsis; a UTF-8 character is
// never cut, and a byte that is no UTF-8 counts as a character of its own.
TEST(QuoteForBox, AtMost200CharactersWithAnEllipsis)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string zhe = "\xD0\xB6";
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case
    {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {Times(200, "a"), Times(200, "a")},
        {Times(201, "a"), Times(200, "a") + ellipsis},
        {Times(200, zhe), Times(200, zhe)},
        {Times(300, zhe), Times(200, zhe) + ellipsis},
        {Times(199, "a") + smile + "tail", Times(199, "a") + smile + ellipsis},
        {Times(199, "a") + zhe + zhe, Times(199, "a") + zhe + ellipsis},
        {Times(300, "\xE6"), Times(200, "\xE6") + ellipsis},                     // code page 1251
        {Times(199, "a") + "\xD0\xD0\xB6", Times(199, "a") + "\xD0" + ellipsis}, // a cut sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteForBox(c.text), c.quoted) << c.text.size() << " bytes";
}

TEST(ConversionError, QuotesALongTextShortened)
{
    const std::string line(10'000'000, 'x');
    EXPECT_EQ(std::string(ConversionError(line).what()),
              "'" + Times(200, "x") + "\xE2\x80\xA6' is not a valid integer value");
}

} // namespace
} // namespace tovrelin
