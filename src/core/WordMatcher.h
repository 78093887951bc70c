// Finds whether any of a set of words occurs in the upper case of a text, in one pass over the
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrelin {

// An Aho-Corasick automaton over the bytes of already upper-cased words, built once per list.
// A text is upper-cased as it is read (by the rules of UpperCase: valid UTF-8 character by
// character, any other text byte by byte by code page 1251) and each byte costs one step,
// whatever the number or the length of the words. Empty words occur in no text.
class WordMatcher
{
public:
    // Up to this many table entries (states times byte classes) the automaton is a full table,
    // one lookup a byte; a larger one keeps only its trie edges and failure links.
    static constexpr std::size_t DefaultTableLimit = std::size_t{1} << 22;

    WordMatcher() = default;
    explicit WordMatcher(const std::vector<std::string>& upperWords,
                         std::size_t tableLimit = DefaultTableLimit);

    // True when the matcher has no word, so that it finds nothing.
    bool Empty() const { return m_stateCount == 0; }
    // Whether the full table is used (false: edges and failure links).
    bool Tabled() const { return !m_table.empty(); }

    // Whether any word occurs as a contiguous run of bytes in UpperCase(text).
    bool FoundIn(std::string_view text) const;

private:
    static constexpr uint32_t Found = UINT32_MAX;

    uint32_t SparseStep(uint32_t state, unsigned char byte) const;

    std::size_t m_stateCount = 0;
    // The full table: byte -> class, and states times classes; an entry is the next state, or
    // Found where a word ends.
    uint16_t m_class[256] = {};
    std::size_t m_classCount = 0;
    std::vector<uint32_t> m_table;
    // The sparse form: each state's edges sorted by byte (from m_edgeStart[s] to
    // m_edgeStart[s + 1]), its failure link, and whether a word ends there or on its failure chain.
    std::vector<uint32_t> m_edgeStart;
    std::vector<unsigned char> m_edgeByte;
    std::vector<uint32_t> m_edgeTarget;
    std::vector<uint32_t> m_fail;
    std::vector<bool> m_output;
};

} // namespace tovrelin
