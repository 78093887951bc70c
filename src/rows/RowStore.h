// RowStore: the rows of a list, shared texts in a deque.
#pragma once

#include "core/SharedText.h"
#include "rows/RowSource.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace tovrelin {

// The rows of a list: immutable shared texts in a deque, so a row's bytes are held once however
// many lists show them (a line in the log and in the ticker is one block of bytes), a row costs
// 16 bytes here and its block's 8-byte head, and rows are added or removed at either end in
// constant time. Each row remembers whether it is valid UTF-8
// (worked out once, when it is added) and carries a 32-bit tag its owner may use. A list reads
// it as its row source.
class RowStore final : public RowSource
{
public:
    RowStore() = default;
    ~RowStore() override;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    std::size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }

    std::string_view Text(std::size_t index) const { return m_rows[index].text.View(); }
    const SharedText& Shared(std::size_t index) const { return m_rows[index].text; }
    bool IsUtf8(std::size_t index) const { return m_rows[index].utf8; }
    uint32_t Tag(std::size_t index) const { return m_rows[index].tag; }
    void SetTag(std::size_t index, uint32_t tag) override { m_rows[index].tag = tag; }

    std::size_t Count() const override { return m_rows.size(); }
    RowRef Row(std::size_t index) override
    {
        const auto& row = m_rows[index];
        return {row.text, row.utf8, row.tag};
    }

    // The row shares the text's bytes; only a text made from other bytes copies them.
    void PushBack(SharedText text);
    void PushFront(SharedText text);
    void Erase(std::size_t index);
    // Moves the row at from to position to, the rows between shifting by one.
    void Move(std::size_t from, std::size_t to);
    void Clear();

private:
    struct StoredRow
    {
        SharedText text;
        uint32_t tag = 0;
        bool utf8 = true;
    };
    static StoredRow Make(SharedText text);

    std::deque<StoredRow> m_rows;
};

} // namespace tovrelin
