// The settings file: the reader's line rules and field rules, the exit and Save writers, and the
// lines they put back as the file had them.
#include "tests/unit/SettingsFileFixture.h"

#include <gtest/gtest.h>

namespace tovrelin {
namespace {

// ---- reader: no file, and files it must not read

TEST_F(SettingsFileTest, PathsThatAreNoReadableFileLeaveTheDefaultsApplied)
{
    ASSERT_EQ(mkdir((m_dir + "/directory").c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits for a writer, so a reader that tried it would hang
    // this test.
    ASSERT_EQ(mkfifo((m_dir + "/fifo").c_str(), 0644), 0);
    Put("1\n", m_dir + "/plain");
    for (const char* name : {"missing", "directory", "fifo", "plain/below-a-file"}) {
        SCOPED_TRACE(name);
        // The record starts out full of sample values, so it can match the defaults afterwards
        // only if the reader puts them in even without a file.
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
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string bytes;
    int sampleLinesApplied; // the record is the sample's first lines over the defaults
    // Run on the expected record after the sample lines are applied, for cases whose own text
    // gives another value than the sample; by default it changes nothing.
    std::function<void(Settings&)> adjust = [](Settings&) {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the file fixture has.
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

// The number counts from 1, as in the names of the cases, and must lie within the sample, since
// the index is not checked. The text may itself hold CRs or marks.
std::string SampleWithLine(int number, const std::string& text, const char* end = "\r\n")
{
    std::vector<std::string> lines = kSample;
    lines[static_cast<std::size_t>(number - 1)] = text;
    return Lines(lines, end);
}

// The count must not exceed the size, or the subtraction wraps round and resize throws. The table
// drops two bytes for a final CR LF and one for a final LF.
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
    // With the boundary at 65536, the first case has 65532 blanks and "640", so the CR is at
    // offset 65535 and the LF at 65536: a reader that forgot the CR between two chunks would go
    // wrong there. The second boundary repeats this one chunk length further on.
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
            // The record is reused from case to case, so the 10 expected in the mark cases also
            // shows that the -20 of an earlier read is replaced by the default.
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
    // A negative number is taken modulo 2^32: -1 becomes 4294967296 - 1 = 4294967295, and -10000
    // becomes 4294957296. The ticker home must show the unsigned value too, not the negative text
    // of the file.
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
    // Words come out in the reverse of their order in the line, so "x;;y;" gives y, then x. Empty
    // pieces are dropped, blanks around a word are kept, and the last word needs no semicolon
    // after it.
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
    // Set before the read, so that any write to this home by the reader would show.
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
    // Counted from 1; the lines before it are expected to be applied, this one and the later ones
    // to be kept unread.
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
    // Taken before the read and compared after the throw, to show that the reader closes the file
    // when an exception leaves it.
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

    // The same bytes given in memory instead of through a file must stop at the same line with the
    // same values; record and homes are new, so nothing is carried over.
    Settings record;
    FakeHomes homes;
    EXPECT_THROW(ReadSettingsBytes(SampleWithLine(c.number, c.text), record, homes, 5),
                 ConversionError);
    EXPECT_EQ(Fields(record), Fields(m_record));
}

// Blanks before a number are skipped, but a tab before it or a blank after it is an error. A byte
// order mark counts as text when it is incomplete or not at the start of the file. 4294967296 is
// one more than 32 bits hold, and "$123456789" has nine hexadecimal digits where eight fit. The
// literals are split after "\xBB" and "\xBF" because a hex escape would otherwise swallow any hex
// digits that follow.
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
    // The defaults go in even when the read fails, so the caller still has a usable record after
    // the error.
    ExpectRecordAndTickerHomes(DefaultSettings);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// ---- writers

TEST_F(SettingsFileTest, ExitWriterTakesEveryValueFromItsLiveHome)
{
    // Without emptying the file first, the tail of this longer text would remain after the 21
    // lines and the comparison would fail.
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
    // The exit writer takes values from the live homes, so the windows have to be made from the
    // record before it runs.
    homes.CreateWindowsFrom(record);
    WriteSettingsOnExit(m_path, record, homes);
    EXPECT_EQ(Get(), firstFile);

    std::vector<std::string> files;
    for (int run = 0; run < 2; ++run) {
        // New homes stand for a new start of the program; the record is reused, as the reader
        // fills it afresh.
        homes = FakeHomes();
        ReadSettingsFile(m_path, record, homes);
        homes.CreateWindowsFrom(record);
        WriteSettingsOnExit(m_path, record, homes);
        files.push_back(Get());
    }
    // Reading "bad;no answer;" gives the list no answer, bad, which is written in that order; the
    // second run turns it round again and gives the first file back. The 14 is the length of the
    // replaced text.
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

// ---- a file with a line the reader cannot read: the writers put back what it did not read

// A user's file: every line differs from its default, line 2 as the live ticker height.
const std::vector<std::string> kUserLines = {
    "1000", "46",  "-30",       "40",         "600000",      "180",
    "20",   "255", "-16777216", "10.0.0.5",   "4000",        "-5",
    "6",    "700", "80",        "spam;eggs;", "DejaVu Sans", "Liberation Mono",
    "7",    "8",   "9"};

struct UnreadCase
{
    // Used as the test's name, so letters, digits and underscores only.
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

// Takes pairs of a line number counted from 1 and its new text. The vector comes by value, so the
// texts can be moved out of it without touching the caller's.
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
    // Comes last so that the user's lines cover the defaults; count may be at most 21, the length
    // of both lists.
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
        // Put again for each writer with a new record and new homes, because the first writer has
        // replaced the file and Save also changes the list.
        Put(c.bytes);
        Settings record;
        FakeHomes homes;
        std::string error;
        try {
            ReadSettingsFile(m_path, record, homes);
        } catch (const ConversionError& e) {
            error = e.Message();
        }
        // An error must come exactly when the case names a bad line; 21 lines read means that none
        // broke the integer rule.
        EXPECT_EQ(error.empty(), c.linesRead == kSettingsLineCount) << error;
        homes.CreateWindowsFrom(record);
        std::vector<std::string> expected = c.written;
        // The list taken in: the exit writer writes it as it stands, Save as the dialog's text
        // of it gives it (in the reverse order).
        const BadWordList& list = record.BadWordSet.List();
        // For "spam;eggs;" the reader's list is eggs, spam, and the exit writer gives
        // "eggs;spam;". Save parses that text once more, which turns it round, and so gives
        // "spam;eggs;" as the file had it.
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

// The line end applies to the input alone: the writers end lines with CR LF, so a file that came
// with LF is expected back with CR LF.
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
        // Changes the value where it lives at run time: the colour and the opacity in the record,
        // the others in the homes.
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
        // Copied before the change, so that the second half can put every home back to what it was
        // when the windows were made.
        const FakeHomes unchanged = homes;
        c.set(record, homes);
        WriteSettingsOnExit(m_path, record, homes);
        auto expected = UserLinesWith({{3, "x"}, {c.line, c.written}});
        EXPECT_EQ(Get(), Lines(expected));

        // Set back to the default, it stays the user's value: the line was read.
        const Settings defaults = DefaultSettings;
        // Both are restored in every case, though at most one was changed, which spares the table
        // a second function.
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
    // No exception is expected from either writer here: both leave the file alone without raising
    // anything.
    WriteSettingsOnExit(m_path, record, homes);
    WriteSettingsOnSave(m_path, record, homes, "x;");
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    struct stat info
    {};
    // lstat looks at the link itself. stat would follow it, and a regular file put in its place
    // would have to be told apart some other way.
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Also shows that no temporary file is left behind in the folder.
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}

} // namespace
} // namespace tovrelin
