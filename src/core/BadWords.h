// The bad-word list, its two text forms and the message status test.
#pragma once

#include "core/SharedText.h"
#include "core/WordMatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrelin {

// An ordered list of non-empty 8-bit words; duplicates allowed.
using BadWordList = std::vector<std::string>;

enum class Status : uint8_t
{
    Good,
    Bad
};

// Splits a ";"-separated text into words, last word first; empty pieces are dropped,
// blanks and letter case kept.
BadWordList ParseBadWords(std::string_view text);

// Every word followed by ";", in list order.
std::string JoinBadWords(const BadWordList& words);

// Bad when any word occurs in the text, letter case ignored by UpperCase; good otherwise.
Status MessageStatus(std::string_view text, const BadWordList& words);

// The bad-word list as the record holds it: replaced whole, never edited in place. The
// matcher of its upper-cased words is built once per replacement, so a status costs one pass
// over the text whatever the number of words, and each replacement gets a new
// generation number, so a status remembered with the generation it was decided under is
// the status the current list decides.
class BadWords
{
public:
    BadWords();
    explicit BadWords(BadWordList words);

    const BadWordList& List() const { return m_prepared->words; }
    uint32_t Generation() const { return m_prepared->generation; }
    Status StatusOf(std::string_view text) const;
    // The same status, worked out once per list for a large text: it is kept in the text's
    // mark, with this list's generation, for every holder of the bytes (the intake, each list's
    // row) to find.
    Status StatusOf(const SharedText& text) const;
    // Texts that would convert to either of the above are plain bytes.
    Status StatusOf(const std::string& text) const { return StatusOf(std::string_view(text)); }
    Status StatusOf(const char* text) const { return StatusOf(std::string_view(text)); }

private:
    struct Prepared
    {
        BadWordList words;
        WordMatcher matcher;
        uint32_t generation;
    };
    std::shared_ptr<const Prepared> m_prepared;
};

} // namespace tovrelin
