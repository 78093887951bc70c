#pragma once

#include "widgets/ListBox.h"

namespace tovrelin {

// The design font of both lists: "Times New Roman", bold, Cyrillic, at a size in points. Its
// colour is never seen, since each row sets its own.
FontSpec DesignListFont(int32_t points, int32_t colour);

// The row drawing both lists share: the row's status decided over the current bad-word list,
// its text in BadColor or GoodColor, the rectangle filled, the text from its top-left corner.
void DrawStatusRow(ListBox& list, std::size_t index, Canvas& canvas, const QRect& rect);

} // namespace tovrelin
