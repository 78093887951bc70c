// One connection's line: the bytes before its first CR LF, taken as they come, NULs removed.
#include "net/LineFraming.h"

#include <algorithm>
#include <new>

namespace tovrelin {

LineFraming::Fed LineFraming::Feed(std::string_view bytes)
{
    if (bytes.empty())
        return Fed::More;
    m_anyByte = true;
    // A CR LF split over two reads: the CR was already appended as text, so it is taken back out.
    // "ab\r" followed by "\ncd" leaves "ab".
    if (m_pendingCr && bytes.front() == '\n') {
        m_text.Truncate(m_text.Size() - 1); // the CR that ended the previous bytes
        return Fed::Ended;
    }
    if (const std::size_t crlf = bytes.find("\r\n"); crlf != std::string_view::npos)
        return Append(bytes.substr(0, crlf)) ? Fed::Ended : Fed::Refused;
    if (!Append(bytes))
        return Fed::Refused;
    // Both flags look at the raw bytes, before NULs are removed: after "ab\r\0" no CR is pending,
    // so a LF that comes next is ordinary text.
    m_pendingCr = bytes.back() == '\r';
    m_endsInLf = bytes.back() == '\n';
    return Fed::More;
}

bool LineFraming::Append(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    char* into = nullptr;
    try {
        into = m_text.Reserve(bytes.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The charge follows the capacity, not the size, so the budget is asked only when the buffer
    // has really changed.
    if (m_text.Capacity() != m_charge.Bytes() &&
        !m_charge.GrowTo(m_text.Capacity(), m_text.Capacity() >= TextBuffer::MappedFrom))
        return false;
    char* const end = std::remove_copy(bytes.begin(), bytes.end(), into, '\0');
    m_text.Commit(static_cast<std::size_t>(end - into));
    return true;
}

SharedText LineFraming::Take(LineCharge& charge) noexcept
{
    SharedText text = m_text.Freeze();
    m_charge.Set(text.size());
    charge = std::move(m_charge);
    m_anyByte = m_pendingCr = m_endsInLf = false;
    return text;
}

} // namespace tovrelin
