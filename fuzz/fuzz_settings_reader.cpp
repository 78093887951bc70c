// Fuzzes the integer rule and the settings reader over arbitrary bytes, and checks that what
// the reader takes in survives a write and a second read.
#include "core/Convert.h"
#include "core/Errors.h"
#include "storage/SettingsFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tovrelin {
namespace {

// Live homes that hand back whatever was set last; the log window's and the dialog's homes
// take the record's values when "created", and the ticker's height is fixed.
class EchoHomes final : public LiveHomes
{
public:
    void Apply(Home home, const LiveValue& value) override { m_values[home] = value; }

    std::optional<LiveValue> Value(Home home) const override
    {
        if (home == Home{Place::TickerWindow, Property::Height})
            return int64_t{46};
        if (const auto found = m_values.find(home); found != m_values.end())
            return found->second;
        if (m_created)
            return RecordValue(m_record, LineAt(home));
        return std::nullopt;
    }

    // The log window and the dialog take their values from the record when they are created.
    void CreateWindowsFrom(const Settings& record)
    {
        m_record = record;
        m_created = true;
    }

    // The homes the reader applied, in the order of their lines.
    std::string Describe() const
    {
        std::ostringstream out;
        for (const SettingsLine& line : kSettingsLayout) {
            if (line.reading != Reading::ToHome)
                continue;
            const auto found = m_values.find(line.home);
            out << '|';
            if (found == m_values.end())
                out << "unset";
            else if (const auto* number = std::get_if<int64_t>(&found->second))
                out << *number;
            else
                out << std::get<std::string>(found->second);
        }
        return out.str();
    }

private:
    static const SettingsLine& LineAt(Home home)
    {
        for (const SettingsLine& line : kSettingsLayout) {
            if (line.home == home)
                return line;
        }
        std::abort();
    }

    std::map<Home, LiveValue> m_values;
    Settings m_record;
    bool m_created = false;
};

std::string Describe(const Settings& s, bool reversedWords = false)
{
    std::ostringstream out;
    out << s.TickerWidth << '|' << s.TickerLeft << '|' << s.TickerTop << '|' << s.ExpiryInterval
        << '|' << s.Alpha << '|' << s.TickerFontSize << '|' << s.GoodColor << '|' << s.BadColor
        << '|' << s.LocalHost << '|' << s.LocalPort << '|' << s.LogLeft << '|' << s.LogTop << '|'
        << s.LogClientWidth << '|' << s.LogClientHeight << '|' << s.TickerFontName << '|'
        << s.LogFontName << '|' << s.DialogLeft << '|' << s.DialogTop << '|' << s.LogFontSize;
    const BadWordList& list = s.BadWordSet.List();
    const BadWordList words =
        reversedWords ? BadWordList(list.rbegin(), list.rend()) : BadWordList(list);
    for (const std::string& word : words)
        out << '|' << word.size() << ':' << word;
    return out.str();
}

struct Outcome
{
    std::string record;
    std::string homes;
    std::string error; // empty when the reader finished
    Settings settings;
    EchoHomes liveHomes;
};

template <typename Read> Outcome Run(Read read)
{
    Outcome outcome;
    try {
        read(outcome.settings, outcome.liveHomes);
    } catch (const ConversionError& error) {
        outcome.error = "conversion: " + error.Message();
    } catch (const InOutError& error) {
        outcome.error = "io: " + error.Message();
    }
    outcome.record = Describe(outcome.settings);
    outcome.homes = outcome.liveHomes.Describe();
    return outcome;
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The integer rule written out a second way, as the oracle for TryStrToInt.
std::optional<int32_t> ReferenceStrToInt(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+')
        ++i;
    std::string_view rest = text.substr(i);
    int base = 10;
    for (const std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            base = 16;
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    const std::string_view digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (rest.empty() || rest.find_first_not_of(digits) != std::string_view::npos)
        return std::nullopt;
    const std::size_t firstSignificant = rest.find_first_not_of('0');
    const std::string_view significant =
        firstSignificant == std::string_view::npos ? "" : rest.substr(firstSignificant);
    if (significant.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    const int64_t magnitude =
        significant.empty() ? 0 : std::strtoll(std::string(significant).c_str(), nullptr, base);
    if (base == 16) {
        const uint32_t bits = static_cast<uint32_t>(magnitude);
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string g_path;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace
} // namespace tovrelin

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/tovrelin-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    tovrelin::g_path = std::string(pattern) + "/vorn.ini";
    static const std::string directory = pattern;
    std::atexit([] {
        ::unlink(tovrelin::g_path.c_str());
        ::rmdir(directory.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tovrelin;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The integer rule against its oracle, and decimal text of every value reads back.
    const std::optional<int32_t> value = TryStrToInt(bytes);
    Check(value == ReferenceStrToInt(bytes), "TryStrToInt agrees with the reference");
    if (value)
        Check(TryStrToInt(IntToStr(*value)) == value, "decimal text reads back");

    // Chunk boundaries never change what is read.
    const Outcome whole = Run([&](Settings& s, LiveHomes& h) { ReadSettingsBytes(bytes, s, h); });
    const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 16;
    const Outcome chunked =
        Run([&](Settings& s, LiveHomes& h) { ReadSettingsBytes(bytes, s, h, chunk); });
    Check(whole.record == chunked.record && whole.homes == chunked.homes &&
              whole.error == chunked.error,
          "chunked reading reads alike");
    Check(whole.error.rfind("io: ", 0) != 0, "bytes in memory raise no input/output error");

    // What was taken in is written as 21 lines and reads back the same, the list reversed;
    // a line that was not read is written back as it was, so it fails again the same way.
    Settings settings = whole.settings;
    EchoHomes homes = whole.liveHomes;
    homes.CreateWindowsFrom(settings);
    WriteSettingsOnExit(g_path, settings, homes);
    const std::string written = FileBytes(g_path);
    std::size_t lineEnds = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos;
         at = written.find("\r\n", at + 2))
        ++lineEnds;
    Check(lineEnds == 21 && written.size() >= 42 && written.substr(written.size() - 2) == "\r\n",
          "21 lines each ending in CR LF");
    const Outcome again = Run([&](Settings& s, LiveHomes& h) { ReadSettingsFile(g_path, s, h); });
    // The interval is written unsigned, and an unsigned decimal above the signed range reads
    // back as the same interval.
    const auto& unread = whole.settings.Unread.bytes;
    const auto firstUnread = std::find_if(unread.begin(), unread.end(),
                                          [](const auto& line) { return line.has_value(); });
    const bool listRead = firstUnread - unread.begin() >= 16;
    Settings expected = whole.settings;
    expected.TickerHeight = DefaultSettings.TickerHeight;
    Check(again.error == whole.error, "written file reads back with the same error, or none");
    Check(Describe(again.settings) == Describe(expected, listRead), "written file reads back");
    Check(again.homes == whole.homes, "written file sets the same homes");
    return 0;
}
