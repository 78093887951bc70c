// Screen: the screen's dots per inch, its free area and the virtual desktop's size.
#include "widgets/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tovrelin {

// Reads screen geometry from Qt afresh on each call, with a fixed fallback for when Qt reports no
// screen.
int32_t ScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 96;
    // Rounds to the nearest whole number, so 95.6 gives 96; a result of 0 or less is replaced by
    // 96.
    const auto dpi = static_cast<int32_t>(std::lround(screen->logicalDotsPerInchY()));
    return dpi > 0 ? dpi : 96;
}

QRect AvailableAreaAt(const QPoint& point)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // Runs from -2^29 to 2^29 - 1 on both axes, so its edges and size fit in int.
    if (screen == nullptr)
        return QRect(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
    return screen->availableGeometry();
}

QSize VirtualDesktopSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->virtualSize() : QSize(1 << 15, 1 << 15);
}

} // namespace tovrelin
