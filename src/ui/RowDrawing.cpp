// RowDrawing: the list font and the row drawing the ticker and the log share.
#include "ui/RowDrawing.h"

#include "core/Settings.h"
#include "core/TextCodec.h"

#include <new>

namespace tovrelin {

// A row's tag remembers the status decided under one bad-word list: the list's generation
// in the upper 31 bits, bad in the lowest. A list replaced since gives a new generation, so
// the status is decided afresh, and the colour follows the current list at every drawing.
Status RowStatus(ListBox& list, const BadWords& words, std::size_t index, const RowRef& row)
{
    const uint32_t generation = (words.Generation() & 0x7FFFFFFFu) << 1;
    if (row.tag != 0 && (row.tag & ~1u) == generation)
        return (row.tag & 1u) != 0 ? Status::Bad : Status::Good;
    const Status status = words.StatusOf(row.text); // a large line's, once a list
    list.SetTag(index, generation | (status == Status::Bad ? 1u : 0u));
    return status;
}

Status RowStatus(ListBox& list, const BadWords& words, std::size_t index)
{
    return RowStatus(list, words, index, list.Row(index));
}

QString RowDescription(ListBox& list, const Settings& record, std::size_t index)
{
    return RowStatus(list, record.BadWordSet, index) == Status::Bad ? QStringLiteral("bad")
                                                                    : QStringLiteral("good");
}

FontSpec InitialListFont(int32_t points, int32_t colour)
{
    FontSpec font;
    font.name = "Times New Roman";
    font.bold = true;
    font.charset = RussianCharset;
    font.colour = colour;
    font.SetPoints(points);
    return font;
}

void DrawStatusRow(ListBox& list, const Settings& record, std::size_t index, Canvas& canvas,
                   const QRect& rect)
{
    // The work for a row is bounded whatever its length (the status test a piece at a time,
    // the text decoded only as far as it can be seen); when even that finds no memory, the row
    // is left blank for this time rather than ending the program.
    try {
        const RowRef row = list.Row(index);
        const Status status = RowStatus(list, record.BadWordSet, index, row);
        canvas.SetTextColor(status == Status::Bad ? record.BadColor : record.GoodColor);
        canvas.FillRect(rect);
        canvas.TextRect(rect, row.text, row.utf8);
    } catch (const std::bad_alloc&) {
        canvas.FillRect(rect);
    }
}

} // namespace tovrelin
