#include "core/BadWords.h"

#include "core/TextCodec.h"

#include <algorithm>
#include <atomic>

namespace tovrelin {

namespace {

std::atomic<uint32_t> g_nextGeneration{1};

// Whether any upper-cased word occurs in the text's upper case. The upper case is made a piece
// at a time; the last bytes of the pieces looked at so far, one fewer than the longest word, stay
// in front of the next piece, so a word across two pieces is found: bounded memory, however long
// the text.
bool Occurs(std::string_view text, const std::vector<std::string>& upperWords)
{
    if (text.empty())
        return false;
    std::size_t longest = 0;
    for (const std::string& word : upperWords)
        longest = std::max(longest, word.size());
    if (longest == 0)
        return false;
    constexpr std::size_t PieceSize = std::size_t{1} << 16;
    if (text.size() <= PieceSize) {
        // A text of one piece, as nearly every message is, is upper-cased whole.
        const std::string upper = UpperCase(text);
        for (const std::string& word : upperWords)
            if (!word.empty() && upper.find(word) != std::string::npos)
                return true;
        return false;
    }
    std::string window;
    window.reserve(PieceSize + longest + 4);
    return UpperCasePieces(text, PieceSize, [&](std::string_view piece) {
        window.append(piece);
        for (const std::string& word : upperWords)
            if (!word.empty() && window.find(word) != std::string::npos)
                return true;
        const std::size_t keep = std::min(window.size(), longest - 1);
        window.erase(0, window.size() - keep);
        return false;
    });
}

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
    return Occurs(text, UpperWords(words)) ? Status::Bad : Status::Good;
}

BadWords::BadWords() : BadWords(BadWordList{}) {}

BadWords::BadWords(BadWordList words)
{
    Prepared prepared{std::move(words), {}, g_nextGeneration.fetch_add(1)};
    prepared.upperWords = UpperWords(prepared.words);
    m_prepared = std::make_shared<const Prepared>(std::move(prepared));
}

Status BadWords::StatusOf(std::string_view text) const
{
    const auto& upper = m_prepared->upperWords;
    if (upper.empty() || text.empty())
        return Status::Good;
    return Occurs(text, upper) ? Status::Bad : Status::Good;
}

} // namespace tovrelin
