#pragma once

#include <cstdint>

namespace tovrelin {

// The primary screen's logical dots per inch (96 on a standard X server).
int32_t ScreenDpi();

} // namespace tovrelin
