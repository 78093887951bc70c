// The settings file's line reader.
#include "storage/LineReader.h"

#include "core/Errors.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tovrelin {

namespace {

// Cuts a byte stream into lines, wherever the source's chunks happen to break. Both reading
// methods call Fill before they touch m_chunk[m_pos], and Fill takes a new chunk only when the
// current one is used up, since the source may reuse its buffer. SkipByteOrderMark has to run
// before the first ReadLine, which starts with whatever it left in m_carried.
constexpr std::size_t kReadChunkSize = 64 * 1024;

constexpr std::string_view kLineStops{"\n\r\x1A", 3};

} // namespace

FileSource::FileSource(int fd)
    : m_fd(fd), m_buffer(std::make_unique_for_overwrite<char[]>(kReadChunkSize))
{}

std::string_view FileSource::NextChunk()
{
    for (;;) {
        const ssize_t count = ::read(m_fd, m_buffer.get(), kReadChunkSize);
        if (count >= 0)
            return {m_buffer.get(), static_cast<std::size_t>(count)};
        // A signal can interrupt the read before any byte came; that is no failure, so the read is
        // repeated.
        if (errno != EINTR)
            throw InOutFromErrno(errno);
    }
}

void LineReader::SkipByteOrderMark()
{
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Matched byte by byte because the mark may be split between chunks. EF BB 41 leaves EF BB
    // carried and 41 unread.
    while (m_carried.size() < kMark.size() && Fill() && m_chunk[m_pos] == kMark[m_carried.size()])
        m_carried += m_chunk[m_pos++];
    if (m_carried == kMark)
        m_carried.clear();
}

std::string LineReader::ReadLine()
{
    std::string line = std::exchange(m_carried, {});
    while (Fill()) {
        const std::size_t stop = m_chunk.find_first_of(kLineStops, m_pos);
        const std::size_t end = stop == std::string_view::npos ? m_chunk.size() : stop;
        line.append(m_chunk.substr(m_pos, end - m_pos));
        m_pos = end;
        if (stop == std::string_view::npos)
            continue;
        switch (m_chunk[stop]) {
        case '\n':
            ++m_pos;
            return line;
        case '\r':
            ++m_pos;
            // The LF may be in the next chunk, so Fill runs before the look. "a\rb\n" gives
            // "a\rb".
            if (Fill() && m_chunk[m_pos] == '\n') {
                ++m_pos;
                return line;
            }
            line += '\r';
            break;
        default: // the end-of-file mark, left for AtEnd to find
            return line;
        }
    }
    return line;
}

bool LineReader::Fill()
{
    while (m_pos == m_chunk.size()) {
        if (m_drained)
            return false;
        m_chunk = m_source.NextChunk();
        m_pos = 0;
        m_drained = m_chunk.empty();
    }
    return true;
}

// The result points into bytes or buffer, so both must outlive it.
std::string_view TextOf(const std::string& bytes, std::string& buffer)
{
    if (bytes.find('\r') == std::string::npos)
        return bytes;
    buffer = bytes;
    std::erase(buffer, '\r');
    return buffer;
}

} // namespace tovrelin
