// The bad-word list's two text forms and the message status test.
#include "core/BadWords.h"
#include "core/TextCodec.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tovrelin {
namespace {

TEST(ParseBadWords, SplitsAtSemicolonsLastWordFirst)
{
    struct Case
    {
        std::string text;
        BadWordList words;
    };
    const Case cases[] = {
        {"", {}},
        {";", {}},
        {";;;", {}},
        {"spam", {"spam"}},
        {" a ; b", {" b", " a "}},
        {"x;;y;", {"y", "x"}},
        {"bad;no answer;", {"no answer", "bad"}},
        {";lead", {"lead"}},
        {"Mixed Case;\xC0\xE1", {"\xC0\xE1", "Mixed Case"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBadWords(c.text), c.words) << "'" << c.text << "'";
}

TEST(JoinBadWords, EveryWordFollowedBySemicolon)
{
    EXPECT_EQ(JoinBadWords({}), "");
    EXPECT_EQ(JoinBadWords({"bad", "no answer"}), "bad;no answer;");
    EXPECT_EQ(JoinBadWords({" b", " a "}), " b; a ;");
}

TEST(JoinBadWords, ParsingTheJoinReversesTheList)
{
    const BadWordList defaults{"bad", "no answer"};
    const BadWordList once = ParseBadWords(JoinBadWords(defaults));
    EXPECT_EQ(once, (BadWordList{"no answer", "bad"}));
    EXPECT_EQ(ParseBadWords(JoinBadWords(once)), defaults);
}

TEST(MessageStatus, AnyWordInAnyCaseMakesTheTextBad)
{
    struct Case
    {
        std::string text;
        BadWordList words;
        Status status;
    };
    const BadWordList defaults{"bad", "no answer"};
    const Case cases[] = {
        {"Badge printed", defaults, Status::Bad},
        {"NO ANSWER from host", defaults, Status::Bad},
        {"all fine", defaults, Status::Good},
        {"", defaults, Status::Good},
        {"anything bad", {}, Status::Good},
        {"two words", {" "}, Status::Bad},
        {"oneword", {" "}, Status::Good},
        {"no  answer", defaults, Status::Good}, // blanks are part of a word
        // Code page 1251: lower-case Cyrillic words find their capitals, yo included.
        {"\xCE\xD8\xC8\xC1\xCA\xC0 \xA8\xCB\xCA\xC0", {"\xEE\xF8\xE8\xE1\xEA\xE0"}, Status::Bad},
        {"\xA8\xCB\xCA\xC0", {"\xB8\xEB"}, Status::Bad},
        // UTF-8: upper-cased character by character.
        {"\xD0\x9E\xD0\xA8\xD0\x98\xD0\x91\xD0\x9A\xD0\x90",
         {"\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1"},
         Status::Bad},
        {"\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9"}, Status::Bad},
        {"caf\xC3\xA9", {"CAFE"}, Status::Good}, // no folding of accents
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageStatus(c.text, c.words), c.status) << "'" << c.text << "'";
        EXPECT_EQ(BadWords(c.words).StatusOf(c.text), c.status) << "'" << c.text << "'";
    }
}

// The status of a long text is decided a piece at a time: a word is found wherever it lies,
// across the seams of the pieces too, also where upper-casing changes the length of the text
// before it (U+0131 dotless i, two bytes, becomes I, one byte), in each of the three rules.
TEST(MessageStatus, WordsAreFoundAcrossThePiecesOfALongText)
{
    struct Rule
    {
        const char* name;
        std::string filler; // repeated before the word
        std::string word;   // as the text holds it
        std::string listed; // as the list holds it
    };
    const Rule rules[] = {
        {"ascii", "x", "no answer", "NO ANSWER"},
        {"utf-8", "\xC4\xB1", "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1",
         "\xD0\x9E\xD0\xA8\xD0\x98\xD0\x91"},
        {"cp1251", "\xFF", "\xEE\xF8\xE8\xE1\xEA\xE0", "\xCE\xD8\xC8\xC1\xCA\xC0"},
    };
    constexpr std::size_t Seam = std::size_t{1} << 16; // the piece size, in upper-cased bytes
    for (const Rule& r : rules) {
        std::string before;
        for (std::size_t i = 0; i < 3 * Seam; ++i)
            before += r.filler;
        const std::size_t upperFiller = UpperCase(r.filler).size();
        const BadWords words({"unrelated", r.listed});
        // Every start from where the word ends at the second seam to just after that seam.
        for (std::size_t k = (2 * Seam - r.listed.size()) / upperFiller;
             k * upperFiller <= 2 * Seam + 1; ++k) {
            const std::size_t cut = k * r.filler.size();
            const std::string text = before.substr(0, cut) + r.word + before.substr(cut);
            ASSERT_EQ(words.StatusOf(text), Status::Bad) << r.name << " at " << cut;
            ASSERT_EQ(MessageStatus(text, words.List()), Status::Bad) << r.name << " at " << cut;
        }
        EXPECT_EQ(words.StatusOf(before), Status::Good) << r.name;
        // A word cut in two by something between its halves is not found.
        const std::string split = before + r.word.substr(0, 2) + "|" + r.word.substr(2) + before;
        EXPECT_EQ(words.StatusOf(split), Status::Good) << r.name;
    }
}

TEST(BadWords, EachReplacementHasANewGeneration)
{
    const BadWords a({"x"});
    const BadWords b({"x"});
    const BadWords copy = a;
    EXPECT_NE(a.Generation(), b.Generation());
    EXPECT_EQ(copy.Generation(), a.Generation());
    EXPECT_EQ(copy.List(), BadWordList{"x"});
}

SharedText Received(const std::string& bytes)
{
    TextBuffer buffer;
    std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
    buffer.Commit(bytes.size());
    return buffer.Freeze();
}

// A large line's status is worked out once per list and kept with its bytes, where each holder
// of the line (the intake, the ticker's row, the log's row) finds it; another list decides
// afresh. A small line keeps nothing: its rows remember their own status.
TEST(BadWords, ALargeLinesStatusIsKeptWithItsBytesForEachList)
{
    std::string bytes(TextBuffer::MappedFrom * 2, 'x');
    bytes.replace(bytes.size() / 2, 3, "Bad");
    const SharedText line = Received(bytes);
    const SharedText row = line; // the same bytes, as a list's row holds them
    const BadWords words({"no answer", "bad"});
    EXPECT_EQ(line.Mark(), 0u);
    EXPECT_EQ(words.StatusOf(line), Status::Bad);
    EXPECT_NE(row.Mark(), 0u);
    // The row finds the kept status: shown by a mark that says good, which only a kept status
    // could give for this text.
    const uint32_t kept = row.Mark();
    row.SetMark(kept & ~1u);
    EXPECT_EQ(words.StatusOf(row), Status::Good);
    row.SetMark(kept);
    EXPECT_EQ(words.StatusOf(row), Status::Bad);

    const BadWords other({"zzz"});
    EXPECT_EQ(other.StatusOf(row), Status::Good);
    EXPECT_EQ(words.StatusOf(line), Status::Bad);
    EXPECT_EQ(BadWords(words.List()).StatusOf(row), Status::Bad);

    const SharedText small = Received("a bad line");
    EXPECT_EQ(words.StatusOf(small), Status::Bad);
    EXPECT_EQ(small.Mark(), 0u);
}

TEST(UpperCase, Cp1251AndUtf8)
{
    EXPECT_EQ(UpperCase("abc XYZ 123"), "ABC XYZ 123");
    // Not UTF-8: every lower-case letter of code page 1251 to its capital.
    EXPECT_EQ(UpperCase("\xE0\xFF\xB8\xA2\xB3 z"), "\xC0\xDF\xA8\xA1\xB2 Z");
    EXPECT_EQ(UpperCase("\xB5"), "\xB5"); // micro sign has no capital in the code page
    // UTF-8.
    EXPECT_EQ(UpperCase("\xD1\x91\xD0\xB6"), "\xD0\x81\xD0\x96"); // yo, zhe
}

TEST(IsValidUtf8, RejectsMalformedSequences)
{
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80",
                            "\xE2\x82", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(DecodeForDisplay, ByUtf8OrByTheCharset)
{
    EXPECT_EQ(DecodeForDisplay("\xC0\xE1", false, RussianCharset), u"\u0410\u0431");
    EXPECT_EQ(DecodeForDisplay("\xC0", false, AnsiCharset), u"\u00C0");
    EXPECT_EQ(DecodeForDisplay("\xD0\x90", true, AnsiCharset), u"\u0410");
    EXPECT_EQ(DecodeForDisplay("\xF0\x9F\x98\x80", true, AnsiCharset), u"\U0001F600");
}

} // namespace
} // namespace tovrelin
