// The settings file's line reader: bytes from a file or from memory, chunk by chunk, cut into
// lines by the file's rules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tovrelin {

// Ctrl-Z: at the start of a line the file ends there; inside a line it ends the line's text.
inline constexpr char kEndOfFileMark = '\x1A';

// The file's bytes, chunk by chunk, in order; an empty chunk means no byte is left.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The view stays valid until the next call.
    virtual std::string_view NextChunk() = 0;
};

// The bytes of a text in memory, chunkSize at a time (0: all at once).
class MemorySource final : public ByteSource
{
public:
    MemorySource(std::string_view bytes, std::size_t chunkSize)
        : m_rest(bytes), m_chunkSize(chunkSize == 0 ? bytes.size() : chunkSize)
    {}

    std::string_view NextChunk() override
    {
        const std::string_view chunk = m_rest.substr(0, m_chunkSize);
        m_rest.remove_prefix(chunk.size());
        return chunk;
    }

private:
    std::string_view m_rest;
    std::size_t m_chunkSize;
};

// The bytes of an open file, read a chunk at a time.
class FileSource final : public ByteSource
{
public:
    explicit FileSource(int fd);

    // Raises InOutError when the system fails to read.
    std::string_view NextChunk() override;

private:
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
};

// Lines by the reader's rules: LF ends a line and a CR right before it belongs to the line end;
// a lone CR does not end the line (it is dropped from the line's text, see TextOf); the
// end-of-file mark ends the line and stays unread, so the file is at its end from then on. No
// length limit, no trimming. A UTF-8 byte-order mark at the very start is passed over.
class LineReader
{
public:
    explicit LineReader(ByteSource& source) : m_source(source) {}

    // Passes over a byte-order mark at the start; bytes that only begin like one stay for line 1.
    void SkipByteOrderMark();

    // True when no byte is left or the next byte is the end-of-file mark.
    bool AtEnd() { return m_carried.empty() && (!Fill() || m_chunk[m_pos] == kEndOfFileMark); }

    // The line's bytes as the file has them, lone CRs included, without its line end.
    std::string ReadLine();

private:
    // Makes at least one byte available at m_pos; false when the source has none left.
    bool Fill();

    ByteSource& m_source;
    std::string_view m_chunk;
    std::size_t m_pos = 0;
    bool m_drained = false;
    std::string m_carried; // the start of line 1, read while looking for a byte-order mark
};

// A line's text: its bytes without the lone CRs, which are no part of it. Every CR that
// ReadLine leaves in a line is a lone one.
std::string_view TextOf(const std::string& bytes, std::string& buffer);

} // namespace tovrelin
