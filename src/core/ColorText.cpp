// ColorText: the names and the text the settings dialog shows for a colour value.
#include "core/ColorText.h"

#include <array>
#include <cstdio>

namespace tovrelin {

namespace {

// Turns a 32-bit colour value into display text: a fixed table is searched for an exact match, and
// a value without an entry is written in hexadecimal. ColorText leaves the search to ColorName and
// formats only what that does not find. The names are views of string literals, so a returned view
// stays valid for the whole run.
struct NamedColor
{
    uint32_t value;
    std::string_view name;
};

// Index 5 gives 0xFF000005, which a caller holding it as int32_t sees as -16777211.
constexpr uint32_t SystemColor(uint32_t index)
{
    return 0xFF000000u | index;
}

// Plain values keep red in the lowest byte and blue in the third, so 0x000000FF is clRed and
// 0x00FF0000 is clBlue.
constexpr std::array<NamedColor, 52> ColorNames{{
    // Plain colours, the only named ones a colour chooser returns.
    {0x00000000, "clBlack"},
    {0x00000080, "clMaroon"},
    {0x00008000, "clGreen"},
    {0x00008080, "clOlive"},
    {0x00800000, "clNavy"},
    {0x00800080, "clPurple"},
    {0x00808000, "clTeal"},
    {0x00808080, "clGray"},
    {0x00C0C0C0, "clSilver"},
    {0x000000FF, "clRed"},
    {0x0000FF00, "clLime"},
    {0x0000FFFF, "clYellow"},
    {0x00FF0000, "clBlue"},
    {0x00FF00FF, "clFuchsia"},
    {0x00FFFF00, "clAqua"},
    {0x00FFFFFF, "clWhite"},
    {0x00C0DCC0, "clMoneyGreen"},
    {0x00F0CAA6, "clSkyBlue"},
    {0x00F0FBFF, "clCream"},
    {0x00A4A0A0, "clMedGray"},
    // System colours by index; index 25 has no name.
    {SystemColor(0), "clScrollBar"},
    {SystemColor(1), "clBackground"},
    {SystemColor(2), "clActiveCaption"},
    {SystemColor(3), "clInactiveCaption"},
    {SystemColor(4), "clMenu"},
    {SystemColor(5), "clWindow"},
    {SystemColor(6), "clWindowFrame"},
    {SystemColor(7), "clMenuText"},
    {SystemColor(8), "clWindowText"},
    {SystemColor(9), "clCaptionText"},
    {SystemColor(10), "clActiveBorder"},
    {SystemColor(11), "clInactiveBorder"},
    {SystemColor(12), "clAppWorkSpace"},
    {SystemColor(13), "clHighlight"},
    {SystemColor(14), "clHighlightText"},
    {SystemColor(15), "clBtnFace"},
    {SystemColor(16), "clBtnShadow"},
    {SystemColor(17), "clGrayText"},
    {SystemColor(18), "clBtnText"},
    {SystemColor(19), "clInactiveCaptionText"},
    {SystemColor(20), "clBtnHighlight"},
    {SystemColor(21), "cl3DDkShadow"},
    {SystemColor(22), "cl3DLight"},
    {SystemColor(23), "clInfoText"},
    {SystemColor(24), "clInfoBk"},
    {SystemColor(26), "clHotLight"},
    {SystemColor(27), "clGradientActiveCaption"},
    {SystemColor(28), "clGradientInactiveCaption"},
    {SystemColor(29), "clMenuHighlight"},
    {SystemColor(30), "clMenuBar"},
    // Special values.
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
}};

} // namespace

std::optional<std::string_view> ColorName(int32_t colour)
{
    // The table holds unsigned values, so a negative colour is converted first: -16777211 becomes
    // 0xFF000005 and matches clWindow.
    const auto value = static_cast<uint32_t>(colour);
    for (const NamedColor& entry : ColorNames)
        if (entry.value == value)
            return entry.name;
    return std::nullopt;
}

std::string ColorText(int32_t colour)
{
    // System index 25 has no entry, so 0xFF000019 goes on to the hexadecimal form and comes out as
    // "$FF000019".
    if (const auto name = ColorName(colour))
        return std::string(*name);
    // Room for "$", eight digits and the terminating zero; a 32-bit value never needs more digits.
    char text[10];
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(static_cast<uint32_t>(colour)));
    return text;
}

} // namespace tovrelin
