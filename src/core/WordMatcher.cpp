// WordMatcher: one pass over a text's upper case for any of a set of words (Aho-Corasick).
#include "core/WordMatcher.h"

#include "core/CodePages.h"
#include "core/Utf8.h"

#include <QChar>

#include <algorithm>
#include <utility>

namespace tovrelin {

namespace {

// The trie while it is built: each state's edges in the order they were made.
struct BuildState
{
    std::vector<std::pair<unsigned char, uint32_t>> edges;
    uint32_t fail = 0;
    bool output = false;
};

uint32_t Child(const BuildState& state, unsigned char byte)
{
    for (const auto& [b, target] : state.edges)
        if (b == byte)
            return target;
    return 0; // the root is nobody's child
}

// Calls step(byte) for each byte of UpperCase(text) in order, until a step returns true;
// returns whether one did. ASCII is upper-cased alike by both rules.
template <class Step> bool ForEachUpperByte(std::string_view text, Step&& step)
{
    if (!IsValidUtf8(text)) {
        for (const char c : text)
            if (step(codepages::Cp1251Upper[static_cast<unsigned char>(c)]))
                return true;
        return false;
    }
    char32_t cp;
    char bytes[4];
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (step(codepages::Cp1251Upper[b]))
                return true;
            ++i;
            continue;
        }
        i += DecodeUtf8(text, i, cp);
        const std::size_t length = EncodeUtf8(QChar::toUpper(cp), bytes);
        for (std::size_t k = 0; k < length; ++k)
            if (step(static_cast<unsigned char>(bytes[k])))
                return true;
    }
    return false;
}

} // namespace

WordMatcher::WordMatcher(const std::vector<std::string>& upperWords, std::size_t tableLimit)
{
    std::vector<BuildState> trie(1);
    bool anyWord = false;
    for (const std::string& word : upperWords) {
        if (word.empty())
            continue;
        anyWord = true;
        uint32_t state = 0;
        for (const char c : word) {
            const auto byte = static_cast<unsigned char>(c);
            uint32_t next = Child(trie[state], byte);
            if (next == 0) {
                next = static_cast<uint32_t>(trie.size());
                trie[state].edges.emplace_back(byte, next);
                trie.emplace_back();
            }
            state = next;
        }
        trie[state].output = true;
    }
    if (!anyWord)
        return;

    // Failure links in breadth-first order: a state's link is the longest proper suffix of its
    // path that is also a path from the root; a word ending on that suffix ends here too.
    std::vector<uint32_t> order{0};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const uint32_t state = order[k];
        for (const auto& [byte, target] : trie[state].edges) {
            uint32_t fail = 0;
            if (state != 0) {
                for (uint32_t f = trie[state].fail;; f = trie[f].fail) {
                    if (const uint32_t next = Child(trie[f], byte); next != 0) {
                        fail = next;
                        break;
                    }
                    if (f == 0)
                        break;
                }
            }
            trie[target].fail = fail;
            trie[target].output = trie[target].output || trie[fail].output;
            order.push_back(target);
        }
    }
    m_stateCount = trie.size();

    bool used[256] = {};
    for (const BuildState& state : trie)
        for (const auto& edge : state.edges)
            used[edge.first] = true;
    m_classCount = 1; // class 0: every byte that no word holds
    for (int b = 0; b < 256; ++b)
        if (used[b])
            m_class[b] = static_cast<uint16_t>(m_classCount++);

    if (m_classCount <= tableLimit / m_stateCount && m_stateCount * m_classCount < Found) {
        // Entries hold the next state's row offset, so a step is one add and one load.
        m_table.assign(m_stateCount * m_classCount, 0);
        for (const uint32_t state : order) {
            uint32_t* row = &m_table[state * m_classCount];
            if (state != 0) {
                const uint32_t* failRow = &m_table[trie[state].fail * m_classCount];
                std::copy(failRow, failRow + m_classCount, row);
            }
            for (const auto& [byte, target] : trie[state].edges)
                row[m_class[byte]] = static_cast<uint32_t>(target * m_classCount);
        }
        for (uint32_t& entry : m_table)
            if (trie[entry / m_classCount].output)
                entry = Found;
        return;
    }

    m_edgeStart.reserve(m_stateCount + 1);
    m_fail.reserve(m_stateCount);
    m_output.reserve(m_stateCount);
    for (BuildState& state : trie) {
        std::sort(state.edges.begin(), state.edges.end());
        m_edgeStart.push_back(static_cast<uint32_t>(m_edgeByte.size()));
        for (const auto& [byte, target] : state.edges) {
            m_edgeByte.push_back(byte);
            m_edgeTarget.push_back(target);
        }
        m_fail.push_back(state.fail);
        m_output.push_back(state.output);
        std::vector<std::pair<unsigned char, uint32_t>>().swap(state.edges);
    }
    m_edgeStart.push_back(static_cast<uint32_t>(m_edgeByte.size()));
}

uint32_t WordMatcher::SparseStep(uint32_t state, unsigned char byte) const
{
    for (;;) {
        const auto first = m_edgeByte.begin() + m_edgeStart[state];
        const auto last = m_edgeByte.begin() + m_edgeStart[state + 1];
        const auto at = std::lower_bound(first, last, byte);
        if (at != last && *at == byte)
            return m_edgeTarget[static_cast<std::size_t>(at - m_edgeByte.begin())];
        if (state == 0)
            return 0;
        state = m_fail[state];
    }
}

bool WordMatcher::FoundIn(std::string_view text) const
{
    if (Empty() || text.empty())
        return false;
    if (Tabled()) {
        uint32_t row = 0;
        return ForEachUpperByte(text, [&](unsigned char byte) {
            row = m_table[row + m_class[byte]];
            return row == Found;
        });
    }
    uint32_t state = 0;
    return ForEachUpperByte(text, [&](unsigned char byte) {
        state = SparseStep(state, byte);
        return m_output[state];
    });
}

} // namespace tovrelin
