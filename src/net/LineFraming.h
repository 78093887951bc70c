// One connection's line: the bytes before its first CR LF, taken as they come, NULs removed.
#pragma once

#include "core/SharedText.h"
#include "net/MemoryBudget.h"

#include <string_view>

namespace tovrelin {

// Frames one line from the bytes of a connection, however they are split. The line is every
// byte before the first CR LF (the CR LF dropped, nothing after it kept), less its NUL bytes.
// A NUL between a CR and a LF does not make them a CR LF. The bytes held count against the
// line's charge.
class LineFraming
{
public:
    explicit LineFraming(LineCharge charge = {}) : m_charge(std::move(charge)) {}

    enum class Fed
    {
        More,    // no CR LF yet
        Ended,   // the first CR LF has come: the line is complete
        Refused, // the line cannot be held: past the budget, or no memory
    };
    // Takes the next bytes received (at least one).
    Fed Feed(std::string_view bytes);

    // Whether any byte has come, and whether the last one was a LF.
    bool AnyByte() const { return m_anyByte; }
    bool EndsInLf() const { return m_endsInLf; }

    // The line as it stands, with its charge (counted at the text's size from now on); the
    // framing is empty afterwards.
    SharedText Take(LineCharge& charge) noexcept;

private:
    // Appends the bytes less their NULs; false when the line cannot be held.
    bool Append(std::string_view bytes);

    TextBuffer m_text;
    LineCharge m_charge;
    bool m_anyByte = false;
    bool m_pendingCr = false; // the last byte was a CR: a LF next ends the line
    bool m_endsInLf = false;
};

} // namespace tovrelin
