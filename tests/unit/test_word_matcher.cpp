// The one-pass word matcher against the word-by-word status test it replaced, kept here.
#include "core/BadWords.h"
#include "core/TextCodec.h"
#include "core/WordMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tovrelin {
namespace {

// The status test as it was: every upper-cased word searched for in the text's upper case, a
// piece of the upper case at a time for a long text, the last bytes of the pieces kept in front
// of the next one.
Status WordByWordStatus(std::string_view text, const BadWordList& words)
{
    if (words.empty() || text.empty())
        return Status::Good;
    std::vector<std::string> upperWords;
    std::size_t longest = 0;
    for (const std::string& word : words) {
        upperWords.push_back(UpperCase(word));
        longest = std::max(longest, upperWords.back().size());
    }
    if (longest == 0)
        return Status::Good;
    const auto anyIn = [&](const std::string& upper) {
        for (const std::string& word : upperWords)
            if (!word.empty() && upper.find(word) != std::string::npos)
                return true;
        return false;
    };
    constexpr std::size_t PieceSize = std::size_t{1} << 16;
    if (text.size() <= PieceSize)
        return anyIn(UpperCase(text)) ? Status::Bad : Status::Good;
    std::string window;
    const bool found = UpperCasePieces(text, PieceSize, [&](std::string_view piece) {
        window.append(piece);
        if (anyIn(window))
            return true;
        window.erase(0, window.size() - std::min(window.size(), longest - 1));
        return false;
    });
    return found ? Status::Bad : Status::Good;
}

// Every form of the new test agrees with the old one: the list's own matcher, MessageStatus,
// and the matcher without its table (the form a very large list gets).
void ExpectSameStatus(const std::string& text, const BadWordList& words)
{
    const Status expected = WordByWordStatus(text, words);
    std::vector<std::string> upperWords;
    for (const std::string& word : words)
        upperWords.push_back(UpperCase(word));
    const WordMatcher untabled(upperWords, 0);
    ASSERT_FALSE(untabled.Tabled());
    const auto shown = [&] {
        std::string s =
            "text '" + text.substr(0, 80) + "' (" + std::to_string(text.size()) + " bytes), words";
        for (const std::string& word : words)
            s += " '" + word + "'";
        return s;
    };
    ASSERT_EQ(BadWords(words).StatusOf(text), expected) << shown();
    ASSERT_EQ(MessageStatus(text, words), expected) << shown();
    ASSERT_EQ(untabled.FoundIn(text) ? Status::Bad : Status::Good, expected) << shown();
}

TEST(WordMatcher, SameStatusAsWordByWordForATableOfCases)
{
    struct Case
    {
        std::string text;
        BadWordList words;
    };
    const Case cases[] = {
        {"Badge printed", {"bad", "no answer"}},
        {"all fine", {"bad", "no answer"}},
        {"", {"bad"}},
        {"anything", {}},
        {"anything", {""}},
        {"anything", {"", "", ""}},
        {"", {""}},
        {"short", {"a much longer word than the text"}},
        {"short", {"shorter", "short!"}},
        // Overlapping words, words inside words, and failure links back into another word.
        {"abcd", {"bcdx", "cd"}},
        {"abcd", {"abce", "bcd"}},
        {"aaab", {"aab"}},
        {"aaaa", {"aaaaa"}},
        {"ushers", {"he", "she", "his", "hers"}},
        {"abababc", {"ababc"}},
        {"abababd", {"ababc", "babd"}},
        {"xyz", {"xyzw", "yz"}},
        {"xyz", {"xyzw", "yzw"}},
        {"no  answer", {"no answer"}},
        {"two words", {" "}},
        // Code page 1251: lower-case Cyrillic, yo, the short u, and bytes with no capital.
        {"\xCE\xD8\xC8\xC1\xCA\xC0 \xA8\xCB\xCA\xC0", {"\xEE\xF8\xE8\xE1\xEA\xE0"}},
        {"\xA8\xCB\xCA\xC0", {"\xB8\xEB"}},
        {"\xA1\xB2", {"\xA2\xB3"}},
        {"\xB5\xB5", {"\xB5"}},
        {"\xFF\xFE", {"\xDF\xDE"}},
        // UTF-8: character by character, a length that changes (dotless i to I), no folding of
        // accents, a word in UTF-8 against a text in code page 1251 and the other way round.
        {"\xD0\x9E\xD0\xA8\xD0\x98\xD0\x91\xD0\x9A\xD0\x90", {"\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1"}},
        {"\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9"}},
        {"caf\xC3\xA9", {"CAFE"}},
        {"\xC4\xB1\xC4\xB1x", {"IIX"}},
        {"\xC4\xB1x", {"\xC4\xB1X"}},
        {"stra\xC3\x9F"
         "e",
         {"STRASSE"}},
        {"\xEF\xAC\x80", {"FF"}},
        {"\xC7\x85", {"\xC7\x84"}},
        {"\xF0\x9F\x98\x80 ok", {"\xF0\x9F\x98\x80 OK"}},
        {"\xD0\xB0", {"\xE0"}},
        {"\xE0", {"\xD0\xB0"}},
        // Not UTF-8 (an overlong form, a surrogate, a cut sequence, a lone continuation byte):
        // code page 1251 byte by byte, also where the bytes look like UTF-8.
        {"\xC0\x80\xD0\xB0", {"\xD0\x90"}},
        {"\xED\xA0\x80 abc", {"ABC"}},
        {"\xD0\xB0\xE2\x82", {"\xD0\x90"}},
        {"\x80 \xD0\xB0", {"\xD0\xB0"}},
        {"\xF4\x90\x80\x80", {"\xF4\x90\x80\x80"}},
    };
    for (const Case& c : cases)
        ExpectSameStatus(c.text, c.words);
}

// Random texts and lists over a small alphabet that is rich in near matches: ASCII letters of
// both cases, code page 1251 letters, pieces of UTF-8 (some cut), and bytes that change length
// when upper-cased. Words are often taken from the text, with their case or a byte changed.
TEST(WordMatcher, SameStatusAsWordByWordForRandomTextsAndLists)
{
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             "A",
                                             "B",
                                             " ",
                                             "ab",
                                             "\xE0",
                                             "\xC0",
                                             "\xB8",
                                             "\xA8",
                                             "\xFF",
                                             "\xDF",
                                             "\xD0\xB0",
                                             "\xD0\x90",
                                             "\xD1\x91",
                                             "\xC4\xB1",
                                             "I",
                                             "i",
                                             "\xC3\x9F",
                                             "\xD0",
                                             "\x80",
                                             "\xED\xA0\x80",
                                             "\xF0\x9F\x98\x80",
                                             ";"};
    std::mt19937 random(31);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = below(24); n > 0; --n)
            text += pieces[below(pieces.size())];
        BadWordList words;
        for (std::size_t n = below(6); n > 0; --n) {
            std::string word;
            if (!text.empty() && below(2) == 0) {
                const std::size_t from = below(text.size());
                word = text.substr(from, 1 + below(6));
                if (below(3) == 0)
                    word = UpperCase(word);
                if (below(4) == 0)
                    word[below(word.size())] = static_cast<char>(below(256));
            } else {
                for (std::size_t k = below(4); k > 0; --k)
                    word += pieces[below(pieces.size())];
            }
            words.push_back(word);
        }
        ExpectSameStatus(text, words);
    }
}

// Long texts, where the old test worked a piece at a time: words planted anywhere, across the
// seams of its pieces too, in each rule of upper-casing.
TEST(WordMatcher, SameStatusAsWordByWordForLongTexts)
{
    const std::string fillers[] = {"the quick brown fox ", "\xEF\xF0\xE8\xE2\xE5\xF2 ",
                                   "\xD0\xBF\xD1\x80\xD0\xB8 \xC4\xB1"};
    std::mt19937 random(1251);
    for (const std::string& filler : fillers) {
        std::string before;
        while (before.size() < 200000)
            before += filler;
        for (int round = 0; round < 12; ++round) {
            std::string text = before;
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, text.size() / filler.size())(random) *
                filler.size();
            const std::string planted = filler + "Zx" + filler;
            if (round % 3 != 0)
                text.insert(std::min(at, text.size()), planted);
            const BadWordList words = {UpperCase(filler + "zX" + filler.substr(0, 2)), "never",
                                       filler + filler + filler + "!"};
            ExpectSameStatus(text, words);
        }
    }
}

// The list with its table and a list too large for one both decide as the old test did with
// many words of which none occurs, then one that does, at the very end.
TEST(WordMatcher, ManyWordsTabledOrNot)
{
    BadWordList words;
    for (int i = 0; i < 2000; ++i) {
        std::string word = "qz";
        for (int v = i, d = 0; d < 4; ++d, v /= 26)
            word += static_cast<char>('a' + v % 26);
        words.push_back(word);
    }
    std::string text;
    while (text.size() < 100000)
        text += "the quick brown fox jumps over the lazy dog qz ";
    ExpectSameStatus(text, words);
    ExpectSameStatus(text + "QZbcda", words);
    std::vector<std::string> upperWords;
    for (const std::string& word : words)
        upperWords.push_back(UpperCase(word));
    EXPECT_TRUE(WordMatcher(upperWords).Tabled());

    // Words that hold every byte value between them.
    BadWordList everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(std::string(2, static_cast<char>(b)));
    for (const std::string text : {"\xFF\xFF", "\xFE\xFF\xFE", "\x01\x01", "ab", "aA",
                                   "\xD0\xB0\xD0\xB0", "\xD0\xB0\xD0\x90"})
        ExpectSameStatus(text, everyByte);
    ExpectSameStatus(std::string("a\0\0", 3), everyByte);
    EXPECT_TRUE(WordMatcher().Empty());
    EXPECT_TRUE(WordMatcher({"", ""}).Empty());
    EXPECT_FALSE(WordMatcher().FoundIn("anything"));
}

} // namespace
} // namespace tovrelin
