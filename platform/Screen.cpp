/*
 * Reads the vertical logical density, rounded to a whole number, with 96 standing in when there is
 * no usable screen.
 */
#include "platform/Screen.h"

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

} // namespace tovrelin
