// Fonts: a font as the program keeps it, and the Qt font it stands for.
#include "widgets/Fonts.h"

#include "core/Convert.h"
#include "core/FontSizes.h"
#include "widgets/Screen.h"

#include <cstdlib>

namespace tovrelin {

int32_t FontSpec::Points() const
{
    return PixelsToPoints(pixelHeight, ScreenDpi());
}

void FontSpec::SetPoints(int32_t points)
{
    pixelHeight = PointsToPixels(points, ScreenDpi());
}

QFont ToQFont(const FontSpec& wanted)
{
    QFont font(QString::fromUtf8(wanted.name.data(), static_cast<qsizetype>(wanted.name.size())));
    // A height of 0 leaves the face's default size, as a zero height does on the desktop.
    if (wanted.pixelHeight != 0)
        font.setPixelSize(Saturate(std::llabs(int64_t{wanted.pixelHeight})));
    font.setBold(wanted.bold);
    font.setItalic(wanted.italic);
    return font;
}

} // namespace tovrelin
