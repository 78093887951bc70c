// StoreListBox: a list that keeps its own rows in a RowStore.
#pragma once

#include "rows/RowStore.h"
#include "widgets/ListBox.h"

namespace tovrelin {

// A list over rows it holds itself (the ticker's lines): changing its rows tells the list.
class StoreListBox : public ListBox
{
    Q_OBJECT

public:
    explicit StoreListBox(QWidget* parent);
    ~StoreListBox() override;

    RowStore& Rows() { return m_rows; }
    const RowStore& Rows() const { return m_rows; }

    // A shared text's bytes are not copied. An index past the rows changes nothing.
    void Add(SharedText text);
    void InsertTop(SharedText text);
    void Delete(std::size_t index);
    void Move(std::size_t from, std::size_t to);
    void Clear();

private:
    RowStore m_rows;
};

} // namespace tovrelin
