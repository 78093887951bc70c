// RowStore: the rows of a list, shared texts in a deque.
#include "rows/RowStore.h"

#include "core/Utf8.h"

#include <algorithm>
#include <utility>

namespace tovrelin {

RowStore::~RowStore()
{
    Clear();
}

RowStore::StoredRow RowStore::Make(SharedText text)
{
    StoredRow row;
    // Checked before the move below, which may leave text without its bytes.
    row.utf8 = IsValidUtf8(text.View());
    row.text = std::move(text);
    return row;
}

void RowStore::PushBack(SharedText text)
{
    m_rows.push_back(Make(std::move(text)));
}

void RowStore::PushFront(SharedText text)
{
    m_rows.push_front(Make(std::move(text)));
}

// Needs index < Size(), so the store cannot be empty. Either end is popped in constant time; a row
// in between makes the deque shift its neighbours.
void RowStore::Erase(std::size_t index)
{
    if (index == 0)
        m_rows.pop_front();
    else if (index + 1 == m_rows.size())
        m_rows.pop_back();
    else
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
}

void RowStore::Move(std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    const auto at = [this](std::size_t i) {
        return m_rows.begin() + static_cast<std::ptrdiff_t>(i);
    };
    // With rows A B C D, moving 1 to 3 rotates B behind C D and gives A C D B; moving 3 to 1
    // rotates D before B C and gives A D B C.
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to + 1));
    else
        std::rotate(at(to), at(from), at(from + 1));
}

void RowStore::Clear()
{
    std::deque<StoredRow>().swap(m_rows); // give the deque's own blocks back too
}

} // namespace tovrelin
