// HistoryCommand: the history from the shell: --history, --forget and --history-limit, answered
// with no display.
#include "app/HistoryCommand.h"

#include "core/Utf8.h"
#include "storage/HistoryQuery.h"
#include "storage/Paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace tovrelin {

namespace {

// Parses the history's arguments, opens its file and carries out one of three modes, ending in an
// exit status. HandleHistoryCommand turns away other first arguments, and opens nothing until
// ParseArguments has succeeded, so a usage error touches no file. For printing, PrintLines passes
// the filter to HistoryQuery::Each and gets rows back, which FormatHistoryLine makes into text;
// the filter's afterId carries the place reached from one poll to the next. Times are held as UTC
// microseconds, with LocalTime and IsoLocalTime converting from and to local time.
constexpr const char* kUsage =
    "Usage: tovrelin --history [--grep TEXT] [--since TIME] [--until TIME] [--bad] [-n N]\n"
    "                          [--follow] [--json]\n"
    "       tovrelin --forget [--until TIME]\n"
    "       tovrelin --history-limit [SIZE]\n";

// How often --follow looks for new lines.
constexpr std::chrono::milliseconds FollowPoll{250};

constexpr int64_t UsPerSecond = 1000000;

int64_t NowUs()
{
    // The wall clock, not a steady one, because the result is compared with times of day and with
    // the times stored in rows.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads digits at text[pos...] into value; false when there are none or more than fit.
bool Number(std::string_view text, std::size_t& pos, int& value, std::size_t digits)
{
    // The width is exact, not a maximum: with digits 2, "9:05" fails because parsing stops at the
    // colon. pos moves only on success.
    if (pos + digits > text.size())
        return false;
    const char* begin = text.data() + pos;
    const auto [end, error] = std::from_chars(begin, begin + digits, value);
    if (error != std::errc() || end != begin + digits)
        return false;
    pos += digits;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c)
{
    // A mismatch leaves pos where it was, so a caller can try another character at the same place,
    // as ParseHistoryTime does with 'T' and then a space.
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// HH:MM or HH:MM:SS at pos, to the end of the text.
bool ClockTime(std::string_view text, std::size_t pos, std::tm& tm)
{
    // tm may arrive holding the present second, so it is cleared first: "14:05" means 14:05:00. On
    // failure tm can be left half filled, and the callers then drop it.
    tm.tm_sec = 0;
    if (!Number(text, pos, tm.tm_hour, 2) || !Expect(text, pos, ':') ||
        !Number(text, pos, tm.tm_min, 2))
        return false;
    if (pos < text.size() && (!Expect(text, pos, ':') || !Number(text, pos, tm.tm_sec, 2)))
        return false;
    // Anything after the time is refused, and so are 24:00 and a 60th second, which mktime would
    // otherwise carry over into the next day or minute.
    return pos == text.size() && tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec < 60;
}

std::optional<int64_t> LocalTime(std::tm tm)
{
    const std::tm asked = tm;
    // Lets the C library work out whether summer time holds on that date. A tm filled from the
    // present moment carries today's flag, which could put the result an hour off.
    tm.tm_isdst = -1;
    // mktime normalises tm in place, which is why asked was copied before: 2026-02-30 comes back
    // as 2 March and fails the comparison below.
    const std::time_t seconds = std::mktime(&tm);
    // A day the month does not have comes back moved: not a date.
    if (seconds == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday ||
        tm.tm_mon != asked.tm_mon || tm.tm_year != asked.tm_year)
        return std::nullopt;
    return static_cast<int64_t>(seconds) * UsPerSecond;
}

std::string IsoLocalTime(int64_t utcUs)
{
    const std::time_t seconds = static_cast<std::time_t>(utcUs / UsPerSecond);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char stamp[64];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    // Milliseconds are cut, not rounded: 1234567 us is second 1 with 234567 us left, printed as
    // .234. The return value is added to length so that the string below includes them.
    length += static_cast<std::size_t>(std::snprintf(stamp + length, sizeof stamp - length, ".%03d",
                                                     static_cast<int>(utcUs % UsPerSecond / 1000)));
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &tm); // +0100: ISO 8601 writes +01:00
    std::string text(stamp, length);
    // Splits the zone after its sign and hours: "+0100" gives "+01", a colon and "00".
    return text + std::string(zone, 3) + ":" + std::string(zone + 3);
}

bool IsControl(char32_t cp)
{
    // Covers the range from 0x80 to 0x9F as well as the ASCII controls and DEL, since some
    // terminals take U+009B alone as the start of a control sequence.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The text as the log shows it, each control character made U+FFFD (or, for JSON, escaped).
std::string SafeText(std::string_view bytes, bool json)
{
    const std::string shown = ShownText(bytes);
    std::string safe;
    safe.reserve(shown.size());
    // Goes by code point, not byte: the trailing bytes of ordinary UTF-8 characters fall in 0x80
    // to 0xBF and would be mistaken for controls. DecodeUtf8 has to give a length of at least 1
    // for the loop to advance.
    for (std::size_t i = 0; i < shown.size();) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(shown, i, cp);
        // U+2028 and U+2029 are legal in JSON strings, but some readers treat them as line ends,
        // which would break one object a line.
        if (json && (IsControl(cp) || cp == 0x2028 || cp == 0x2029)) {
            // Four hex digits are enough, as the largest code point escaped here is 0x2029; with
            // the backslash, the u and the final null that takes 7 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(cp));
            safe += escaped;
        } else if (json && (cp == '"' || cp == '\\')) {
            safe += '\\';
            safe += static_cast<char>(cp);
        } else if (!json && IsControl(cp)) {
            safe += "\xEF\xBF\xBD";
        } else {
            safe.append(shown, i, length);
        }
        i += length;
    }
    return safe;
}

// What ParseArguments found, with defaults that stand for a plain --history: no JSON and no
// waiting.
struct Arguments
{
    enum class Mode
    {
        History,
        Forget,
        Limit,
    } mode = Mode::History;
    HistoryFilter filter;
    bool follow = false;
    bool json = false;
    // Empty when --history-limit came without a size, which means show the limit rather than set
    // it.
    std::optional<uint64_t> limit;
};

// Reads the arguments after the mode; on a usage error, says why on err.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::FILE* err)
{
    Arguments arguments;
    const std::string_view modeName = argv[1];
    arguments.mode = modeName == "--forget"          ? Arguments::Mode::Forget
                     : modeName == "--history-limit" ? Arguments::Mode::Limit
                                                     : Arguments::Mode::History;
    // Read once, so that --since -2h and --until -1h are measured from the same instant and span
    // exactly one hour.
    const int64_t now = NowUs();
    const auto refuse = [&](const std::string& why) -> std::optional<Arguments> {
        std::fprintf(err, "tovrelin: %s\n%s", why.c_str(), kUsage);
        return std::nullopt;
    };
    const bool history = arguments.mode == Arguments::Mode::History;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        std::optional<std::string_view> value;
        // --option=value is --option value
        if (const std::size_t equals = option.find('=');
            option.rfind("--", 0) == 0 && equals != std::string_view::npos) {
            // Splits at the first '=', so "--grep=a=b" looks for "a=b". The short -n is not split
            // and needs its number as a separate argument.
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        const bool takesValue =
            option == "--grep" || option == "--since" || option == "--until" || option == "-n";
        if (takesValue && !value) {
            if (i + 1 >= argc)
                return refuse(std::string(option) + " needs a value");
            // The next argument is taken even when it begins with a dash, because relative times
            // such as -30m do.
            value = argv[++i];
        } else if (!takesValue && value) {
            return refuse(std::string(option) + " takes no value");
        }
        // Only the argument straight after the mode can be the size; a second one falls through to
        // the unexpected argument error.
        if (arguments.mode == Arguments::Mode::Limit && i == 2 && !value &&
            option.rfind("-", 0) != 0) {
            arguments.limit = ParseHistorySize(option);
            // The floor is 1048576 bytes: "1M" passes and "1048575" is refused.
            if (!arguments.limit || *arguments.limit < (uint64_t{1} << 20)) {
                // Appended piece by piece: GCC 12 at -O3 takes "'" + std::string for an
                // overlapping copy and warns.
                std::string why = "'";
                why += option;
                why += "' is not a size of at least 1M (e.g. 500M, 2G)";
                return refuse(why);
            }
            continue;
        }
        // --forget takes no --since because Forget is given only an upper bound; accepting and
        // dropping it would erase more than was asked for.
        if ((option == "--since" || option == "--until") &&
            (history || (arguments.mode == Arguments::Mode::Forget && option == "--until"))) {
            const std::optional<int64_t> time = ParseHistoryTime(*value, now);
            if (!time) {
                std::string why = "'";
                why += *value;
                why += "' is not a time (e.g. -1h, -30m, -2d, 2026-12-18, '2026-12-18 14:05', "
                       "14:05)";
                return refuse(why);
            }
            (option == "--since" ? arguments.filter.sinceUs : arguments.filter.untilUs) = *time;
        } else if (option == "--grep" && history) {
            arguments.filter.grep = *value;
        } else if (option == "-n" && history) {
            uint64_t count = 0;
            const auto [end, error] =
                std::from_chars(value->data(), value->data() + value->size(), count);
            // The whole value has to be a number: "10x" stops at the x, and "-5" fails at once
            // because count is unsigned.
            if (error != std::errc() || end != value->data() + value->size())
                return refuse("-n needs a number of lines, not '" + std::string(*value) + "'");
            arguments.filter.last = count;
        } else if (option == "--bad" && history) {
            arguments.filter.badOnly = true;
        } else if (option == "--follow" && history) {
            arguments.follow = true;
        } else if (option == "--json" && history) {
            arguments.json = true;
        } else {
            return refuse("unexpected argument '" + std::string(argv[i]) + "'");
        }
    }
    return arguments;
}

// Prints the matching rows, then with --follow keeps polling. Without it the status tells scripts
// whether a line was found: 0 for at least one, 1 for none or a failure.
int PrintLines(HistoryQuery& query, Arguments& arguments, std::FILE* out, std::FILE* err)
{
    bool printed = false;
    bool written = true;
    std::string why;
    const auto print = [&](const HistoryRow& row) {
        const std::string line = FormatHistoryLine(row, arguments.json) + "\n";
        written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        printed = true;
        // Remembers the last row printed, so the next poll asks only for rows after it. Without
        // this every poll would print the same lines again.
        arguments.filter.afterId = row.id;
        return written;
    };
    if (!query.Each(arguments.filter, print, why)) {
        std::fprintf(err, "tovrelin: %s\n", why.c_str());
        return 1;
    }
    // Flushes only when the writes went well, so that errno still belongs to the failed write when
    // the message is made.
    if (written && std::fflush(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(err, "tovrelin: cannot write to the standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (!arguments.follow)
        return printed ? 0 : 1;
    // Like tail -f: new lines as they are kept, until the reader goes.
    arguments.filter.last.reset();
    // The filter may have matched nothing, or stopped short of the newest row; starting from
    // LastId keeps old rows out of the polling. Clearing last above keeps -n to the first
    // printing.
    arguments.filter.afterId = std::max(arguments.filter.afterId, query.LastId());
    for (;;) {
        std::this_thread::sleep_for(FollowPoll);
        // Flushing each round makes new lines appear at once even when out is a pipe, which stdio
        // buffers in full. A failure of the query or of the output is the only way out of this
        // loop.
        if (!query.Each(arguments.filter, print, why) || !written || std::fflush(out) != 0)
            return 1;
    }
}

} // namespace

std::optional<int64_t> ParseHistoryTime(std::string_view text, int64_t nowUs)
{
    if (text == "now")
        return nowUs;
    if (text.size() >= 3 && text[0] == '-') {
        int64_t count = 0;
        const char* begin = text.data() + 1;
        // Points at the unit letter, which also bounds the number: in "-30m" only "30" is parsed.
        // A text with no unit, such as "-30", ends in a digit and is refused by the switch.
        const char* last = text.data() + text.size() - 1;
        const auto [end, error] = std::from_chars(begin, last, count);
        int64_t unit = 0;
        switch (*last) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        case 'w':
            unit = 7 * 86400;
            break;
        default:
            return std::nullopt;
        }
        // Checked by division before multiplying, as the product could overflow: the most weeks
        // accepted is 15250284. An unknown letter has already returned, so unit is not zero here.
        if (error != std::errc() || end != last || count > INT64_MAX / UsPerSecond / unit)
            return std::nullopt;
        // For "-30m" this takes 30 * 60 * 1000000 = 1800000000 us from now.
        return nowUs - count * unit * UsPerSecond;
    }
    const std::time_t nowSeconds = static_cast<std::time_t>(nowUs / UsPerSecond);
    std::tm tm{};
    localtime_r(&nowSeconds, &tm);
    // Length tells the two forms apart: "14:05:30" has 8 characters and the shortest date 10. tm
    // already holds today's local date, so only the clock fields are replaced.
    if (text.size() <= 8) // a time of today
        return ClockTime(text, 0, tm) ? LocalTime(tm) : std::nullopt;
    std::size_t pos = 0;
    int year = 0;
    int month = 0;
    if (!Number(text, pos, year, 4) || !Expect(text, pos, '-') || !Number(text, pos, month, 2) ||
        !Expect(text, pos, '-') || !Number(text, pos, tm.tm_mday, 2) || month < 1 || month > 12 ||
        tm.tm_mday < 1)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11. A day too
    // large for its month is left to LocalTime to find.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    // Clears the present time of day left by localtime_r, so a date alone means its midnight.
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (pos < text.size() &&
        (!(Expect(text, pos, 'T') || Expect(text, pos, ' ')) || !ClockTime(text, pos, tm)))
        return std::nullopt;
    return LocalTime(tm);
}

std::optional<uint64_t> ParseHistorySize(std::string_view text)
{
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    // Reduces "GiB" and "GB" alike to "G". The longer ending is tested first, since removing only
    // the B from "GiB" would leave "Gi", which is no unit.
    if (unit.size() >= 2 && unit.substr(unit.size() - 2) == "iB")
        unit.remove_suffix(2);
    else if (unit.size() >= 2 && unit.back() == 'B')
        unit.remove_suffix(1);
    int shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M")
        shift = 20;
    else if (unit == "G")
        shift = 30;
    else if (unit == "T")
        shift = 40;
    else if (!unit.empty())
        return std::nullopt;
    // Tests that the shift loses no high bits: with T, 16777215 is the largest number accepted.
    // "2G" gives 2 << 30 = 2147483648.
    if (number > (UINT64_MAX >> shift))
        return std::nullopt;
    return number << shift;
}

std::string FormatHistoryLine(const HistoryRow& row, bool json)
{
    const char* status = row.kind == RowKind::Bad ? "bad" : "good";
    const std::string time = IsoLocalTime(row.takenUs);
    if (json) {
        // utc_us carries the full microseconds, which the local time beside it cuts to
        // milliseconds.
        std::string line = "{\"time\":\"" + time + "\",\"utc_us\":" + std::to_string(row.takenUs) +
                           ",\"status\":\"" + status + "\",\"address\":";
        // An empty address means the row has no sender. Address and port are then both null, so a
        // reader does not take the stored port for a real one.
        line += row.address.empty() ? "null" : "\"" + SafeText(row.address, true) + "\"";
        line +=
            ",\"port\":" + (row.address.empty() ? std::string("null") : std::to_string(row.port));
        line += ",\"utf8\":";
        // Tests the kept bytes themselves, before SafeText works on them, so a reader can tell
        // when the text field cannot be an exact copy.
        line += IsValidUtf8(row.text) ? "true" : "false";
        return line + ",\"text\":\"" + SafeText(row.text, true) + "\"}";
    }
    const std::string sender = row.address.empty()
                                   ? std::string("-")
                                   : SafeText(row.address, false) + ":" + std::to_string(row.port);
    return time + " " + status + " " + sender + " " + SafeText(row.text, false);
}

std::optional<int> HandleHistoryCommand(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view first = argv[1];
    if (first != "--history" && first != "--forget" && first != "--history-limit")
        return std::nullopt;
    std::optional<Arguments> arguments = ParseArguments(argc, argv, err);
    if (!arguments)
        return 2;
    const std::string path = HistoryFilePath(StateFolder());
    HistoryQuery query(path);
    std::string why;
    // Only setting a limit may create the file; printing, erasing and showing the limit leave an
    // absent history absent.
    const bool create = arguments->mode == Arguments::Mode::Limit && arguments->limit;
    const HistoryQuery::Opened opened = query.Open(create, why);
    if (opened == HistoryQuery::Opened::Failed) {
        std::fprintf(err, "tovrelin: %s\n", why.c_str());
        return 1;
    }
    const bool missing = opened == HistoryQuery::Opened::Missing;
    switch (arguments->mode) {
    case Arguments::Mode::History:
        // --follow waits for the file the program will make.
        while (missing && arguments->follow && query.Open(false, why) != HistoryQuery::Opened::Yes)
            std::this_thread::sleep_for(FollowPoll);
        // A history that does not exist has no lines, so without --follow this is the same quiet
        // status 1 as a search that finds none.
        return missing && !arguments->follow ? 1 : PrintLines(query, *arguments, out, err);
    case Arguments::Mode::Forget: {
        // With no file there is nothing to erase, which counts as success with 0 lines. An untilUs
        // left unset comes from a plain --forget, which erases every line.
        const std::optional<uint64_t> erased =
            missing ? std::optional<uint64_t>(0) : query.Forget(arguments->filter.untilUs, why);
        if (!erased) {
            std::fprintf(err, "tovrelin: %s\n", why.c_str());
            return 1;
        }
        std::fprintf(out, "tovrelin: %llu kept lines erased\n",
                     static_cast<unsigned long long>(*erased));
        return 0;
    }
    case Arguments::Mode::Limit:
        // Sets first and reports after, so the line below shows the limit as the query then gives
        // it. With no file, the default limit is shown.
        if (arguments->limit && !query.SetLimit(*arguments->limit, why)) {
            std::fprintf(err, "tovrelin: %s\n", why.c_str());
            return 1;
        }
        std::fprintf(out, "tovrelin: the history is kept up to %llu bytes (%s)\n",
                     static_cast<unsigned long long>(missing ? DefaultHistoryLimit : query.Limit()),
                     path.c_str());
        return 0;
    }
    return 2;
}

} // namespace tovrelin
