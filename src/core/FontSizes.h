// Font sizes between points and pixels, and the line height of a font, over the 32-bit range.
#pragma once

#include <cstdint>

namespace tovrelin {

// Pixel height of a font given in points at the screen's dots per inch: points × dpi ÷ 72,
// rounded to the nearest whole pixel, halves upwards, taken as a positive number; a height past
// the 32-bit range stops at its end.
int32_t PointsToPixels(int32_t points, int32_t dpi);

// Size in points of a font of the given pixel height: height × 72 ÷ dpi, rounded, sign dropped,
// held to the 32-bit range.
int32_t PixelsToPoints(int32_t pixels, int32_t dpi);

// The line height of a font h pixels high: |h| + |h| div 4, held to the 32-bit range.
int32_t LineHeight(int32_t pixelHeight);

} // namespace tovrelin
