// RowDrawing: the list font and the row drawing the ticker and the log share.
#pragma once

#include "core/BadWords.h"
#include "widgets/ListBox.h"

namespace tovrelin {

struct Settings;

// The first row of both lists.
inline constexpr const char* StartLine = "Program started";

// The lists' font before the settings are read: "Times New Roman", bold, Cyrillic, at a size in
// points. Its colour is never seen, since each row sets its own.
FontSpec InitialListFont(int32_t points, int32_t colour);

// The message status of row index under the bad-word list, decided afresh when the list has
// changed since the row's tag was set (and kept in its tag).
Status RowStatus(ListBox& list, const BadWords& words, std::size_t index);
Status RowStatus(ListBox& list, const BadWords& words, std::size_t index, const RowRef& row);
// What a screen reader says of a row beside its text: its status.
QString RowDescription(ListBox& list, const Settings& record, std::size_t index);

// The row drawing both lists share: the row's status decided over the record's current bad-word
// list, its text in the record's BadColor or GoodColor, the rectangle filled, the text from its
// top-left corner.
void DrawStatusRow(ListBox& list, const Settings& record, std::size_t index, Canvas& canvas,
                   const QRect& rect);

} // namespace tovrelin
