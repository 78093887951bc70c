// DisplayCheck: whether the X display the program is about to use can be reached.
#pragma once

#include <string>

namespace tovrelin {

// Empty when the X display the xcb platform is about to use can be reached, or when another
// platform is chosen; else the one line that says which display could not be reached.
std::string UnreachableDisplayMessage();

} // namespace tovrelin
