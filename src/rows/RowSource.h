// RowSource: the interface through which a list reads its rows.
#pragma once

#include "core/SharedText.h"

#include <cstddef>
#include <cstdint>

namespace tovrelin {

// One row as a list reads it: its bytes (shared, never copied), whether they are valid UTF-8,
// and the 32-bit tag its owner keeps with it (0 until set; e.g. the status worked out from the
// bytes under one bad-word list).
struct RowRef
{
    SharedText text;
    bool utf8 = true;
    uint32_t tag = 0;
};

// Where a list's rows come from: a count, and row i, 0 the first row shown. A source may hold
// its rows itself or read them from elsewhere when asked; a list reads only the rows it draws.
// The owner that changes a source tells the list what changed (ListBox::RowAdded and the rest).
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual std::size_t Count() const = 0;
    // index < Count().
    virtual RowRef Row(std::size_t index) = 0;
    // Kept with the row while the source holds it; a source that drops a row from memory and
    // reads it again later may have forgotten its tag (0), so a tag is only ever a memo.
    virtual void SetTag(std::size_t index, uint32_t tag) = 0;
};

} // namespace tovrelin
