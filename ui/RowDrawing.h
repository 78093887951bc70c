#pragma once

#include "platform/ListBox.h"

namespace tovrelin {

// The row drawing both lists share: the row's status decided over the current bad-word list,
// its text in BadColor or GoodColor, the rectangle filled, the text from its top-left corner.
void DrawStatusRow(ListBox& list, std::size_t index, Canvas& canvas, const QRect& rect);

} // namespace tovrelin
