// SharedText: an immutable byte string held once however many copies exist, and its buffer.
#include "core/SharedText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tovrelin {

// The head of every block. A short text's block is this head and the bytes (its size in the
// word); a large one's head goes on (LargeBlock) with where the text starts, its size, and the
// length of the mapping that holds it (0 for a heap block).
struct SharedText::Block
{
    // The top bit of word tells the two layouts apart, so a small block's size has to stay within
    // the 31 bits below it.
    static constexpr uint32_t LargeBit = 1u << 31;
    static constexpr uint32_t SizeMask = LargeBit - 1;

    std::atomic<uint32_t> refs;
    // A small block's size; a large block's LargeBit and, below it, its mark.
    std::atomic<uint32_t> word;

    bool Large() const noexcept { return (word.load(std::memory_order_relaxed) & LargeBit) != 0; }
    char* SmallBytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {

using Block = SharedText::Block;

// The head comes first, so a pointer to it and a pointer to the whole LargeBlock are the same
// address; AsLarge and Free rely on that.
struct LargeBlock
{
    Block head;
    uint64_t start;
    uint64_t size;
    uint64_t mapLength;

    char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

LargeBlock& AsLarge(Block* block) noexcept
{
    return *reinterpret_cast<LargeBlock*>(block);
}

// A block stands at the very start of its memory, so its own address is what munmap or free needs.
// mapLength has to be the mapping's current length, or pages would be left behind.
void Free(Block* block) noexcept
{
    if (block->Large() && AsLarge(block).mapLength != 0)
        ::munmap(block, AsLarge(block).mapLength);
    else
        std::free(block);
}

// Relaxed order is enough because the caller already holds a reference, so the count cannot reach
// zero meanwhile.
void Retain(Block* block) noexcept
{
    block->refs.fetch_add(1, std::memory_order_relaxed);
}

// The holder that takes the count from 1 to 0 frees the block; acquire-release order makes the
// other holders' earlier use of it happen before that.
void Release(Block* block) noexcept
{
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Free(block);
}

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Bytes of mapping for a large block of capacity bytes; 0 when that cannot be counted.
std::size_t MapLengthFor(std::size_t capacity)
{
    const std::size_t page = PageSize();
    if (capacity > SIZE_MAX - sizeof(LargeBlock) - page)
        return 0;
    // Rounds head and capacity up to whole pages: with 4096-byte pages, 32 + 1048576 bytes need
    // 257 pages, 1052672 bytes.
    return (sizeof(LargeBlock) + capacity + page - 1) / page * page;
}

} // namespace

SharedText::SharedText(std::string_view bytes)
{
    // The empty text has no block, which is why empty() needs only to test the pointer.
    if (bytes.empty())
        return;
    if (bytes.size() < Block::SizeMask) {
        void* memory = std::malloc(sizeof(Block) + bytes.size());
        if (memory == nullptr)
            throw std::bad_alloc();
        m_block = new (memory) Block{{1}, static_cast<uint32_t>(bytes.size())};
        std::memcpy(m_block->SmallBytes(), bytes.data(), bytes.size());
        return;
    }
    if (bytes.size() > SIZE_MAX - sizeof(LargeBlock))
        throw std::bad_alloc();
    void* memory = std::malloc(sizeof(LargeBlock) + bytes.size());
    if (memory == nullptr)
        throw std::bad_alloc();
    // A mapLength of 0 sends this block to std::free when the last holder lets go.
    auto* large = new (memory) LargeBlock{{{1}, Block::LargeBit}, 0, bytes.size(), 0};
    std::memcpy(large->Bytes(), bytes.data(), bytes.size());
    m_block = &large->head;
}

SharedText::SharedText(const SharedText& other) noexcept : m_block(other.m_block)
{
    if (m_block != nullptr)
        Retain(m_block);
}

SharedText::SharedText(SharedText&& other) noexcept : m_block(std::exchange(other.m_block, nullptr))
{}

SharedText& SharedText::operator=(const SharedText& other) noexcept
{
    // The copy takes its reference before the old block is released, so assigning a text to itself
    // or to another holder of the same block keeps the bytes alive.
    SharedText copy(other);
    *this = std::move(copy);
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept
{
    // Without this test a self-move could free the block and then put the dangling pointer back.
    if (this != &other) {
        if (m_block != nullptr)
            Release(m_block);
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

SharedText::~SharedText()
{
    if (m_block != nullptr)
        Release(m_block);
}

// The view borrows the block's bytes: it holds only while some SharedText keeps the block, and not
// past a Part that changes the block in place.
std::string_view SharedText::View() const noexcept
{
    if (m_block == nullptr)
        return {};
    if (!m_block->Large())
        return {m_block->SmallBytes(),
                m_block->word.load(std::memory_order_relaxed) & Block::SizeMask};
    LargeBlock& large = AsLarge(m_block);
    return {large.Bytes() + large.start, static_cast<std::size_t>(large.size)};
}

uint32_t SharedText::Mark() const noexcept
{
    if (m_block == nullptr || !m_block->Large())
        return 0;
    return m_block->word.load(std::memory_order_relaxed) & Block::SizeMask;
}

void SharedText::SetMark(uint32_t mark) const noexcept
{
    // The flag shares the word with the mark, so it is written again with each mark, and a mark's
    // own top bit is dropped.
    if (m_block != nullptr && m_block->Large())
        m_block->word.store(Block::LargeBit | (mark & Block::SizeMask), std::memory_order_relaxed);
}

SharedText SharedText::Part(std::size_t pos, std::size_t count) &&
{
    const std::string_view whole = View();
    // Position first, then count, so neither runs past the end: of 10 bytes, pos 8 and count 5
    // give the last 2.
    pos = std::min(pos, whole.size());
    count = std::min(count, whole.size() - pos);
    // The whole text is handed on even when shared. An empty text leaves here too, so m_block is
    // not null below.
    if (count == whole.size())
        return std::move(*this);
    if (count == 0) {
        *this = SharedText();
        return SharedText();
    }
    // Acquire pairs with the release in Release: when the count reads 1, former holders have
    // finished with the bytes about to change.
    if (m_block->refs.load(std::memory_order_acquire) != 1)
        return SharedText(whole.substr(pos, count));
    // The only holder: the block becomes the part.
    if (m_block->Large()) {
        LargeBlock& large = AsLarge(m_block);
        // start adds up over repeated cuts: a cut at 100 and then one at 50 leave it at 150.
        // mapLength stays, since the whole mapping is still to be unmapped.
        large.start += pos;
        large.size = count;
        m_block->word.store(Block::LargeBit, std::memory_order_relaxed); // a new text: no mark
    } else {
        // Source and target can overlap, hence memmove. The bytes must begin right after the head,
        // as a small block has no start field.
        std::memmove(m_block->SmallBytes(), m_block->SmallBytes() + pos, count);
        m_block->word.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
    }
    return std::move(*this);
}

TextBuffer::~TextBuffer()
{
    if (m_memory == nullptr)
        return;
    if (m_mapped)
        ::munmap(m_memory, m_length);
    else
        std::free(m_memory);
}

// The returned pointer lasts until the buffer next grows or is frozen. Room for the head is left
// in front of the text from the start, but the head itself is written only by Freeze.
char* TextBuffer::Reserve(std::size_t extra)
{
    const std::size_t head = m_mapped ? sizeof(LargeBlock) : sizeof(Block);
    if (m_memory != nullptr && extra <= m_capacity - m_size)
        return static_cast<char*>(m_memory) + head + m_size;
    if (extra > SIZE_MAX / 2 - m_size)
        throw std::bad_alloc();
    const std::size_t needed = m_size + extra;
    // A full buffer of 1000 bytes asked for 10 more grows to 1250, not 1010, so many small appends
    // cause few reallocations.
    const std::size_t capacity = std::max(needed, m_capacity + m_capacity / 4);

    // Only heap buffers come here: a mapped one already has a capacity of at least MappedFrom, and
    // capacity never shrinks while growing. With no memory yet, realloc acts as malloc.
    if (capacity < MappedFrom) {
        void* memory = std::realloc(m_memory, sizeof(Block) + capacity);
        if (memory == nullptr)
            throw std::bad_alloc();
        m_memory = memory;
        m_capacity = capacity;
        return static_cast<char*>(m_memory) + sizeof(Block) + m_size;
    }

    const std::size_t length = MapLengthFor(capacity);
    if (length == 0)
        throw std::bad_alloc();
    if (m_mapped) {
        // The pages move to a larger mapping (or it grows in place); nothing is copied.
        void* moved = ::mremap(m_memory, m_length, length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            throw std::bad_alloc();
        m_memory = moved;
    } else {
        void* mapped =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        // The text moves 24 bytes further from the start, since a large head is 32 bytes and a
        // small one 8. The heap block is freed only once the mapping exists, so a failed mmap
        // loses nothing.
        if (m_memory != nullptr) {
            // Less than MappedFrom bytes, once.
            std::memcpy(static_cast<char*>(mapped) + sizeof(LargeBlock),
                        static_cast<char*>(m_memory) + sizeof(Block), m_size);
            std::free(m_memory);
        }
        m_memory = mapped;
        m_mapped = true;
    }
    m_length = length;
    // The slack from rounding up to whole pages counts as capacity.
    m_capacity = length - sizeof(LargeBlock);
    return static_cast<char*>(m_memory) + sizeof(LargeBlock) + m_size;
}

void TextBuffer::Truncate(std::size_t size) noexcept
{
    m_size = std::min(size, m_size);
}

SharedText TextBuffer::Freeze() noexcept
{
    // The fields are cleared before anything else, so the buffer is empty and reusable on each way
    // out, and its destructor cannot free what the text now owns.
    void* memory = std::exchange(m_memory, nullptr);
    const std::size_t size = std::exchange(m_size, 0);
    const bool mapped = std::exchange(m_mapped, false);
    std::size_t length = std::exchange(m_length, 0);
    m_capacity = 0;
    if (memory == nullptr)
        return SharedText();
    if (size == 0) {
        if (mapped)
            ::munmap(memory, length);
        else
            std::free(memory);
        return SharedText();
    }
    if (mapped) {
        // A mapping shrinks where it is; the pages past the text go back to the system.
        const std::size_t fit = MapLengthFor(size);
        // If shrinking fails, the old length is kept, so that mapLength still covers the whole
        // mapping.
        if (fit < length && ::mremap(memory, length, fit, 0) != MAP_FAILED)
            length = fit;
        // A mapped text stays a large block however short Truncate made it, because Free must
        // unmap it.
        auto* large = new (memory) LargeBlock{{{1}, Block::LargeBit}, 0, size, length};
        return SharedText(&large->head);
    }
    // When realloc fails the old block is still valid, so it is used with its spare room.
    if (void* fit = std::realloc(memory, sizeof(Block) + size))
        memory = fit;
    return SharedText(new (memory) Block{{1}, static_cast<uint32_t>(size)});
}

} // namespace tovrelin
