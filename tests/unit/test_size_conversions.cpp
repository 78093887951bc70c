// Font sizes between points and pixels, and line heights, over the whole 32-bit range: a result
// past the range stops at its end.
#include "core/FontSizes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tovrelin {
namespace {

constexpr int32_t Max = INT32_MAX;
constexpr int32_t Min = INT32_MIN;

TEST(SizeConversions, PointsToPixels)
{
    const struct
    {
        int32_t points;
        int32_t dpi;
        int32_t pixels;
    } cases[] = {
        {12, 96, 16},   {26, 96, 35},          {-12, 96, 16},
        {0, 96, 0},     {9, 96, 12},           {1, 108, 2}, // 1.5 rounds up
        {Max, 96, Max}, {Min, 96, Max},        {Max, 72, Max},
        {Min, 72, Max}, {Max, 48, 1431655765}, {Min, 1, 29826162},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointsToPixels(c.points, c.dpi), c.pixels) << c.points << " pt at " << c.dpi;
}

TEST(SizeConversions, PixelsToPoints)
{
    const struct
    {
        int32_t pixels;
        int32_t dpi;
        int32_t points;
    } cases[] = {
        {16, 96, 12},          {35, 96, 26},  {-16, 96, 12}, {0, 96, 0},     {Max, 96, 1610612735},
        {Min, 96, 1610612736}, {Max, 1, Max}, {Min, 1, Max}, {Max, 72, Max}, {Min, 72, Max},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelsToPoints(c.pixels, c.dpi), c.points) << c.pixels << " px at " << c.dpi;
}

// The largest size in points comes back from its pixels as the largest that 32-bit pixels
// can hold, never as a number wrapped round.
TEST(SizeConversions, LargestFontSizeSurvivesTheRoundTripSaturated)
{
    EXPECT_EQ(PixelsToPoints(PointsToPixels(Max, 96), 96), 1610612735);
    EXPECT_EQ(PixelsToPoints(PointsToPixels(Min, 96), 96), 1610612735);
    EXPECT_EQ(PixelsToPoints(PointsToPixels(26, 96), 96), 26);
}

TEST(SizeConversions, LineHeight)
{
    const struct
    {
        int32_t pixels;
        int32_t line;
    } cases[] = {
        {16, 20},
        {-16, 20},
        {35, 43},
        {0, 0},
        {3, 3},
        {Max, Max},
        {Min, Max},
        {Max - 1, Max},
        {1717986918, Max},
        {1717986916, 2147483645},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineHeight(c.pixels), c.line) << c.pixels;
}

} // namespace
} // namespace tovrelin
