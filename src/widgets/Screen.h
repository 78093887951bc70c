// Screen: the screen's dots per inch, its free area and the virtual desktop's size.
#pragma once

#include <QRect>

#include <cstdint>

namespace tovrelin {

// The primary screen's logical dots per inch (96 on a standard X server).
int32_t ScreenDpi();

// The part of the screen that holds a point which windows may cover (the screen less the panels
// the window manager keeps free); the primary screen's when no screen holds the point, and an
// unbounded area when there is no screen at all.
QRect AvailableAreaAt(const QPoint& point);

// The size of the virtual desktop (every screen together); a large one when there is no screen.
QSize VirtualDesktopSize();

} // namespace tovrelin
