// One connection's line framing, byte by byte, without sockets: the first CR LF, NULs, the budget.
#include "net/LineFraming.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tovrelin {
namespace {

using namespace std::string_literals;
using Fed = LineFraming::Fed;

struct FramingCase
{
    const char* name;
    std::vector<std::string> pieces; // fed one after another
    Fed last;                        // what the last piece gives
    std::string text;                // the line taken then
    bool endsInLf = false;           // after the last piece, when it gives More
};

const FramingCase Cases[] = {
    {"whole line", {"hello\r\n"}, Fed::Ended, "hello"},
    {"split inside the text", {"hel", "lo\r\n"}, Fed::Ended, "hello"},
    {"CR and LF in separate pieces", {"hello\r", "\n"}, Fed::Ended, "hello"},
    {"every byte on its own", {"h", "i", "\r", "\n"}, Fed::Ended, "hi"},
    {"CR LF inside a later piece", {"ab", "c\r\nrest"}, Fed::Ended, "abc"},
    {"a second line is never kept", {"first\r\nsecond\r\n"}, Fed::Ended, "first"},
    {"only CR LF", {"\r\n"}, Fed::Ended, ""},
    {"CR without LF stays", {"a\r", "b\r\n"}, Fed::Ended, "a\rb"},
    {"CR before the CR LF", {"a\r", "\r\n"}, Fed::Ended, "a\r"},
    {"CR LF after a CR at a piece's end", {"a\r", "\r", "\n"}, Fed::Ended, "a\r"},
    {"NUL between CR and LF ends nothing", {"a\r\0\n"s}, Fed::More, "a\r\n", true},
    {"NUL piece between CR and LF ends nothing", {"a\r", "\0"s, "\n"}, Fed::More, "a\r\n", true},
    {"high bytes pass and NULs go", {"\xC0\xFF\x80 x\0y\0\r\n"s}, Fed::Ended, "\xC0\xFF\x80 xy"},
    {"only NULs", {"\0\0"s, "\0\r\n"s}, Fed::Ended, ""},
    {"no CR LF yet", {"no end"}, Fed::More, "no end"},
    {"LF alone is no end", {"line\n"}, Fed::More, "line\n", true},
    {"a LF inside is no LF end", {"li\nne"}, Fed::More, "li\nne"},
    {"empty piece changes nothing", {"ab", ""}, Fed::More, "ab"},
};

class Framing : public ::testing::TestWithParam<FramingCase>
{};

TEST_P(Framing, TheLineIsTheBytesBeforeTheFirstCrLfLessNuls)
{
    const FramingCase& c = GetParam();
    LineFraming line;
    Fed fed = Fed::More;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        fed = line.Feed(c.pieces[i]);
        if (i + 1 < c.pieces.size()) {
            ASSERT_EQ(fed, Fed::More) << "piece " << i;
        }
    }
    EXPECT_EQ(fed, c.last);
    if (fed == Fed::More) {
        EXPECT_EQ(line.EndsInLf(), c.endsInLf);
    }
    LineCharge charge;
    EXPECT_EQ(std::string(line.Take(charge).View()), c.text);
}

INSTANTIATE_TEST_SUITE_P(Pieces, Framing, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(Framing, AnyByteTellsASilentConnectionFromAnEmptyLine)
{
    LineFraming line;
    EXPECT_FALSE(line.AnyByte());
    EXPECT_EQ(line.Feed(""), Fed::More);
    EXPECT_FALSE(line.AnyByte());
    EXPECT_EQ(line.Feed("\0"s), Fed::More);
    EXPECT_TRUE(line.AnyByte());
}

// A line is charged what it holds; one past the budget is refused, and what it held goes back
// with it, while a line beside it goes on; a taken line is charged its text alone.
TEST(Framing, ALinePastTheBudgetIsRefusedAndItsChargeGoesBack)
{
    MemoryBudget budget;
    budget.SetFixed(4096);
    LineFraming small{LineCharge(budget)};
    ASSERT_EQ(small.Feed("short"), Fed::More);
    EXPECT_GE(budget.InFlight(), 5u);
    {
        LineFraming large{LineCharge(budget)};
        EXPECT_EQ(large.Feed(std::string(3000, 'x')), Fed::More);
        EXPECT_EQ(large.Feed(std::string(3000, 'y')), Fed::Refused);
    }
    EXPECT_LE(budget.InFlight(), 4096u - 3000u) << "the refused line's charge stayed";
    EXPECT_EQ(small.Feed(" line\r\n"), Fed::Ended);
    LineCharge charge;
    const SharedText text = small.Take(charge);
    EXPECT_EQ(std::string(text.View()), "short line");
    EXPECT_EQ(charge.Bytes(), text.size());
    EXPECT_EQ(budget.InFlight(), text.size());
    charge.Set(0);
    EXPECT_EQ(budget.InFlight(), 0u);
}

} // namespace
} // namespace tovrelin
