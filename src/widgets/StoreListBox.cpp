// StoreListBox: a list that keeps its own rows in a RowStore.
#include "widgets/StoreListBox.h"

#include <utility>

namespace tovrelin {

StoreListBox::StoreListBox(QWidget* parent) : ListBox(parent, nullptr)
{
    SetSource(&m_rows);
}

StoreListBox::~StoreListBox()
{
    SetSource(nullptr); // the rows go before the list's base
}

void StoreListBox::Add(SharedText text)
{
    m_rows.PushBack(std::move(text));
    RowAdded();
}

void StoreListBox::InsertTop(SharedText text)
{
    m_rows.PushFront(std::move(text));
    RowInsertedAtTop();
}

void StoreListBox::Delete(std::size_t index)
{
    if (index >= m_rows.Size())
        return;
    m_rows.Erase(index);
    RowRemoved(index);
}

void StoreListBox::Move(std::size_t from, std::size_t to)
{
    if (from >= m_rows.Size() || to >= m_rows.Size())
        return;
    m_rows.Move(from, to);
    RowMoved(from, to);
}

void StoreListBox::Clear()
{
    m_rows.Clear();
    RowsReset();
}

} // namespace tovrelin
