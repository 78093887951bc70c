// Font sizes between points and pixels, and the line height of a font.
#include "core/FontSizes.h"

#include "core/Convert.h"

#include <cstdlib>

namespace tovrelin {

namespace {

// a × b ÷ c rounded to the nearest integer, halves away from zero, in 64 bits.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return -1;
    const int64_t n = a * b;
    const bool negative = (n < 0) != (c < 0);
    const int64_t q = (std::llabs(n) * 2 + std::llabs(c)) / (std::llabs(c) * 2);
    return negative ? -q : q;
}

} // namespace

int32_t PointsToPixels(int32_t points, int32_t dpi)
{
    return Saturate(std::llabs(MulDivRound(points, dpi, 72)));
}

int32_t PixelsToPoints(int32_t pixels, int32_t dpi)
{
    return Saturate(std::llabs(MulDivRound(pixels, 72, dpi)));
}

int32_t LineHeight(int32_t pixelHeight)
{
    const int64_t h = std::llabs(int64_t{pixelHeight});
    return Saturate(h + h / 4);
}

} // namespace tovrelin
