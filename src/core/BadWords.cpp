// The bad-word list, its two text forms and the message status test.
#include "core/BadWords.h"

#include "core/TextCodec.h"

#include <atomic>

namespace tovrelin {

namespace {

// Decides whether a text contains a listed word, either with a matcher built for one call or with
// a prepared one that BadWords holds through a shared pointer. Words are upper-cased before they
// enter a matcher. Each prepared list draws a number from this counter, and that number, packed
// into a text's mark, lets a later query with the same list skip the search.
std::atomic<uint32_t> g_nextGeneration{1};

// A status kept in a text's mark: 30 bits of the list's generation, then bad. A generation
// whose 30 bits are 0 gives no mark.
constexpr uint32_t GenerationBits = (1u << 30) - 1;

std::vector<std::string> UpperWords(const BadWordList& words)
{
    std::vector<std::string> upper;
    upper.reserve(words.size());
    for (const std::string& word : words)
        upper.push_back(UpperCase(word));
    return upper;
}

} // namespace

BadWordList ParseBadWords(std::string_view text)
{
    BadWordList words;
    std::string_view rest = text;
    for (;;) {
        // Cutting from the right gives the last word first: "a;b;" yields an empty piece, which is
        // dropped, then "b", then "a".
        const std::size_t p = rest.rfind(';');
        const std::string_view piece = p == std::string_view::npos ? rest : rest.substr(p + 1);
        if (!piece.empty())
            words.emplace_back(piece);
        if (p == std::string_view::npos)
            return words;
        rest = rest.substr(0, p);
    }
}

std::string JoinBadWords(const BadWordList& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += word;
        text += ';';
    }
    return text;
}

Status MessageStatus(std::string_view text, const BadWordList& words)
{
    if (words.empty() || text.empty())
        return Status::Good;
    return WordMatcher(UpperWords(words)).FoundIn(text) ? Status::Bad : Status::Good;
}

BadWords::BadWords() : BadWords(BadWordList{}) {}

BadWords::BadWords(BadWordList words)
{
    // The matcher is filled in a second step from prepared.words, because the parameter has been
    // moved from by then.
    Prepared prepared{std::move(words), {}, g_nextGeneration.fetch_add(1)};
    prepared.matcher = WordMatcher(UpperWords(prepared.words));
    m_prepared = std::make_shared<const Prepared>(std::move(prepared));
}

Status BadWords::StatusOf(std::string_view text) const
{
    return m_prepared->matcher.FoundIn(text) ? Status::Bad : Status::Good;
}

Status BadWords::StatusOf(const SharedText& text) const
{
    const uint32_t generation = m_prepared->generation & GenerationBits;
    const uint32_t mark = text.Mark();
    // Generation 5 with a bad word is kept as 5 << 1 | 1 = 11; read back, 11 >> 1 gives 5 and the
    // low bit gives Bad. A mark with another number falls through to a search.
    if (generation != 0 && mark >> 1 == generation)
        return (mark & 1u) != 0 ? Status::Bad : Status::Good;
    const Status status = StatusOf(text.View());
    if (generation != 0)
        text.SetMark(generation << 1 | (status == Status::Bad ? 1u : 0u));
    return status;
}

} // namespace tovrelin
