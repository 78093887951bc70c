/*
 * Keeps immutable text in reference-counted blocks, so that copies and slices share bytes instead
 * of duplicating them. A TextBuffer fills a block it alone owns, and Freeze passes that block on
 * to a SharedText. Small blocks live on the heap and large ones in a mapping of their own; the
 * block's head records which, and so decides how it is grown, shrunk and freed.
 */
#include "core/SharedText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tovrelin {

// The head of a text's block; the bytes follow it. A block in a mapping of its own knows the
// mapping's length, a heap block has 0 there.
struct SharedText::Block
{
    // Stays 1 while a TextBuffer owns the block; that one reference becomes the frozen text's.
    std::atomic<std::size_t> refs;
    std::size_t mapLength;

    char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }

    // Relaxed order is enough because the caller already holds a reference, so the block cannot be
    // freed meanwhile.
    void Retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept
    {
        // fetch_sub returns the count before the decrement, so 1 means this was the last
        // reference. The acquire-release order makes other threads' use of the bytes finish before
        // they are freed.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Free(this);
    }
    static void Free(Block* block) noexcept
    {
        if (block->mapLength != 0)
            ::munmap(block, block->mapLength);
        else
            std::free(block);
    }
};

namespace {

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Bytes of mapping for a block with a head of head bytes that holds capacity bytes; 0 when
// that cannot be counted.
std::size_t MapLengthFor(std::size_t head, std::size_t capacity)
{
    const std::size_t page = PageSize();
    // Leaving room for the head and a whole page keeps the rounding below from overflowing. With a
    // 16-byte head, 4096-byte pages and capacity 5000, the result is 8192.
    if (capacity > SIZE_MAX - head - page)
        return 0;
    return (head + capacity + page - 1) / page * page;
}

} // namespace

SharedText::SharedText(std::string_view bytes)
{
    // An empty text owns no block, which is why the other members test m_block first.
    if (bytes.empty())
        return;
    if (bytes.size() > SIZE_MAX - sizeof(Block))
        throw std::bad_alloc();
    void* memory = std::malloc(sizeof(Block) + bytes.size());
    if (memory == nullptr)
        throw std::bad_alloc();
    m_block = new (memory) Block{{1}, 0};
    std::memcpy(m_block->Bytes(), bytes.data(), bytes.size());
    m_data = m_block->Bytes();
    m_size = bytes.size();
}

SharedText::SharedText(const SharedText& other) noexcept
    : m_block(other.m_block), m_data(other.m_data), m_size(other.m_size)
{
    if (m_block != nullptr)
        m_block->Retain();
}

SharedText::SharedText(SharedText&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)), m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0))
{}

SharedText& SharedText::operator=(const SharedText& other) noexcept
{
    // The copy takes its reference before the old block is released, so assigning a text to itself
    // cannot free its bytes.
    SharedText copy(other);
    *this = std::move(copy);
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept
{
    // Without this test a self-move could release the block and then go on using it.
    if (this != &other) {
        if (m_block != nullptr)
            m_block->Release();
        m_block = std::exchange(other.m_block, nullptr);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SharedText::~SharedText()
{
    if (m_block != nullptr)
        m_block->Release();
}

// Out-of-range arguments are clamped: on 10 bytes, Slice(8, 5) gives the last 2 and Slice(12, 3)
// gives an empty text. Even a short slice keeps the whole block alive.
SharedText SharedText::Slice(std::size_t pos, std::size_t count) const noexcept
{
    pos = std::min(pos, m_size);
    count = std::min(count, m_size - pos);
    SharedText part;
    if (count == 0)
        return part;
    part.m_block = m_block;
    part.m_block->Retain();
    part.m_data = m_data + pos;
    part.m_size = count;
    return part;
}

TextBuffer::~TextBuffer()
{
    // The block has not been shared yet, so it is freed without going through the count.
    if (m_block != nullptr)
        SharedText::Block::Free(m_block);
}

char* TextBuffer::Data() noexcept
{
    return m_block != nullptr ? m_block->Bytes() : nullptr;
}

// Returns where the next bytes go, with room for at least extra of them, and leaves m_size alone.
// Growing may move the block, so pointers obtained earlier must not be used afterwards.
char* TextBuffer::Reserve(std::size_t extra)
{
    using Block = SharedText::Block;
    if (m_block != nullptr && extra <= m_capacity - m_size)
        return m_block->Bytes() + m_size;
    if (extra > SIZE_MAX / 2 - m_size)
        throw std::bad_alloc();
    const std::size_t needed = m_size + extra;
    // Growing by at least a quarter keeps repeated small appends from reallocating each time: a
    // full 1000-byte buffer asked for 10 more gets 1250.
    const std::size_t capacity = std::max(needed, m_capacity + m_capacity / 4);

    if (capacity < MappedFrom) {
        // Only heap blocks get here, since a mapped block's capacity is already at least
        // MappedFrom and growth never lowers it. If the call fails, the old block stays owned and
        // intact.
        void* memory = std::realloc(m_block, sizeof(Block) + capacity);
        if (memory == nullptr)
            throw std::bad_alloc();
        // With no block yet, realloc acts as malloc and the head must be constructed; otherwise it
        // is carried over with the bytes.
        if (m_block == nullptr)
            new (memory) Block{{1}, 0};
        m_block = static_cast<Block*>(memory);
        m_capacity = capacity;
        return m_block->Bytes() + m_size;
    }

    const std::size_t length = MapLengthFor(sizeof(Block), capacity);
    if (length == 0)
        throw std::bad_alloc();
    if (m_block != nullptr && m_block->mapLength != 0) {
        // The pages move to a larger mapping (or it grows in place); nothing is copied.
        void* moved = ::mremap(m_block, m_block->mapLength, length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            throw std::bad_alloc();
        m_block = static_cast<Block*>(moved);
        m_block->mapLength = length;
    } else {
        void* mapped =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto* block = new (mapped) Block{{1}, length};
        if (m_block != nullptr) {
            std::memcpy(block->Bytes(), m_block->Bytes(), m_size); // less than MappedFrom
            Block::Free(m_block);
        }
        m_block = block;
    }
    // The space gained by rounding up to whole pages counts as capacity too.
    m_capacity = length - sizeof(Block);
    return m_block->Bytes() + m_size;
}

void TextBuffer::Truncate(std::size_t size) noexcept
{
    m_size = std::min(size, m_size);
}

// Empties the buffer, which can then be filled again, and trims the block to the text's size.
SharedText TextBuffer::Freeze() noexcept
{
    using Block = SharedText::Block;
    SharedText text;
    Block* block = std::exchange(m_block, nullptr);
    const std::size_t size = std::exchange(m_size, 0);
    m_capacity = 0;
    if (block == nullptr)
        return text;
    if (size == 0) {
        Block::Free(block);
        return text;
    }
    if (block->mapLength != 0) {
        const std::size_t length = MapLengthFor(sizeof(Block), size);
        // A mapping shrinks where it is; the pages past the text go back to the system.
        if (length < block->mapLength && ::mremap(block, block->mapLength, length, 0) != MAP_FAILED)
            block->mapLength = length;
    } else if (void* memory = std::realloc(block, sizeof(Block) + size)) {
        block = static_cast<Block*>(memory);
    }
    // If trimming failed, the block is still valid at its old size and is used as it is.
    text.m_block = block;
    text.m_data = block->Bytes();
    text.m_size = size;
    return text;
}

} // namespace tovrelin
