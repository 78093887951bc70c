// The settings file's reader and its two writers: the line format and the unread-line rules.
#include "storage/SettingsFile.h"

#include "core/BadWords.h"
#include "core/Convert.h"
#include "core/Errors.h"
#include "core/UniqueFd.h"
#include "storage/FileReplace.h"
#include "storage/LineReader.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace tovrelin {

namespace {

// The interval line: an integer by the integer rule, taken as its 32-bit pattern (a negative n
// gives 4294967296 + n). The writers put the interval down unsigned, so an unsigned decimal above
// the signed range (as they write it) is read back too, rather than refused at the next start.
uint32_t IntervalFromLine(std::string_view line)
{
    if (const auto value = TryStrToInt(line))
        return static_cast<uint32_t>(*value);
    if (!line.empty() && line.size() <= 10 &&
        line.find_first_not_of("0123456789") == std::string_view::npos) {
        const uint64_t value = std::stoull(std::string(line));
        if (value <= UINT32_MAX)
            return static_cast<uint32_t>(value);
    }
    throw ConversionError(line);
}

void ApplyDefaults(Settings& record, LiveHomes& homes)
{
    record = DefaultSettings;
    for (const SettingsLine& line : kSettingsLayout) {
        if (line.reading == Reading::ToHome)
            homes.Apply(line.home, RecordValue(record, line));
    }
}

// Takes one line in at once, as its table entry says; a number line that breaks the integer
// rule raises ConversionError with the line's whole text and leaves its field as it was.
void ApplyLine(const SettingsLine& line, std::string_view text, Settings& record, LiveHomes& homes)
{
    if (line.reading == Reading::Past)
        return;
    std::visit(
        [&](auto member) {
            auto& field = record.*member;
            using Field = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, int32_t>)
                field = StrToInt(text);
            else if constexpr (std::is_same_v<Field, uint32_t>)
                field = IntervalFromLine(text);
            else if constexpr (std::is_same_v<Field, std::string>)
                field = std::string(text);
            else
                field = BadWords(ParseBadWords(text));
        },
        line.field);
    if (line.reading == Reading::ToHome)
        homes.Apply(line.home, RecordValue(record, line));
}

// From a line that cannot be read on, the lines up to line 21 are kept as the file has them,
// for the writers to put back. When the system fails to read them, what the file holds is not
// known.
void KeepUnreadLines(LineReader& reader, int first, std::string firstBytes, UnreadLines& unread)
{
    unread.bytes[static_cast<std::size_t>(first - 1)] = std::move(firstBytes);
    try {
        for (int number = first + 1; number <= kSettingsLineCount && !reader.AtEnd(); ++number)
            unread.bytes[static_cast<std::size_t>(number - 1)] = reader.ReadLine();
    } catch (const InOutError&) {
        unread.contentUnknown = true;
    }
}

// Lines 1 to 21 in order; a line the file does not have leaves its field at the default.
// Nothing after line 21 is read. A line that cannot be read stops the reader, and it and the
// lines after it stay unread.
void ApplyLines(ByteSource& source, Settings& record, LiveHomes& homes)
{
    LineReader reader(source);
    try {
        reader.SkipByteOrderMark();
        for (const SettingsLine& line : kSettingsLayout) {
            if (reader.AtEnd())
                return; // the end stays the end, so every later field keeps its default too
            std::string bytes = reader.ReadLine();
            std::string buffer;
            try {
                ApplyLine(line, TextOf(bytes, buffer), record, homes);
            } catch (const ConversionError&) {
                KeepUnreadLines(reader, line.number, std::move(bytes), record.Unread);
                throw;
            }
        }
    } catch (const InOutError&) {
        record.Unread.contentUnknown = true;
        throw;
    }
}

// A line's value as it stands: its live home's, or the record's where the home is the record
// or does not exist yet.
LiveValue CurrentValue(const SettingsLine& line, const Settings& record, const LiveHomes& homes)
{
    std::optional<LiveValue> value;
    if (line.home.place != Place::Record)
        value = homes.Value(line.home);
    return value ? std::move(*value) : RecordValue(record, line);
}

// Whether a line's value is still the one the reader left in place of the line it could not
// read: the default. Nothing sets the ticker's recorded height; a bad-word list of the default
// words in any order is the default list, since each Save turns the order round.
bool StillTheDefault(const SettingsLine& line, const LiveValue& value, const Settings& record)
{
    if (line.reading == Reading::Past)
        return true;
    if (std::holds_alternative<BadWords Settings::*>(line.field)) {
        BadWordList words = record.BadWordSet.List();
        BadWordList defaults = DefaultSettings.BadWordSet.List();
        std::sort(words.begin(), words.end());
        std::sort(defaults.begin(), defaults.end());
        return words == defaults;
    }
    return value == RecordValue(DefaultSettings, line);
}

// A line as the writers put it down: numbers in decimal, texts as they stand. A line the reader
// did not take in is put back as the file had it, until the user sets its value; from then on
// it counts as read.
std::string LineText(const SettingsLine& line, Settings& record, const LiveHomes& homes)
{
    const LiveValue value = CurrentValue(line, record, homes);
    std::optional<std::string>& unread =
        record.Unread.bytes[static_cast<std::size_t>(line.number - 1)];
    if (unread) {
        if (StillTheDefault(line, value, record))
            return *unread;
        unread.reset();
    }
    if (const auto* number = std::get_if<int64_t>(&value))
        return IntToStr(*number);
    return std::get<std::string>(value);
}

// The lines from `first` up to (not including) `end`, each followed by CR LF.
std::string Lines(int first, int end, Settings& record, const LiveHomes& homes)
{
    std::string out;
    for (int number = first; number < end; ++number) {
        out += LineText(kSettingsLayout[static_cast<std::size_t>(number - 1)], record, homes);
        out += "\r\n";
    }
    return out;
}

// The line of the bad-word list, which Save replaces part-way through its writing.
constexpr int BadWordLine()
{
    for (const SettingsLine& line : kSettingsLayout) {
        if (std::holds_alternative<BadWords Settings::*>(line.field))
            return line.number;
    }
    return kSettingsLineCount + 1;
}

} // namespace

void ReadSettingsFile(const std::string& path, Settings& record, LiveHomes& homes)
{
    ApplyDefaults(record, homes);

    // Non-blocking so that a FIFO at the path cannot hang the open; only a regular file is read.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return;
    struct stat info
    {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return;

    FileSource source(file.Get());
    ApplyLines(source, record, homes);
}

void ReadSettingsBytes(std::string_view bytes, Settings& record, LiveHomes& homes,
                       std::size_t chunkSize)
{
    ApplyDefaults(record, homes);
    MemorySource source(bytes, chunkSize);
    ApplyLines(source, record, homes);
}

void WriteSettingsOnExit(const std::string& path, Settings& record, const LiveHomes& homes)
{
    if (record.Unread.contentUnknown)
        return;
    FileReplace file;
    if (!file.Begin(path))
        return;
    file.Write(Lines(1, kSettingsLineCount + 1, record, homes));
    file.Commit();
}

void WriteSettingsOnSave(const std::string& path, Settings& record, const LiveHomes& homes,
                         std::string_view badWordText)
{
    if (record.Unread.contentUnknown)
        return;
    FileReplace file;
    if (!file.Begin(path))
        return;
    // The lines before the list's go out before the list is replaced, so a failure there leaves
    // the list as it was.
    file.Write(Lines(1, BadWordLine(), record, homes));
    record.BadWordSet = BadWords(ParseBadWords(badWordText));
    // Line 21 too, so a log font size chosen in the dialog outlives a run that ends without
    // the exit writer.
    file.Write(Lines(BadWordLine(), kSettingsLineCount + 1, record, homes));
    file.Commit();
}

} // namespace tovrelin
