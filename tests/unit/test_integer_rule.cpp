// The integer rule over every number line of the settings file, and its conversion error.
#include "core/Convert.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace tovrelin {
namespace {

// One row drives both conversions: a row without a value expects TryStrToInt to return nothing and
// StrToInt to throw.
struct IntegerCase
{
    std::string text;
    std::optional<int32_t> value; // nothing: the text breaks the rule
};

// GoogleTest accepts only letters, digits and underscores in these names, so any other byte
// becomes an underscore and its decimal code: "-$1" gives "_45_361".
std::string PrintableName(const std::string& text)
{
    std::string name;
    // Read as unsigned, since isalnum is undefined for a negative char, which bytes such as 0xEF
    // would be where char is signed.
    for (const unsigned char c : text)
        name += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : "_" + std::to_string(c);
    return name.empty() ? "empty" : name;
}

// GoogleTest finds this overload by the argument's type; the quotes make leading and trailing
// blanks visible in its output.
void PrintTo(const IntegerCase& c, std::ostream* out)
{
    *out << "'" << c.text << "'";
}

class IntegerRule : public testing::TestWithParam<IntegerCase>
{};

TEST_P(IntegerRule, ConvertsOrRefusesTheWholeText)
{
    const IntegerCase& c = GetParam();
    EXPECT_EQ(TryStrToInt(c.text), c.value);
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
    } else {
        // Caught by hand so that the message can be compared too; ADD_FAILURE is reached only if
        // StrToInt returns.
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "no ConversionError for '" << c.text << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Hexadecimal is expected as a 32-bit pattern, the sign applied after: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. Leading zeros don't count towards the width. Literals are split after \xBF and
// \xA0 because a hex escape would take in the digits that follow.
const IntegerCase kIntegerCases[] = {
    // decimal
    {"800", 800},
    {" 800", 800},
    {"   -12", -12},
    {"+10", 10},
    {"-0", 0},
    {"0", 0},
    {"007", 7},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"000000000000002147483647", 2147483647},
    // hexadecimal, every prefix, either letter case
    {"$320", 800},
    {"x1F", 31},
    {"X1f", 31},
    {"0x1f", 31},
    {"0X1f", 31},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"$7fffffff", 2147483647},
    {"-$1", -1},
    {"-$FFFFFFFF", 1},
    {"+$10", 16},
    {" 0x10", 16},
    {"0x00000000FF", 255},
    {"$000000000", 0},
    {"$123456789", std::nullopt},
    {"$1FFFFFFFF", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"$G", std::nullopt},
    {"$-1", std::nullopt},
    {"$ 1", std::nullopt},
    {"$0x1", std::nullopt},
    {"0x0x1", std::nullopt},
    {"00x1", std::nullopt},
    {"1x1", std::nullopt},
    // nothing before or after but the leading blanks
    {"", std::nullopt},
    {" ", std::nullopt},
    {"800 ", std::nullopt},
    {"\t1", std::nullopt},
    {"1\t", std::nullopt},
    {"- 1", std::nullopt},
    {"++1", std::nullopt},
    {"+-1", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"1.0", std::nullopt},
    {"1,000", std::nullopt},
    {"abc", std::nullopt},
    {"\xEF\xBB\xBF"
     "800",
     std::nullopt},
    {std::string("8\0", 2), std::nullopt},
    {"\xA0"
     "1",
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, IntegerRule, testing::ValuesIn(kIntegerCases),
                         [](const testing::TestParamInfo<IntegerCase>& info) {
                             // The index keeps names unique even where two texts map to the same
                             // characters.
                             return std::to_string(info.index) + "_" +
                                    PrintableName(info.param.text);
                         });

TEST(IntegerRule, DecimalTextOfEveryEdgeValueReadsBack)
{
    for (const int64_t value : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{65280},
                                int64_t{16776960}, int64_t{INT32_MAX}}) {
        const std::string text = IntToStr(value);
        EXPECT_EQ(TryStrToInt(text), value) << text;
    }
    // Above INT32_MAX, so only the writing is checked: the table expects such decimals to be
    // refused on reading.
    EXPECT_EQ(IntToStr(4294967295LL), "4294967295");
}

} // namespace
} // namespace tovrelin
