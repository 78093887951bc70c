#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace tovrelin {

// The rows of a list: byte strings in one heap block each (an 8-byte header, then the bytes),
// held in a deque of pointers, so a row costs one pointer and one small allocation, and rows
// are added or removed at either end in constant time. Each row remembers whether it is valid
// UTF-8 (worked out once, when it is added) and carries a 32-bit tag its owner may use.
class RowStore
{
public:
    RowStore() = default;
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    std::size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }

    std::string_view Text(std::size_t index) const;
    bool IsUtf8(std::size_t index) const;
    uint32_t Tag(std::size_t index) const;
    void SetTag(std::size_t index, uint32_t tag);

    void PushBack(std::string_view text);
    void PushFront(std::string_view text);
    void Erase(std::size_t index);
    // Moves the row at from to position to, the rows between shifting by one.
    void Move(std::size_t from, std::size_t to);
    void Clear();

private:
    struct Header;
    static Header* Make(std::string_view text);
    static void Free(Header* row);

    std::deque<Header*> m_rows;
};

} // namespace tovrelin
