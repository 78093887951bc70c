// The settings file: the reader's line rules and field rules, and the exit and Save writers.
#include "core/Convert.h"
#include "core/Errors.h"
#include "storage/SettingsFile.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <future>
#include <grp.h>
#include <iostream>
#include <map>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovrelin {
namespace {

// The homes the reader and the writers reach, by the name of the field each holds.
constexpr Home kTickerWidth{Place::TickerWindow, Property::Width};
constexpr Home kTickerHeight{Place::TickerWindow, Property::Height};
constexpr Home kTickerLeft{Place::TickerWindow, Property::Left};
constexpr Home kTickerTop{Place::TickerWindow, Property::Top};
constexpr Home kExpiryInterval{Place::ExpiryTimer, Property::Interval};
constexpr Home kTickerFontSize{Place::TickerFont, Property::Points};
constexpr Home kLocalHost{Place::Listener, Property::Host};
constexpr Home kLocalPort{Place::Listener, Property::Port};
constexpr Home kLogLeft{Place::LogWindow, Property::Left};
constexpr Home kLogTop{Place::LogWindow, Property::Top};
constexpr Home kLogClientWidth{Place::LogWindow, Property::ClientWidth};
constexpr Home kLogClientHeight{Place::LogWindow, Property::ClientHeight};
constexpr Home kTickerFontName{Place::TickerFont, Property::Name};
constexpr Home kLogFontName{Place::LogFont, Property::Name};
constexpr Home kDialogLeft{Place::SettingsDialog, Property::Left};
constexpr Home kDialogTop{Place::SettingsDialog, Property::Top};
constexpr Home kLogFontSize{Place::LogFont, Property::Points};

// Live homes that hold whatever was set last and hand it back; the writers read these. A home
// never set does not exist, as a window not made yet.
class FakeHomes final : public LiveHomes
{
public:
    void Apply(Home home, const LiveValue& value) override { values[home] = value; }

    std::optional<LiveValue> Value(Home home) const override
    {
        const auto found = values.find(home);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }

    // What the log window and the settings dialog take from the record when they are created.
    void CreateWindowsFrom(const Settings& record)
    {
        values[kLogLeft] = record.LogLeft;
        values[kLogTop] = record.LogTop;
        values[kLogClientWidth] = record.LogClientWidth;
        values[kLogClientHeight] = record.LogClientHeight;
        values[kLogFontName] = record.LogFontName;
        values[kLogFontSize] = record.LogFontSize;
        values[kDialogLeft] = record.DialogLeft;
        values[kDialogTop] = record.DialogTop;
    }

    // A home's value as a line would show it; "unset" for a home never set.
    std::string Text(Home home) const
    {
        const std::optional<LiveValue> value = Value(home);
        if (!value)
            return "unset";
        if (const auto* number = std::get_if<int64_t>(&*value))
            return IntToStr(*number);
        return std::get<std::string>(*value);
    }

    // The ticker's homes as one line each, in file order.
    std::vector<std::string> TickerHomes() const
    {
        return {Text(kTickerWidth),    Text(kTickerLeft),     Text(kTickerTop),
                Text(kExpiryInterval), Text(kTickerFontSize), Text(kTickerFontName),
                Text(kLocalHost),      Text(kLocalPort)};
    }

    std::map<Home, LiveValue> values{{kTickerHeight, int64_t{46}}};
};

// The record's 21 fields as the file's lines would show them (line 2: the recorded height).
std::vector<std::string> Fields(const Settings& s)
{
    return {IntToStr(s.TickerWidth),
            IntToStr(s.TickerHeight),
            IntToStr(s.TickerLeft),
            IntToStr(s.TickerTop),
            IntToStr(s.ExpiryInterval),
            IntToStr(s.Alpha),
            IntToStr(s.TickerFontSize),
            IntToStr(s.GoodColor),
            IntToStr(s.BadColor),
            s.LocalHost,
            s.LocalPort,
            IntToStr(s.LogLeft),
            IntToStr(s.LogTop),
            IntToStr(s.LogClientWidth),
            IntToStr(s.LogClientHeight),
            JoinBadWords(s.BadWordSet.List()),
            s.TickerFontName,
            s.LogFontName,
            IntToStr(s.DialogLeft),
            IntToStr(s.DialogTop),
            IntToStr(s.LogFontSize)};
}

// The ticker's homes that a record sets, in the order of FakeHomes::TickerHomes.
std::vector<std::string> TickerHomesOf(const Settings& s)
{
    return {IntToStr(s.TickerWidth),
            IntToStr(s.TickerLeft),
            IntToStr(s.TickerTop),
            IntToStr(s.ExpiryInterval),
            IntToStr(s.TickerFontSize),
            s.TickerFontName,
            s.LocalHost,
            s.LocalPort};
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// A file of 21 lines in which every field differs from its default; each line reads back as
// Fields shows it (one bad word, so the list's order cannot flip).
const std::vector<std::string> kSample = {
    "640",     "99",   "-20", "30", "5000", "128", "14",    "255",         "-16777216",
    "0.0.0.0", "http", "-5",  "6",  "700",  "80",  "spam;", "DejaVu Sans", "Liberation Mono",
    "7",       "8",    "9"};

// The record after the sample's first `count` lines were applied over the defaults.
Settings SampleAppliedUpTo(int count)
{
    Settings s = DefaultSettings;
    const auto line = [&](int number) { return kSample[static_cast<std::size_t>(number - 1)]; };
    const auto number = [&](int n) { return *TryStrToInt(line(n)); };
    const std::vector<std::function<void()>> apply = {
        [&] { s.TickerWidth = number(1); },
        [] {},
        [&] { s.TickerLeft = number(3); },
        [&] { s.TickerTop = number(4); },
        [&] { s.ExpiryInterval = static_cast<uint32_t>(number(5)); },
        [&] { s.Alpha = number(6); },
        [&] { s.TickerFontSize = number(7); },
        [&] { s.GoodColor = number(8); },
        [&] { s.BadColor = number(9); },
        [&] { s.LocalHost = line(10); },
        [&] { s.LocalPort = line(11); },
        [&] { s.LogLeft = number(12); },
        [&] { s.LogTop = number(13); },
        [&] { s.LogClientWidth = number(14); },
        [&] { s.LogClientHeight = number(15); },
        [&] { s.BadWordSet = BadWords(ParseBadWords(line(16))); },
        [&] { s.TickerFontName = line(17); },
        [&] { s.LogFontName = line(18); },
        [&] { s.DialogLeft = number(19); },
        [&] { s.DialogTop = number(20); },
        [&] { s.LogFontSize = number(21); },
    };
    for (int i = 0; i < count; ++i)
        apply[static_cast<std::size_t>(i)]();
    return s;
}

std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "tovrelin-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
        m_path = m_dir + "/vorn.ini";
    }

    void TearDown() override
    {
        nftw(
            m_dir.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    void Put(const std::string& bytes, const std::string& path = {}) const
    {
        std::ofstream out(path.empty() ? m_path : path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::string Get(const std::string& path = {}) const
    {
        std::ifstream in(path.empty() ? m_path : path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Reads bytes as the file's content and checks that the in-memory reader agrees, handed the
    // same bytes in chunks of every small size.
    void ReadAsFile(const std::string& bytes)
    {
        Put(bytes);
        ReadSettingsFile(m_path, m_record, m_homes);
        for (const std::size_t chunk : {1, 2, 3, 7}) {
            Settings record;
            FakeHomes homes;
            ReadSettingsBytes(bytes, record, homes, chunk);
            EXPECT_EQ(Fields(record), Fields(m_record)) << "chunks of " << chunk;
            EXPECT_EQ(homes.TickerHomes(), m_homes.TickerHomes()) << "chunks of " << chunk;
        }
    }

    void ExpectRecordAndTickerHomes(const Settings& expected) const
    {
        EXPECT_EQ(Fields(m_record), Fields(expected));
        EXPECT_EQ(m_homes.TickerHomes(), TickerHomesOf(expected));
    }

    std::string m_dir;
    std::string m_path;
    Settings m_record = SampleAppliedUpTo(21); // anything but the defaults
    FakeHomes m_homes;
};

// ---- reader: no file, and files it must not read

TEST_F(SettingsFileTest, PathsThatAreNoReadableFileLeaveTheDefaultsApplied)
{
    ASSERT_EQ(mkdir((m_dir + "/directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((m_dir + "/fifo").c_str(), 0644), 0);
    Put("1\n", m_dir + "/plain");
    for (const char* name : {"missing", "directory", "fifo", "plain/below-a-file"}) {
        SCOPED_TRACE(name);
        m_record = SampleAppliedUpTo(21);
        m_homes = FakeHomes();
        EXPECT_NO_THROW(ReadSettingsFile(m_dir + "/" + name, m_record, m_homes));
        ExpectRecordAndTickerHomes(DefaultSettings);
    }
}

TEST_F(SettingsFileTest, EmptyFileGivesTheDefaults)
{
    ReadAsFile("");
    ExpectRecordAndTickerHomes(DefaultSettings);
    EXPECT_EQ(JoinBadWords(m_record.BadWordSet.List()), "bad;no answer;");
}

// ---- reader: line rules

struct LineCase
{
    const char* name;
    std::string bytes;
    int sampleLinesApplied; // the record is the sample's first lines over the defaults
    std::function<void(Settings&)> adjust = [](Settings&) {};
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineRules : public SettingsFileTest, public testing::WithParamInterface<LineCase>
{};

TEST_P(LineRules, ReadLikeTheWholeSample)
{
    const LineCase& c = GetParam();
    ReadAsFile(c.bytes);
    Settings expected = SampleAppliedUpTo(c.sampleLinesApplied);
    c.adjust(expected);
    ExpectRecordAndTickerHomes(expected);
}

std::string SampleWithLine(int number, const std::string& text, const char* end = "\r\n")
{
    std::vector<std::string> lines = kSample;
    lines[static_cast<std::size_t>(number - 1)] = text;
    return Lines(lines, end);
}

std::string Without(std::string text, std::size_t count)
{
    text.resize(text.size() - count);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineRules,
    testing::Values(LineCase{"CrLf", Lines(kSample), 21}, LineCase{"Lf", Lines(kSample, "\n"), 21},
                    LineCase{"CrLfWithoutFinalEnd", Without(Lines(kSample), 2), 21},
                    LineCase{"LfWithoutFinalEnd", Without(Lines(kSample, "\n"), 1), 21},
                    LineCase{"LoneCrDroppedFromNumber", SampleWithLine(1, "6\r40"), 21},
                    LineCase{"LoneCrDroppedFromText", SampleWithLine(10, "0.0.\r0.0"), 21},
                    LineCase{"LoneCrBeforeCrLf", SampleWithLine(17, "DejaVu Sans\r"), 21},
                    LineCase{"LoneCrsOnlyNeverEndALine", "\r6\r4\r0\r", 1},
                    LineCase{"MarkAtFileStart", "\x1A" + Lines(kSample), 0},
                    LineCase{"MarkAtStartOfLine6",
                             Lines({"640", "99", "-20", "30", "5000"}) + "\x1A" + "128\r\n", 5},
                    LineCase{"MarkInsideLine1EndsTheFile",
                             "640\x1A"
                             "junk\r\n" +
                                 Lines(kSample),
                             1},
                    LineCase{"MarkInsideTextLine",
                             SampleWithLine(10, "0.0.0.0\x1A"
                                                "after"),
                             10},
                    LineCase{"MarkAfterLoneCr",
                             "640\r\x1A"
                             "\n99\n",
                             1},
                    LineCase{"MarkAsLastByte", Lines(kSample) + "\x1A", 21},
                    LineCase{"ByteOrderMarkPassedOver", "\xEF\xBB\xBF" + Lines(kSample), 21},
                    LineCase{"ByteOrderMarkBeforeLf", "\xEF\xBB\xBF" + Lines(kSample, "\n"), 21},
                    LineCase{"Line2AnyBytes", SampleWithLine(2, "\x01\xFF not a number \t"), 21},
                    LineCase{"TextLinesKeepTheirBlanks", SampleWithLine(10, " host "), 21,
                             [](Settings& s) { s.LocalHost = " host "; }},
                    LineCase{"EmptyTextLines", SampleWithLine(11, ""), 21,
                             [](Settings& s) { s.LocalPort = ""; }},
                    LineCase{"NulBytesStayInText", SampleWithLine(17, std::string("a\0b", 3)), 21,
                             [](Settings& s) { s.TickerFontName = std::string("a\0b", 3); }},
                    LineCase{"LinesAfter21NeverRead",
                             Lines(kSample) + Lines({"abc", "", "$$$", "\x1A"}), 21}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST_F(SettingsFileTest, LineEndsAndMarksAcrossTheFilesReadChunks)
{
    // Blanks before a number are skipped, so line 1 can place any byte at any offset.
    const std::string tail = "\r\n99\r\n-20\r\n";
    for (const std::size_t boundary : {std::size_t{1} << 16, std::size_t{1} << 17}) {
        const struct
        {
            std::string bytes;
            int32_t left;
        } cases[] = {
            {std::string(boundary - 4, ' ') + "640" + tail, -20},      // CR last, LF first
            {std::string(boundary - 3, ' ') + "640" + tail, -20},      // CR LF first
            {std::string(boundary - 2, ' ') + "6\r40" + tail, -20},    // lone CR last
            {std::string(boundary - 3, ' ') + "640\x1A" + tail, 10},   // mark first
            {std::string(boundary - 3, ' ') + "640\r\x1A" + tail, 10}, // CR last, mark first
            {std::string(boundary - 1, ' ') + "\r640" + tail, -20},    // lone CR last
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "boundary " << boundary << ", left " << c.left);
            Put(c.bytes);
            ReadSettingsFile(m_path, m_record, m_homes);
            EXPECT_EQ(m_record.TickerWidth, 640);
            EXPECT_EQ(m_record.TickerLeft, c.left);
        }
    }
}

TEST_F(SettingsFileTest, HugeLinesAreReadWhole)
{
    const std::string word(3 * (1 << 20) + 17, 'w');
    const std::string host(200000, 'h');
    Put(Lines({"640", std::string(5 << 20, '9'), "-20", "30", "5000", "128", "14", "255",
               "-16777216", host, "http", "-5", "6", "700", "80", word + ";;" + word + "x"}));
    ReadSettingsFile(m_path, m_record, m_homes);
    EXPECT_EQ(m_record.TickerLeft, -20);
    EXPECT_EQ(m_record.LocalHost, host);
    EXPECT_EQ(m_record.BadWordSet.List(), (BadWordList{word + "x", word}));
    EXPECT_EQ(m_record.TickerFontName, DefaultSettings.TickerFontName);
}

// ---- reader: field rules

TEST_F(SettingsFileTest, FiveLinesApplyWidthLeftTopAndIntervalOnly)
{
    ReadAsFile("1000\r\nhello\r\n-3\r\n4\r\n$FF\r\n");
    Settings expected = DefaultSettings;
    expected.TickerWidth = 1000;
    expected.TickerLeft = -3;
    expected.TickerTop = 4;
    expected.ExpiryInterval = 255;
    ExpectRecordAndTickerHomes(expected);
}

TEST_F(SettingsFileTest, IntervalTakesTheNumbersThirtyTwoBitPattern)
{
    const struct
    {
        const char* text;
        uint32_t interval;
    } cases[] = {
        {"-1", 4294967295u},
        {"-10000", 4294957296u},
        {"-2147483648", 2147483648u},
        {"$FFFFFFFF", 4294967295u},
        {"2147483647", 2147483647u},
        {"0", 0u},
        // What the writers put down for an interval above the signed range reads back.
        {"4294967295", 4294967295u},
        {"2147483648", 2147483648u},
    };
    for (const auto& c : cases) {
        ReadAsFile(Lines({"1", "2", "3", "4", c.text}));
        EXPECT_EQ(m_record.ExpiryInterval, c.interval) << c.text;
        EXPECT_EQ(m_homes.Text(kExpiryInterval), IntToStr(c.interval)) << c.text;
    }
}

TEST_F(SettingsFileTest, BadWordLineReplacesTheList)
{
    const struct
    {
        const char* text;
        BadWordList words;
    } cases[] = {
        {"", {}},
        {";;;", {}},
        {"x;;y;", {"y", "x"}},
        {" a ; b", {" b", " a "}},
        {"bad;no answer;", {"no answer", "bad"}},
    };
    for (const auto& c : cases) {
        ReadAsFile(SampleWithLine(16, c.text));
        EXPECT_EQ(m_record.BadWordSet.List(), c.words) << c.text;
    }
}

TEST_F(SettingsFileTest, FontNameLinesGoToTheTickerFontAndTheRecord)
{
    m_homes.values[kLogFontName] = "untouched";
    ReadAsFile(Lines(kSample));
    EXPECT_EQ(m_homes.Text(kTickerFontName), "DejaVu Sans");
    EXPECT_EQ(m_record.TickerFontName, "DejaVu Sans");
    EXPECT_EQ(m_record.LogFontName, "Liberation Mono");
    EXPECT_EQ(m_homes.Text(kLogFontName), "untouched"); // the log window applies it when created
}

// ---- reader: errors

struct FailingLine
{
    int number;
    std::string text;
};

void PrintTo(const FailingLine& c, std::ostream* out)
{
    *out << "line " << c.number << " '" << c.text << "'";
}

class ConversionFailure : public SettingsFileTest, public testing::WithParamInterface<FailingLine>
{};

TEST_P(ConversionFailure, StopsAtTheLineWithEarlierLinesApplied)
{
    const FailingLine& c = GetParam();
    const std::size_t descriptors = OpenDescriptorCount();
    Put(SampleWithLine(c.number, c.text));
    try {
        ReadSettingsFile(m_path, m_record, m_homes);
        FAIL() << "no ConversionError";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid integer value");
    }
    ExpectRecordAndTickerHomes(SampleAppliedUpTo(c.number - 1));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // The failing line and every line after it are kept as the file has them.
    for (int number = 1; number <= kSettingsLineCount; ++number) {
        const auto& unread = m_record.Unread.bytes[static_cast<std::size_t>(number - 1)];
        if (number < c.number)
            EXPECT_FALSE(unread.has_value()) << "line " << number;
        else
            EXPECT_EQ(unread, number == c.number ? c.text : kSample[number - 1])
                << "line " << number;
    }

    Settings record;
    FakeHomes homes;
    EXPECT_THROW(ReadSettingsBytes(SampleWithLine(c.number, c.text), record, homes, 5),
                 ConversionError);
    EXPECT_EQ(Fields(record), Fields(m_record));
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionFailure,
                         testing::Values(FailingLine{1, "abc"}, FailingLine{1, ""},
                                         FailingLine{1, "800 "}, FailingLine{1, "\t800"},
                                         FailingLine{1, "\xEF\xBB"
                                                        "640"},
                                         FailingLine{3, "\xEF\xBB\xBF"
                                                        "-20"},
                                         FailingLine{5, "4294967296"}, FailingLine{7, "14pt"},
                                         FailingLine{12, "$123456789"}, FailingLine{21, "- 9"}),
                         [](const testing::TestParamInfo<FailingLine>& info) {
                             return "Line" + std::to_string(info.param.number) + "_" +
                                    std::to_string(info.index);
                         });

TEST_F(SettingsFileTest, ReadFailureRaisesInOutError)
{
    // Reading this regular file from offset 0 fails with EIO.
    ASSERT_EQ(symlink("/proc/self/mem", m_path.c_str()), 0);
    const std::size_t descriptors = OpenDescriptorCount();
    try {
        ReadSettingsFile(m_path, m_record, m_homes);
        FAIL() << "no InOutError";
    } catch (const InOutError& error) {
        EXPECT_EQ(error.Code(), EIO);
        EXPECT_STREQ(error.what(), "I/O error 5"); // not the table's "File access denied"
    }
    ExpectRecordAndTickerHomes(DefaultSettings);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// ---- writers

// Homes with a value of its own in every field, and a record whose own copies differ from them.
FakeHomes DistinctHomes()
{
    FakeHomes homes;
    homes.values = {{kTickerWidth, 1024},
                    {kTickerHeight, 92},
                    {kTickerLeft, -1},
                    {kTickerTop, 2},
                    {kExpiryInterval, 4294967295},
                    {kTickerFontSize, 31},
                    {kLocalHost, " 10.0.0.1"},
                    {kLocalPort, "echo "},
                    {kLogLeft, 3},
                    {kLogTop, 4},
                    {kLogClientWidth, 5},
                    {kLogClientHeight, 6},
                    {kTickerFontName, "Noto Serif"},
                    {kLogFontName, ""},
                    {kDialogLeft, -2147483647 - 1},
                    {kDialogTop, 2147483647},
                    {kLogFontSize, 13}};
    return homes;
}

const std::string kDistinctHomesFile = "1024\r\n92\r\n-1\r\n2\r\n4294967295\r\n128\r\n31\r\n255\r\n"
                                       "-16777216\r\n 10.0.0.1\r\necho \r\n3\r\n4\r\n5\r\n6\r\n"
                                       "spam;\r\nNoto Serif\r\n\r\n-2147483648\r\n2147483647\r\n"
                                       "13\r\n";

TEST_F(SettingsFileTest, ExitWriterTakesEveryValueFromItsLiveHome)
{
    Put("old content that is longer than anything written, to show the file is emptied first" +
        std::string(1000, '.'));
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    EXPECT_EQ(Get(), kDistinctHomesFile);
}

TEST_F(SettingsFileTest, DefaultsRoundTripAndTheBadWordOrderFlipsEachTime)
{
    const std::string firstFile = "800\r\n46\r\n10\r\n10\r\n10000\r\n200\r\n26\r\n65280\r\n"
                                  "16776960\r\n127.0.0.1\r\n31337\r\n300\r\n400\r\n400\r\n200\r\n"
                                  "bad;no answer;\r\nTimes New Roman\r\nTimes New Roman\r\n200\r\n"
                                  "200\r\n12\r\n";
    Settings record;
    FakeHomes homes;
    ReadSettingsFile(m_dir + "/none", record, homes); // first run: no file
    homes.CreateWindowsFrom(record);
    WriteSettingsOnExit(m_path, record, homes);
    EXPECT_EQ(Get(), firstFile);

    std::vector<std::string> files;
    for (int run = 0; run < 2; ++run) {
        homes = FakeHomes();
        ReadSettingsFile(m_path, record, homes);
        homes.CreateWindowsFrom(record);
        WriteSettingsOnExit(m_path, record, homes);
        files.push_back(Get());
    }
    std::string flipped = firstFile;
    flipped.replace(flipped.find("bad;no answer;"), 14, "no answer;bad;");
    EXPECT_EQ(files[0], flipped);
    EXPECT_EQ(files[1], firstFile);
}

TEST_F(SettingsFileTest, LinesAfter21AreGoneAfterTheNextWrite)
{
    ReadAsFile(Lines(kSample) + Lines({"22", "23", "24", "25"}));
    m_homes.CreateWindowsFrom(m_record);
    m_homes.values[kTickerHeight] = 99;
    WriteSettingsOnExit(m_path, m_record, m_homes);
    EXPECT_EQ(Get(), Lines(kSample));
}

TEST_F(SettingsFileTest, SaveReplacesTheListBeforeLine16AndWrites21Lines)
{
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnSave(m_path, record, DistinctHomes(), "x;;y;");
    EXPECT_EQ(record.BadWordSet.List(), (BadWordList{"y", "x"}));
    std::string expected = kDistinctHomesFile;
    expected.replace(expected.find("spam;"), 5, "y;x;");
    EXPECT_EQ(Get(), expected);
}

TEST_F(SettingsFileTest, UncreatableFileWritesNothingAndRaisesNothing)
{
    ASSERT_EQ(mkdir((m_dir + "/directory").c_str(), 0755), 0);
    Put("1\n", m_dir + "/plain");
    for (const char* name : {"missing/vorn.ini", "directory", "plain/vorn.ini"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir + "/" + name;
        Settings record;
        EXPECT_NO_THROW(WriteSettingsOnExit(path, record, DistinctHomes()));
        EXPECT_NO_THROW(WriteSettingsOnSave(path, record, DistinctHomes(), "x;y"));
        EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    }
    struct stat info
    {};
    EXPECT_NE(stat((m_dir + "/missing").c_str(), &info), 0);
    EXPECT_TRUE(stat((m_dir + "/directory").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    EXPECT_EQ(Get(m_dir + "/plain"), "1\n");
}

TEST_F(SettingsFileTest, ReadOnlyFileStaysUnchanged)
{
    Put("kept\r\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    if (access(m_path.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any file";
    Settings record;
    EXPECT_NO_THROW(WriteSettingsOnExit(m_path, record, DistinctHomes()));
    EXPECT_NO_THROW(WriteSettingsOnSave(m_path, record, DistinctHomes(), "x"));
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    EXPECT_EQ(Get(), "kept\r\n");
}

TEST_F(SettingsFileTest, FullDeviceRaisesDiskFullAndReleasesTheFile)
{
    ASSERT_EQ(symlink("/dev/full", m_path.c_str()), 0);
    const std::size_t descriptors = OpenDescriptorCount();
    Settings record;
    const std::function<void()> writers[] = {
        [&] { WriteSettingsOnExit(m_path, record, DistinctHomes()); },
        [&] { WriteSettingsOnSave(m_path, record, DistinctHomes(), "x"); },
    };
    for (const auto& write : writers) {
        try {
            write();
            ADD_FAILURE() << "no InOutError";
        } catch (const InOutError& error) {
            EXPECT_EQ(error.Code(), 101);
            EXPECT_EQ(error.Message(), "Disk full");
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    // Save failed on lines 1 to 15, before it would have replaced the list.
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
}

// The names in a directory, sorted; "." and ".." left out.
std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- a file with a line the reader cannot read: the writers put back what it did not read

// A user's file: every line differs from its default, line 2 as the live ticker height.
const std::vector<std::string> kUserLines = {
    "1000", "46",  "-30",       "40",         "600000",      "180",
    "20",   "255", "-16777216", "10.0.0.5",   "4000",        "-5",
    "6",    "700", "80",        "spam;eggs;", "DejaVu Sans", "Liberation Mono",
    "7",    "8",   "9"};

struct UnreadCase
{
    const char* name;
    std::string bytes;
    // The expected file, line by line: the user's lines with the case's own in place.
    std::vector<std::string> written;
    int linesRead; // the lines before the one that breaks the integer rule; 21: none breaks
    // Line 16 is written from the list: the file has it before its bad line, or not at all.
    bool listWritten = false;
};

void PrintTo(const UnreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadLinesWritten : public SettingsFileTest, public testing::WithParamInterface<UnreadCase>
{};

std::vector<std::string> UserLinesWith(std::vector<std::pair<int, std::string>> changes)
{
    std::vector<std::string> lines = kUserLines;
    for (auto& [number, text] : changes)
        lines[static_cast<std::size_t>(number - 1)] = std::move(text);
    return lines;
}

// The user's lines up to `count`, then the defaults of the lines the file does not have.
std::vector<std::string> UserLinesThenDefaults(int count)
{
    std::vector<std::string> lines = Fields(DefaultSettings);
    lines[1] = "46";
    std::copy_n(kUserLines.begin(), count, lines.begin());
    return lines;
}

// Each writer, after the reader, with the windows made from the record and nothing changed by
// the user: every line read is written from its home, every line not read as the file had it.
TEST_P(UnreadLinesWritten, ByBothWritersAsTheFileHadThem)
{
    const UnreadCase& c = GetParam();
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "exit");
        Put(c.bytes);
        Settings record;
        FakeHomes homes;
        std::string error;
        try {
            ReadSettingsFile(m_path, record, homes);
        } catch (const ConversionError& e) {
            error = e.Message();
        }
        EXPECT_EQ(error.empty(), c.linesRead == kSettingsLineCount) << error;
        homes.CreateWindowsFrom(record);
        std::vector<std::string> expected = c.written;
        // The list taken in: the exit writer writes it as it stands, Save as the dialog's text
        // of it gives it (in the reverse order).
        const BadWordList& list = record.BadWordSet.List();
        if (c.listWritten)
            expected[15] =
                save ? JoinBadWords(ParseBadWords(JoinBadWords(list))) : JoinBadWords(list);
        if (save) // the dialog's words as it shows them, unchanged
            WriteSettingsOnSave(m_path, record, homes, JoinBadWords(record.BadWordSet.List()));
        else
            WriteSettingsOnExit(m_path, record, homes);
        EXPECT_EQ(Get(), Lines(expected));
    }
}

std::string UserFile(std::vector<std::pair<int, std::string>> changes, const char* end = "\r\n")
{
    return Lines(UserLinesWith(std::move(changes)), end);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadLinesWritten,
    testing::Values(
        UnreadCase{"ByteOrderMarkPassedOver", "\xEF\xBB\xBF" + UserFile({}), kUserLines, 21, true},
        UnreadCase{"ByteOrderMarkLfFile", "\xEF\xBB\xBF" + UserFile({}, "\n"), kUserLines, 21,
                   true},
        UnreadCase{"TrailingBlankOnTheInterval", UserFile({{5, "600000 "}}),
                   UserLinesWith({{5, "600000 "}}), 4},
        UnreadCase{"IntervalAboveItsRange", UserFile({{5, "4294967296"}}),
                   UserLinesWith({{5, "4294967296"}}), 4},
        UnreadCase{"BadLine1", UserFile({{1, "abc"}}), UserLinesWith({{1, "abc"}}), 0},
        UnreadCase{"BadLine1AfterAByteOrderMark", "\xEF\xBB\xBF" + UserFile({{1, "800 "}}),
                   UserLinesWith({{1, "800 "}}), 0},
        UnreadCase{"BadLine14", UserFile({{14, "700px"}}), UserLinesWith({{14, "700px"}}), 13},
        UnreadCase{"BadLine21", UserFile({{21, "- 9"}}), UserLinesWith({{21, "- 9"}}), 20, true},
        UnreadCase{"BadLine7LfFile", UserFile({{7, "14pt"}}, "\n"), UserLinesWith({{7, "14pt"}}),
                   6},
        UnreadCase{"BadLine3WithoutFinalLineEnd", Without(UserFile({{3, "x"}}), 2),
                   UserLinesWith({{3, "x"}}), 2},
        UnreadCase{"LoneCrsKeptInUnreadLines",
                   UserFile({{3, "x"}, {10, "10.0.\r0.5"}, {17, "DejaVu Sans\r"}}),
                   UserLinesWith({{3, "x"}, {10, "10.0.\r0.5"}, {17, "DejaVu Sans\r"}}), 2},
        UnreadCase{"LoneCrsKeptInTheBadLine", UserFile({{5, "60\r0000 \r"}}),
                   UserLinesWith({{5, "60\r0000 \r"}}), 4},
        UnreadCase{"ShortFileEndsTheUnreadLines",
                   Lines({"1000", "46", "-30", "40", "6e5", "180", "20"}),
                   [] {
                       auto lines = UserLinesThenDefaults(7);
                       lines[4] = "6e5";
                       return lines;
                   }(),
                   4, true},
        UnreadCase{"MarkInAnUnreadLineEndsTheFile",
                   UserFile({{3, "x"},
                             {8, "255\x1A"
                                 "junk"}}),
                   [] {
                       auto lines = UserLinesThenDefaults(8);
                       lines[2] = "x";
                       return lines;
                   }(),
                   2, true},
        UnreadCase{"PartialMarkStaysInLine1", "\xEF\xBB" + UserFile({}),
                   UserLinesWith({{1, "\xEF\xBB"
                                      "1000"}}),
                   0}),
    [](const testing::TestParamInfo<UnreadCase>& info) { return info.param.name; });

// A value the user sets after a bad line (Save, a window moved) is written from then on, even
// when set back to the default later; the other unread lines stay as they were.
TEST_F(SettingsFileTest, UnreadLineCountsAsReadOnceItsValueIsSet)
{
    const std::string file = UserFile({{3, "x"}});
    const struct
    {
        const char* what;
        int line;
        std::function<void(Settings&, FakeHomes&)> set;
        std::string written;
    } cases[] = {
        {"log moved", 12, [](Settings&, FakeHomes& h) { h.values[kLogLeft] = 333; }, "333"},
        {"ticker font changed", 17,
         [](Settings&, FakeHomes& h) { h.values[kTickerFontName] = "Noto Serif"; }, "Noto Serif"},
        {"colour saved", 8, [](Settings& r, FakeHomes&) { r.GoodColor = 12345; }, "12345"},
        {"opacity saved", 6, [](Settings& r, FakeHomes&) { r.Alpha = 90; }, "90"},
        {"port saved", 11, [](Settings&, FakeHomes& h) { h.values[kLocalPort] = "4001"; }, "4001"},
        {"dialog moved", 20, [](Settings&, FakeHomes& h) { h.values[kDialogTop] = -1; }, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(file);
        Settings record;
        FakeHomes homes;
        EXPECT_THROW(ReadSettingsFile(m_path, record, homes), ConversionError);
        homes.CreateWindowsFrom(record);
        const FakeHomes unchanged = homes;
        c.set(record, homes);
        WriteSettingsOnExit(m_path, record, homes);
        auto expected = UserLinesWith({{3, "x"}, {c.line, c.written}});
        EXPECT_EQ(Get(), Lines(expected));

        // Set back to the default, it stays the user's value: the line was read.
        const Settings defaults = DefaultSettings;
        record.GoodColor = defaults.GoodColor;
        record.Alpha = defaults.Alpha;
        homes = unchanged;
        WriteSettingsOnSave(m_path, record, homes, JoinBadWords(record.BadWordSet.List()));
        expected[static_cast<std::size_t>(c.line - 1)] =
            Fields(defaults)[static_cast<std::size_t>(c.line - 1)];
        EXPECT_EQ(Get(), Lines(expected));
    }

    // New bad words saved: line 16 is written; the same words in the other order are not new.
    Put(file);
    Settings record;
    FakeHomes homes;
    EXPECT_THROW(ReadSettingsFile(m_path, record, homes), ConversionError);
    homes.CreateWindowsFrom(record);
    WriteSettingsOnSave(m_path, record, homes, "bad;no answer;");
    EXPECT_EQ(Get(), file);
    WriteSettingsOnSave(m_path, record, homes, "ham;");
    EXPECT_EQ(Get(), UserFile({{3, "x"}, {16, "ham;"}}));
}

// A file the system fails to read is not known: neither writer replaces it, and Save leaves the
// list as it was.
TEST_F(SettingsFileTest, FileThatFailedToReadIsNeverReplaced)
{
    ASSERT_EQ(symlink("/proc/self/mem", m_path.c_str()), 0);
    Settings record;
    FakeHomes homes;
    EXPECT_THROW(ReadSettingsFile(m_path, record, homes), InOutError);
    homes.CreateWindowsFrom(record);
    WriteSettingsOnExit(m_path, record, homes);
    WriteSettingsOnSave(m_path, record, homes, "x;");
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    struct stat info
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}

const std::string kOldFile = Lines(kSample);

// The replacement by rename needs only the folder's permission: a file this user may not write
// must still count as one that cannot be created, even in a folder the user may write.
TEST_F(SettingsFileTest, FileTheUserMayNotWriteIsNotReplacedInAWritableFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to write as another user";
    Put(kOldFile);
    ASSERT_EQ(chmod(m_path.c_str(), 0644), 0); // root's file, read-only for everyone else
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        Settings record = SampleAppliedUpTo(21);
        const uint32_t listBefore = record.BadWordSet.Generation();
        try {
            WriteSettingsOnExit(m_path, record, DistinctHomes());
            WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
        } catch (...) {
            _exit(3);
        }
        _exit(record.BadWordSet.Generation() == listBefore ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no other user, 3: an error raised, 4: list replaced";
    EXPECT_EQ(Get(), kOldFile);
    struct stat info
    {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}

// A folder this user may not write holds a file the user may: no temporary file can be made
// beside it, so the writers rewrite the file in place. A file the user may not write either
// cannot be created: nothing changes and nothing is raised. Run as a user other than root (as
// root every permission holds): root's tests write as nobody.
TEST_F(SettingsFileTest, FolderTheUserMayNotWriteGetsTheFileRewrittenInPlace)
{
    const bool root = geteuid() == 0;
    const struct
    {
        const char* name;
        bool fileWritable;
        bool save;
    } cases[] = {{"writable file, exit", true, false},
                 {"writable file, Save", true, true},
                 {"read-only file, exit", false, false},
                 {"read-only file, Save", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
        Put(kOldFile);
        ASSERT_EQ(chmod(m_path.c_str(), c.fileWritable ? 0644 : 0444), 0);
        if (root) { // the file is nobody's when nobody may write it
            const uid_t owner = c.fileWritable ? 65534 : 0;
            ASSERT_EQ(chown(m_path.c_str(), owner, owner), 0);
        } else {
            ASSERT_EQ(chmod(m_dir.c_str(), 0555), 0);
        }
        struct stat before
        {};
        ASSERT_EQ(stat(m_path.c_str(), &before), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            if (access(m_dir.c_str(), W_OK) == 0)
                _exit(2);
            Settings record = SampleAppliedUpTo(21);
            const uint32_t listBefore = record.BadWordSet.Generation();
            try {
                if (c.save)
                    WriteSettingsOnSave(m_path, record, DistinctHomes(), "x;;y;");
                else
                    WriteSettingsOnExit(m_path, record, DistinctHomes());
            } catch (...) {
                _exit(3);
            }
            _exit(record.BadWordSet.Generation() == listBefore ? 10 : 11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(chmod(m_dir.c_str(), 0700), 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "no user without write access to the folder";
        ASSERT_NE(WEXITSTATUS(status), 3) << "the writer raised an error";
        const bool listReplaced = WEXITSTATUS(status) == 11;
        std::string written = kDistinctHomesFile;
        if (c.save)
            written.replace(written.find("spam;"), 5, "y;x;");
        EXPECT_EQ(Get(), c.fileWritable ? written : kOldFile);
        EXPECT_EQ(listReplaced, c.fileWritable && c.save);
        struct stat after
        {};
        ASSERT_EQ(stat(m_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
    }
}

TEST_F(SettingsFileTest, WriteFailingPartWayRaisesDiskFullAndKeepsTheOldFile)
{
    const std::size_t line16 = kDistinctHomesFile.find("spam;");
    const struct
    {
        std::size_t limit;
        bool listReplaced; // Save replaces the list only once lines 1 to 15 are out
    } cases[] = {{0, false},
                 {10, false},
                 {line16 - 1, false},
                 {line16 + 3, true},
                 {kDistinctHomesFile.size() - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        for (const bool save : {false, true}) {
            Put(kOldFile);
            Settings record = SampleAppliedUpTo(21);
            const uint32_t listBefore = record.BadWordSet.Generation();
            const std::size_t descriptors = OpenDescriptorCount();
            std::string message = "no InOutError";
            bool limitSet = false;
            { // nothing but the writer runs under the limit, so no report can hit it
                FileSizeLimit limit(c.limit);
                limitSet = limit.IsSet();
                try {
                    if (limitSet && save)
                        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam");
                    else if (limitSet)
                        WriteSettingsOnExit(m_path, record, DistinctHomes());
                } catch (const InOutError& error) {
                    message = error.Message();
                }
            }
            ASSERT_TRUE(limitSet);
            EXPECT_EQ(message, "Disk full");
            EXPECT_EQ(OpenDescriptorCount(), descriptors);
            EXPECT_EQ(Get(), kOldFile);
            EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
            if (save) {
                EXPECT_EQ(record.BadWordSet.Generation() != listBefore, c.listReplaced);
            }
        }
    }
}

// A small filesystem of its own mounted over a directory, for as long as the object lives;
// needs the right to mount, which tests run as root have.
class SmallFilesystem
{
public:
    SmallFilesystem(const std::string& directory, std::size_t bytes) : m_directory(directory)
    {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = mount("tovrelin-test", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            umount2(m_directory.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool Mounted() const { return m_mounted; }

    // Takes up every free byte with one file.
    void Fill() const
    {
        const int fd =
            ::open((m_directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

    // Gives back `bytes` of the filler's space.
    void Free(off_t bytes) const
    {
        struct stat info
        {};
        ASSERT_EQ(::stat((m_directory + "/filler").c_str(), &info), 0);
        ASSERT_EQ(
            ::truncate((m_directory + "/filler").c_str(), std::max<off_t>(0, info.st_size - bytes)),
            0);
    }

private:
    std::string m_directory;
    bool m_mounted = false;
};

TEST_F(SettingsFileTest, FullFilesystemKeepsTheOldFileAndRaisesDiskFull)
{
    SmallFilesystem filesystem(m_dir, 256 * 1024);
    if (!filesystem.Mounted())
        GTEST_SKIP() << "no right to mount a filesystem; the file-size limit test covers this";
    // A long bad-word line, so that the new file needs more room than is left.
    const std::string words = std::string(64 * 1024, 'w') + ";";
    Settings record = SampleAppliedUpTo(21);
    record.BadWordSet = BadWords(ParseBadWords(words));
    for (const off_t room : {0, 4096, 32 * 1024}) {
        for (const bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << "room " << room << (save ? ", Save" : ", exit"));
            Put(kOldFile);
            filesystem.Fill();
            filesystem.Free(room);
            std::string message = "no InOutError";
            try {
                if (save)
                    WriteSettingsOnSave(m_path, record, DistinctHomes(), words);
                else
                    WriteSettingsOnExit(m_path, record, DistinctHomes());
            } catch (const InOutError& error) {
                message = error.Message();
            }
            EXPECT_EQ(message, "Disk full");
            EXPECT_EQ(Get(), kOldFile);
            EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"filler", "vorn.ini"}));
            ASSERT_EQ(::unlink((m_dir + "/filler").c_str()), 0);
        }
    }
    // With room again the same write goes through.
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    EXPECT_NE(Get().find(words), std::string::npos);
}

TEST_F(SettingsFileTest, LinkAtThePathIsKeptAndItsTargetReplaced)
{
    ASSERT_EQ(mkdir((m_dir + "/real").c_str(), 0755), 0);
    const std::string target = m_dir + "/real/settings.ini";
    Put(kOldFile, target);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/settings.ini", m_path.c_str()), 0);
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    struct stat info
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get(target), kDistinctHomesFile);
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(m_dir + "/real"), std::vector<std::string>{"settings.ini"});

    // A link whose target does not exist yet: the target is created, the link stays.
    ASSERT_EQ(unlink(target.c_str()), 0);
    WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get(target), kDistinctHomesFile);
}

TEST_F(SettingsFileTest, ReplacementKeepsThePermissions)
{
    for (const mode_t mode : {0600u, 0640u, 0604u}) {
        SCOPED_TRACE(mode);
        Put(kOldFile);
        ASSERT_EQ(chmod(m_path.c_str(), mode), 0);
        Settings record = SampleAppliedUpTo(21);
        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
        struct stat info
        {};
        ASSERT_EQ(stat(m_path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(Get(), kDistinctHomesFile);
    }
}

TEST_F(SettingsFileTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = ".vorn.ini." + std::to_string(gone) + ".3";
    // A writer still running, and files that only look alike, are left alone.
    const std::string running = ".vorn.ini." + std::to_string(getppid()) + ".0";
    for (const std::string& name : {stale, running, std::string(".vorn.ini.bak"),
                                    std::string(".vorn.ini.12x.1"), std::string("vorn.ini.1.1")})
        Put("leftover", m_dir + "/" + name);
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    std::vector<std::string> kept = {running, ".vorn.ini.12x.1", ".vorn.ini.bak", "vorn.ini",
                                     "vorn.ini.1.1"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(m_dir), kept);
}

// Names that start like a temporary file's but whose number no process can have are passed
// over: no leftover makes a writer fail.
TEST_F(SettingsFileTest, LeftoverNamesThatDoNotParseArePassedOver)
{
    const std::string names[] = {".vorn.ini.99999999999999999999.1",
                                 ".vorn.ini.9223372036854775808.0", ".vorn.ini.4294967297.1",
                                 ".vorn.ini.2147483648.7", ".vorn.ini.0.1"};
    for (const std::string& name : names)
        Put("leftover", m_dir + "/" + name);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "exit");
        Put(kOldFile);
        Settings record = SampleAppliedUpTo(21);
        if (save)
            EXPECT_NO_THROW(WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;"));
        else
            EXPECT_NO_THROW(WriteSettingsOnExit(m_path, record, DistinctHomes()));
        EXPECT_EQ(Get(), kDistinctHomesFile);
    }
    std::vector<std::string> kept(std::begin(names), std::end(names));
    kept.push_back("vorn.ini");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(m_dir), kept);
}

// ---- targets that are not regular files: never written, never waited on

struct SpecialTarget
{
    const char* name;
    // Puts the thing that is not a regular file at the path.
    void (*make)(const std::string& directory, const std::string& path);
};

void PrintTo(const SpecialTarget& target, std::ostream* out)
{
    *out << target.name;
}

class SpecialTargets : public SettingsFileTest, public testing::WithParamInterface<SpecialTarget>
{};

TEST_P(SpecialTargets, CountAsNotCreatable)
{
    GetParam().make(m_dir, m_path);
    struct stat before
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &before), 0);
    Settings record = SampleAppliedUpTo(21);
    const uint32_t listBefore = record.BadWordSet.Generation();
    // A writer that blocks in the FIFO's open is let go by opening the other end after the
    // deadline, so the test ends either way.
    std::packaged_task<void()> writers([&] {
        WriteSettingsOnExit(m_path, record, DistinctHomes());
        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
    });
    std::future<void> done = writers.get_future();
    std::thread thread(std::move(writers));
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    std::string arrived;
    int reader = -1;
    if (!returned) {
        reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            char buffer[4096];
            const ssize_t count = reader >= 0 ? ::read(reader, buffer, sizeof buffer) : -1;
            if (count > 0)
                arrived.append(buffer, static_cast<std::size_t>(count));
        }
    }
    thread.join();
    if (reader >= 0)
        ::close(reader);
    EXPECT_TRUE(returned) << "a writer blocked on the path";
    EXPECT_NO_THROW(done.get());
    EXPECT_EQ(arrived, "");
    EXPECT_EQ(record.BadWordSet.Generation(), listBefore) << "Save replaced the list";
    struct stat after
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    for (const std::string& name : Entries(m_dir))
        EXPECT_NE(name.front(), '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SpecialTargets,
    testing::Values(SpecialTarget{"Fifo",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                                  }},
                    SpecialTarget{"LinkToAFifo",
                                  [](const std::string& directory, const std::string& path) {
                                      ASSERT_EQ(mkfifo((directory + "/pipe").c_str(), 0644), 0);
                                      ASSERT_EQ(symlink("pipe", path.c_str()), 0);
                                  }},
                    SpecialTarget{"LinkToDevNull",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
                                  }},
                    SpecialTarget{"LinkToDevZero",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a writer killed at any moment leaves the old file or the new one, whole

// The file a writer run produces for one bad-word line; long, so that a kill lands inside the
// writing often.
std::string FileWithWords(const std::string& words)
{
    std::string file = kDistinctHomesFile;
    file.replace(file.find("spam;"), 5, words);
    return file;
}

TEST_F(SettingsFileTest, WriterKilledAtAnyPointLeavesTheOldOrTheNewFileWhole)
{
    const int runs =
        std::getenv("TOVRELIN_KILL_RUNS") ? std::atoi(std::getenv("TOVRELIN_KILL_RUNS")) : 200;
    const std::string wordsA = std::string(256 * 1024, 'a') + ";";
    const std::string wordsB = std::string(256 * 1024, 'b') + ";";
    const std::string fileA = FileWithWords(wordsA);
    const std::string fileB = FileWithWords(wordsB);
    // Kill points spread over about three writer runs, by how long one takes here.
    const auto started = std::chrono::steady_clock::now();
    {
        Settings record = SampleAppliedUpTo(21);
        WriteSettingsOnSave(m_path, record, DistinctHomes(), wordsB);
    }
    const auto oneRun = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int64_t> killAfterMicroseconds(0, 3 * oneRun.count() + 1000);
    int sawA = 0;
    int sawB = 0;
    int leftovers = 0;
    for (int run = 0; run < runs; ++run) {
        Put(fileA);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Settings record = SampleAppliedUpTo(21);
            const FakeHomes homes = DistinctHomes();
            (void)!::write(ready[1], "r", 1);
            // Alternates B and A for ever; the parent's kill ends it somewhere in the middle.
            for (bool b = true;; b = !b)
                WriteSettingsOnSave(m_path, record, homes, b ? wordsB : wordsA);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The kill point: a random moment into the child's writing.
        usleep(static_cast<useconds_t>(killAfterMicroseconds(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = Get();
        ASSERT_TRUE(now == fileA || now == fileB)
            << "run " << run << ": " << now.size() << " bytes, neither file whole";
        (now == fileA ? sawA : sawB)++;
        // A kill between naming the temporary file and the rename leaves it; the next
        // writer run removes it.
        if (Entries(m_dir).size() > 1)
            ++leftovers;
    }
    std::cout << "[ kill loop ] " << runs << " runs: " << sawA << " left the old file, " << sawB
              << " the new one, " << leftovers << " left a temporary file until the next run\n";
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}
} // namespace
} // namespace tovrelin
