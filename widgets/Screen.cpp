/*
 * Answers screen questions through Qt, with fallbacks that keep both results usable when no screen
 * exists.
 */
#include "widgets/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tovrelin {

int32_t ScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 96;
    const auto dpi = static_cast<int32_t>(std::lround(screen->logicalDotsPerInchY()));
    return dpi > 0 ? dpi : 96;
}

QRect AvailableAreaAt(const QPoint& point)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // No screen at all: a huge area around the origin, from -536870912 to 536870911 on each axis,
    // within int range.
    if (screen == nullptr)
        return QRect(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
    return screen->availableGeometry();
}

} // namespace tovrelin
