// Display-free benchmarks: the message status test against the number of bad words and the
// length of the text, the integer rule, and the settings reader over bytes in memory.
#include "WordLists.h"
#include "core/BadWords.h"
#include "core/Convert.h"
#include "core/Settings.h"
#include "storage/SettingsFile.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tovrelin;
using bench::WordsNotInText;

std::string Repeat(const std::string& piece, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

const std::string Ascii = "the quick brown fox jumps over the lazy dog ";
// Code page 1251 bytes (lower-case Cyrillic), not valid UTF-8.
const std::string Cp1251 = "\xEF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0 ";
// The same words in UTF-8.
const std::string Utf8 = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                         "\xD0\xBC\xD0\xB8\xD1\x80 ";

// BadWords::StatusOf, the intake's and the row drawing's test: words prepared once per list.
void BM_StatusOf(benchmark::State& state)
{
    const BadWords words(WordsNotInText(static_cast<int>(state.range(0))));
    const std::string text = Repeat(Ascii, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(words.StatusOf(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_StatusOf)
    ->ArgNames({"words", "bytes"})
    ->ArgsProduct({{1, 10, 100, 1000}, {16, 256, 4096}});

// The text's encoding decides the upper-casing: ASCII, code page 1251 bytes, or UTF-8.
void BM_StatusOfEncoding(benchmark::State& state, const std::string& piece)
{
    const BadWords words(WordsNotInText(10));
    const std::string text = Repeat(piece, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(words.StatusOf(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_CAPTURE(BM_StatusOfEncoding, ascii, Ascii)->ArgName("bytes")->Arg(256)->Arg(4096);
BENCHMARK_CAPTURE(BM_StatusOfEncoding, cp1251, Cp1251)->ArgName("bytes")->Arg(256)->Arg(4096);
BENCHMARK_CAPTURE(BM_StatusOfEncoding, utf8, Utf8)->ArgName("bytes")->Arg(256)->Arg(4096);

// A 5 MB line against 2 and against 2,000 words, none of which occurs: the status costs one pass
// over the text whatever the number of words, so the two should be close.
void BM_StatusOf5MB(benchmark::State& state, const std::string& piece)
{
    const BadWords words(WordsNotInText(static_cast<int>(state.range(0))));
    const std::string text = Repeat(piece, std::size_t{5} << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(words.StatusOf(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{5} << 20));
}
BENCHMARK_CAPTURE(BM_StatusOf5MB, ascii, Ascii)
    ->ArgName("words")
    ->Arg(2)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatusOf5MB, cp1251, Cp1251)
    ->ArgName("words")
    ->Arg(2)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatusOf5MB, utf8, Utf8)
    ->ArgName("words")
    ->Arg(2)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// MessageStatus over a plain list: the words are upper-cased at every call.
void BM_MessageStatus(benchmark::State& state)
{
    const BadWordList words = WordsNotInText(static_cast<int>(state.range(0)));
    const std::string text = Repeat(Ascii, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MessageStatus(text, words));
}
BENCHMARK(BM_MessageStatus)->ArgNames({"words", "bytes"})->ArgsProduct({{1, 10, 100}, {16, 256}});

void BM_TryStrToInt(benchmark::State& state, const char* text)
{
    const std::string_view view(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(TryStrToInt(view));
}
BENCHMARK_CAPTURE(BM_TryStrToInt, small, "800");
BENCHMARK_CAPTURE(BM_TryStrToInt, lowest, "-2147483648");
BENCHMARK_CAPTURE(BM_TryStrToInt, hex, "$7FFFFFFF");
BENCHMARK_CAPTURE(BM_TryStrToInt, blanks_sign, "   +16776960");
BENCHMARK_CAPTURE(BM_TryStrToInt, hex_zeros, "0x000000000000FF00");
BENCHMARK_CAPTURE(BM_TryStrToInt, not_a_number, "12a");
BENCHMARK_CAPTURE(BM_TryStrToInt, too_large, "99999999999");

// Settings homes that only remember the last value they are given.
class NullHomes final : public LiveHomes
{
public:
    void Apply(Home, const LiveValue& value) override { m_value = value; }
    std::optional<LiveValue> Value(Home) const override { return m_value; }

private:
    LiveValue m_value;
};

std::string DefaultFile(const std::string& badWords)
{
    const std::vector<std::string> lines = {
        "800", "51",    "10",       "10",        "10000",           "200",
        "26",  "65280", "16776960", "127.0.0.1", "31337",           "300",
        "400", "400",   "200",      badWords,    "Times New Roman", "Times New Roman",
        "200", "200",   "12"};
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The reader over the 21 default lines, handed over all at once or chunk bytes at a time.
void BM_ReadSettingsBytes(benchmark::State& state)
{
    const std::string bytes = DefaultFile("bad;no answer;");
    Settings record;
    NullHomes homes;
    for (auto _ : state)
        ReadSettingsBytes(bytes, record, homes, static_cast<std::size_t>(state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSettingsBytes)->ArgName("chunk")->Arg(0)->Arg(1)->Arg(7)->Arg(4096);

// A long bad-word line (1000 words) read in chunks of the file reader's size.
void BM_ReadSettingsBytesLongLine(benchmark::State& state)
{
    std::string list;
    for (const std::string& word : WordsNotInText(static_cast<int>(state.range(0))))
        list += word + ";";
    const std::string bytes = DefaultFile(list);
    Settings record;
    NullHomes homes;
    for (auto _ : state)
        ReadSettingsBytes(bytes, record, homes, 4096);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSettingsBytesLongLine)->ArgName("words")->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
