// Colour text: the names of the colour-name table, "$" and eight hex digits for the rest.
#include "core/ColorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace tovrelin {
namespace {

// One row: a colour and the text expected for it. The value is unsigned so that rows such as
// 0xFF000000 can be written as they are; the tests cast it to the signed type the functions are
// called with.
struct ColorTextCase
{
    uint32_t value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColorTextCase. A failing row is then shown by its value in hexadecimal, 0x00000080 as "80".
void PrintTo(const ColorTextCase& c, std::ostream* out)
{
    *out << std::hex << c.value;
}

class ColorTextOf : public testing::TestWithParam<ColorTextCase>
{};

// Runs once for each row of the three tables instantiated below.
TEST_P(ColorTextOf, NameOrHexadecimal)
{
    // The cast keeps the bits: 0xFF000000 goes in as -16777216.
    EXPECT_EQ(ColorText(static_cast<int32_t>(GetParam().value)), GetParam().text);
}

// Red is the lowest byte and blue the third, so 0x000000FF is clRed and 0x00FF0000 is clBlue; a
// row written in the web's RRGGBB order would be wrong.
const ColorTextCase kPlainColors[] = {
    {0x00000000, "clBlack"}, {0x00000080, "clMaroon"},     {0x00008000, "clGreen"},
    {0x00008080, "clOlive"}, {0x00800000, "clNavy"},       {0x00800080, "clPurple"},
    {0x00808000, "clTeal"},  {0x00808080, "clGray"},       {0x00C0C0C0, "clSilver"},
    {0x000000FF, "clRed"},   {0x0000FF00, "clLime"},       {0x0000FFFF, "clYellow"},
    {0x00FF0000, "clBlue"},  {0x00FF00FF, "clFuchsia"},    {0x00FFFF00, "clAqua"},
    {0x00FFFFFF, "clWhite"}, {0x00C0DCC0, "clMoneyGreen"}, {0x00F0CAA6, "clSkyBlue"},
    {0x00F0FBFF, "clCream"}, {0x00A4A0A0, "clMedGray"},
};
INSTANTIATE_TEST_SUITE_P(Plain, ColorTextOf, testing::ValuesIn(kPlainColors));

// A system colour is 0xFF000000 plus its index. The indices run from 0x00 to 0x1E with a gap at
// 0x19, which kUnnamedColors covers; clNone and clDefault lie outside that scheme.
const ColorTextCase kSystemAndSpecialColors[] = {
    {0xFF000000, "clScrollBar"},
    {0xFF000001, "clBackground"},
    {0xFF000002, "clActiveCaption"},
    {0xFF000003, "clInactiveCaption"},
    {0xFF000004, "clMenu"},
    {0xFF000005, "clWindow"},
    {0xFF000006, "clWindowFrame"},
    {0xFF000007, "clMenuText"},
    {0xFF000008, "clWindowText"},
    {0xFF000009, "clCaptionText"},
    {0xFF00000A, "clActiveBorder"},
    {0xFF00000B, "clInactiveBorder"},
    {0xFF00000C, "clAppWorkSpace"},
    {0xFF00000D, "clHighlight"},
    {0xFF00000E, "clHighlightText"},
    {0xFF00000F, "clBtnFace"},
    {0xFF000010, "clBtnShadow"},
    {0xFF000011, "clGrayText"},
    {0xFF000012, "clBtnText"},
    {0xFF000013, "clInactiveCaptionText"},
    {0xFF000014, "clBtnHighlight"},
    {0xFF000015, "cl3DDkShadow"},
    {0xFF000016, "cl3DLight"},
    {0xFF000017, "clInfoText"},
    {0xFF000018, "clInfoBk"},
    {0xFF00001A, "clHotLight"},
    {0xFF00001B, "clGradientActiveCaption"},
    {0xFF00001C, "clGradientInactiveCaption"},
    {0xFF00001D, "clMenuHighlight"},
    {0xFF00001E, "clMenuBar"},
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
};
INSTANTIATE_TEST_SUITE_P(SystemAndSpecial, ColorTextOf, testing::ValuesIn(kSystemAndSpecialColors));

// Mostly near misses of named values. They would catch a lookup that ignores the top byte, takes
// the system indices for an unbroken range, or prints a negative value with a sign.
const ColorTextCase kUnnamedColors[] = {
    {0x00123456, "$00123456"}, // the example of an unnamed plain colour
    {0x00000001, "$00000001"}, // one step from clBlack
    {0x00FFFFFE, "$00FFFFFE"}, // one step from clWhite
    {0x00abcdef, "$00ABCDEF"}, // upper-case digits
    {0xFF000019, "$FF000019"}, // the system colour index without a name
    {0xFF00001F, "$FF00001F"}, // past the last named system colour
    {0x010000FF, "$010000FF"}, // clRed's bits with a non-zero top byte
    {0x80000000, "$80000000"}, // the sign bit
    {0xFFFFFFFF, "$FFFFFFFF"}, // -1
};
INSTANTIATE_TEST_SUITE_P(Unnamed, ColorTextOf, testing::ValuesIn(kUnnamedColors));

// Calls ColorName directly, where a missing name is an empty optional and not hexadecimal text.
TEST(ColorName, EveryNameIsDistinctAndNothingElseIsNamed)
{
    std::set<std::string> names;
    // value() throws when a listed colour has no name, which fails the test at once.
    for (const ColorTextCase& c : kPlainColors)
        names.insert(std::string(ColorName(static_cast<int32_t>(c.value)).value()));
    for (const ColorTextCase& c : kSystemAndSpecialColors)
        names.insert(std::string(ColorName(static_cast<int32_t>(c.value)).value()));
    // A set drops duplicates, so one name given to two colours leaves it smaller than the two
    // tables together: 20 plain and 32 other rows need 52 names. A row entered twice fails here as
    // well.
    EXPECT_EQ(names.size(), std::size(kPlainColors) + std::size(kSystemAndSpecialColors));
    for (const ColorTextCase& c : kUnnamedColors)
        EXPECT_FALSE(ColorName(static_cast<int32_t>(c.value)).has_value()) << c.text;
}

} // namespace
} // namespace tovrelin
