#pragma once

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
// upper-cased words are prepared once per replacement, and each replacement gets a new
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

private:
    struct Prepared
    {
        BadWordList words;
        std::vector<std::string> upperWords;
        uint32_t generation;
    };
    std::shared_ptr<const Prepared> m_prepared;
};

} // namespace tovrelin
