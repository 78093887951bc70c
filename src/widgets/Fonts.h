// Fonts: a font as the program keeps it, and the Qt font it stands for.
#pragma once

#include <QFont>

#include <cstdint>
#include <string>

namespace tovrelin {

// A font as the program keeps it: face name, height in pixels (the em height), style,
// character set and colour (0x00BBGGRR).
struct FontSpec
{
    std::string name = "Times New Roman";
    int32_t pixelHeight = 16;
    bool bold = false;
    bool italic = false;
    int charset = 1;
    int32_t colour = 0;

    // Size in points at the screen's dots per inch.
    int32_t Points() const;
    void SetPoints(int32_t points);

    bool operator==(const FontSpec&) const = default;
};

QFont ToQFont(const FontSpec& wanted);

} // namespace tovrelin
