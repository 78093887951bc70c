// SharedText: an immutable byte string held once however many copies exist, and its buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrelin {

// An immutable byte string whose bytes are held once, however many copies of it exist: a copy
// shares the bytes (a reference count, safe across threads). It is one pointer to one block:
// a short text's block has an 8-byte head, so a list of many short rows stays small.
class SharedText
{
public:
    SharedText() noexcept = default;
    // These copy the bytes into a block of their own (std::bad_alloc when there is no memory).
    SharedText(std::string_view bytes);
    SharedText(const std::string& bytes) : SharedText(std::string_view(bytes)) {}
    SharedText(const char* bytes) : SharedText(std::string_view(bytes)) {}

    SharedText(const SharedText& other) noexcept;
    SharedText(SharedText&& other) noexcept;
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText();

    std::string_view View() const noexcept;
    operator std::string_view() const noexcept { return View(); }
    operator std::string() const { return std::string(View()); }
    const char* data() const noexcept { return View().data(); }
    std::size_t size() const noexcept { return View().size(); }
    bool empty() const noexcept { return m_block == nullptr; }

    // A 31-bit mark kept with a large text's bytes (one held in a mapping of its own, as a
    // received line of about TextBuffer::MappedFrom bytes or more is) and seen by every copy: what
    // an owner worked out from the bytes once, such as their status. 0 until set; a small text
    // keeps none (SetMark does nothing), as it is quick to work out again. A part made in place
    // starts without one.
    uint32_t Mark() const noexcept;
    void SetMark(uint32_t mark) const noexcept;

    // The bytes [pos, pos + count) of this text (count cut at the end). A text that is the only
    // holder of its bytes becomes that part in place, a large one without moving a byte; a text
    // whose bytes are shared gives a copy of the part.
    SharedText Part(std::size_t pos, std::size_t count = std::string_view::npos) &&;

    friend bool operator==(const SharedText& a, std::string_view b) noexcept
    {
        return a.View() == b;
    }

    struct Block;

private:
    friend class TextBuffer;
    explicit SharedText(Block* block) noexcept : m_block(block) {}

    Block* m_block = nullptr; // none for the empty text
};

// Builds a text of unknown length without ever copying what it holds: small texts grow in the
// heap, large ones in a memory mapping of their own that the system enlarges in place or moves
// without copying (mremap). Growth asks for a quarter more each time, so the address space used
// stays close to the text's size. Every allocation failure is std::bad_alloc, and leaves what
// the buffer held unchanged.
class TextBuffer
{
public:
    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    std::size_t Size() const noexcept { return m_size; }
    // The bytes held for the text, used or not.
    std::size_t Capacity() const noexcept { return m_capacity; }

    // Room for at least extra bytes after the held ones; returns where they go.
    char* Reserve(std::size_t extra);
    // The first count bytes of the room just reserved now belong to the text.
    void Commit(std::size_t count) noexcept { m_size += count; }
    // Keeps the first size bytes.
    void Truncate(std::size_t size) noexcept;

    // The text, its spare room given back; the buffer is empty afterwards.
    SharedText Freeze() noexcept;

    // The size from which a text is held in a mapping of its own.
    static constexpr std::size_t MappedFrom = std::size_t{1} << 20;

private:
    void* m_memory = nullptr; // the heap block or the mapping
    bool m_mapped = false;
    std::size_t m_length = 0; // of the mapping
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace tovrelin
