/*
 * Keeps each row in one malloc block and an empty row as a null pointer, which the readers turn
 * back into empty text. Make builds a block, the deque's pointer then owns it, and Erase and Clear
 * free it. Text returns a view into the block, so it stays usable while other rows come and go,
 * but ends with its own row. Callers must pass indexes below Size.
 */
#include "platform/RowStore.h"

#include "core/TextCodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tovrelin {

// The header of a row's block; a row of 1 GiB or more keeps its size in 8 more bytes.
struct RowStore::Header
{
    // The top two bits of word are flags and the low 30 hold the size: a valid UTF-8 row of 5
    // bytes has the word 0x80000005.
    static constexpr uint32_t Utf8Bit = 1u << 31;
    static constexpr uint32_t LargeBit = 1u << 30;
    static constexpr uint32_t SizeMask = LargeBit - 1;

    uint32_t tag;
    uint32_t word;

    std::size_t Size() const
    {
        if ((word & LargeBit) == 0)
            return word & SizeMask;
        uint64_t size;
        std::memcpy(&size, reinterpret_cast<const char*>(this) + sizeof(Header), sizeof size);
        return static_cast<std::size_t>(size);
    }
    const char* Data() const
    {
        return reinterpret_cast<const char*>(this) + sizeof(Header) +
               ((word & LargeBit) != 0 ? sizeof(uint64_t) : 0);
    }
};

RowStore::~RowStore()
{
    Clear();
}

RowStore::Header* RowStore::Make(std::string_view text)
{
    if (text.empty())
        return nullptr; // an empty row needs no block
    // A text of 1073741823 bytes still fits the word; one byte more sets LargeBit, and the text
    // then starts at offset 16 instead of 8.
    const bool large = text.size() > Header::SizeMask;
    const std::size_t extra = large ? sizeof(uint64_t) : 0;
    void* memory = std::malloc(sizeof(Header) + extra + text.size());
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* row = static_cast<Header*>(memory);
    row->tag = 0;
    row->word = IsValidUtf8(text) ? Header::Utf8Bit : 0;
    if (large) {
        row->word |= Header::LargeBit;
        const uint64_t size = text.size();
        std::memcpy(static_cast<char*>(memory) + sizeof(Header), &size, sizeof size);
    } else {
        row->word |= static_cast<uint32_t>(text.size());
    }
    std::memcpy(static_cast<char*>(memory) + sizeof(Header) + extra, text.data(), text.size());
    return row;
}

void RowStore::Free(Header* row)
{
    std::free(row);
}

std::string_view RowStore::Text(std::size_t index) const
{
    const Header* row = m_rows[index];
    return row == nullptr ? std::string_view() : std::string_view(row->Data(), row->Size());
}

bool RowStore::IsUtf8(std::size_t index) const
{
    const Header* row = m_rows[index];
    return row == nullptr || (row->word & Header::Utf8Bit) != 0;
}

uint32_t RowStore::Tag(std::size_t index) const
{
    const Header* row = m_rows[index];
    return row == nullptr ? 0 : row->tag;
}

void RowStore::SetTag(std::size_t index, uint32_t tag)
{
    // An empty row has no block to keep a tag in, so the value is dropped and Tag still gives 0.
    if (Header* row = m_rows[index])
        row->tag = tag;
}

void RowStore::PushBack(std::string_view text)
{
    Header* row = Make(text);
    // The deque owns the block only once the push has succeeded; if its own allocation throws, the
    // block must be freed here.
    try {
        m_rows.push_back(row);
    } catch (...) {
        Free(row);
        throw;
    }
}

void RowStore::PushFront(std::string_view text)
{
    Header* row = Make(text);
    try {
        m_rows.push_front(row);
    } catch (...) {
        Free(row);
        throw;
    }
}

void RowStore::Erase(std::size_t index)
{
    Free(m_rows[index]);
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
    // Only pointers shift, so tags and views stay with their rows. Moving 0 to 2 turns A B C D
    // into B C A D.
    Header* row = m_rows[from];
    if (from < to)
        for (std::size_t i = from; i < to; ++i)
            m_rows[i] = m_rows[i + 1];
    else
        for (std::size_t i = from; i > to; --i)
            m_rows[i] = m_rows[i - 1];
    m_rows[to] = row;
}

void RowStore::Clear()
{
    for (Header* row : m_rows)
        Free(row);
    std::deque<Header*>().swap(m_rows); // give the deque's own blocks back too
}

} // namespace tovrelin
