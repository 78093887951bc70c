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

} // namespace
} // namespace tovrelin
