#include "platform/Fonts.h"

#include "core/Settings.h"
#include "platform/Screen.h"

namespace tovrelin {

int32_t FontSpec::Points() const
{
    return PixelsToPoints(pixelHeight, ScreenDpi());
}

void FontSpec::SetPoints(int32_t points)
{
    pixelHeight = PointsToPixels(points, ScreenDpi());
}

QFont ToQFont(const FontSpec& spec)
{
    QFont font(QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
    // A height of 0 leaves the face's default size, as a zero height does on the desktop.
    if (spec.pixelHeight != 0)
        font.setPixelSize(spec.pixelHeight < 0 ? -spec.pixelHeight : spec.pixelHeight);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    return font;
}

} // namespace tovrelin
