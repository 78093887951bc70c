// The history's command line: the times and sizes it reads, the lines it prints, its exit codes.
#include "app/HistoryCommand.h"

#include "storage/History.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tovrelin {
namespace {

// Checks the history command at two levels. ParseHistoryTime, ParseHistorySize and
// FormatHistoryLine are compared with tables, while the fixture runs the whole
// HandleHistoryCommand on a history in a temporary folder. There, SetUp points XDG_STATE_HOME at
// the folder, Keep may fill it through History, Run returns the exit status with both streams, and
// Texts cuts the logged texts out of plain output. Times are microseconds since 1970 throughout,
// so this constant turns seconds into them.
constexpr int64_t Second = 1000000;

// Local time is UTC in these tests, so that the expected texts hold on any machine.
class UtcZone : public testing::Environment
{
public:
    void SetUp() override
    {
        // A changed TZ is sure to reach the C library's local time functions only after tzset.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// The variable exists so that the registration runs during static initialization, before the tests
// start. GoogleTest owns the environment and deletes it.
const auto* const kZone = testing::AddGlobalTestEnvironment(new UtcZone);

// timegm takes the fields as UTC whatever TZ says, so the expected values don't lean on the
// setting above. 2026-12-18 14:05:30 gives 1797602730 seconds, returned as 1797602730000000.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<int64_t>(timegm(&tm)) * Second;
}

TEST(HistoryCommand, ReadsEachFormOfTime)
{
    // The quarter second tells the forms apart: -45s counts back from now and keeps it, giving
    // 10:29:30.25, while dates and clock times land on whole seconds.
    const int64_t now = Utc(2026, 12, 18, 10, 30, 15) + 250000;
    // A clock time means today even when it is still ahead, as 23:59:59 is at 10:30:15. The
    // seventeen nines fit in 64 bits as a number, but not once days are turned into microseconds,
    // so that row checks the multiplication.
    const struct
    {
        const char* text;
        std::optional<int64_t> time;
    } cases[] = {
        {"now", now},
        {"-45s", now - 45 * Second},
        {"-30m", now - 30 * 60 * Second},
        {"-1h", now - 3600 * Second},
        {"-2d", now - 2 * 86400 * Second},
        {"-1w", now - 7 * 86400 * Second},
        {"2026-12-17", Utc(2026, 12, 17)},
        {"2026-12-17 14:05", Utc(2026, 12, 17, 14, 5)},
        {"2026-12-17T14:05:30", Utc(2026, 12, 17, 14, 5, 30)},
        {"2024-02-29", Utc(2024, 2, 29)},
        {"08:15", Utc(2026, 12, 18, 8, 15)},
        {"23:59:59", Utc(2026, 12, 18, 23, 59, 59)},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"-h", std::nullopt},
        {"-1x", std::nullopt},
        {"-1.5h", std::nullopt},
        {"-99999999999999999d", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-17 24:00", std::nullopt},
        {"2026-12-17 14:5", std::nullopt},
        {"2026-12-17x14:05", std::nullopt},
        {"8:15", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHistoryTime(c.text, now), c.time);
    }
}

TEST(HistoryCommand, ReadsSizes)
{
    // Units are powers of 1024 in each spelling: 3MB is 3145728, not 3000000. 99999999999T reads
    // as a number but comes to about 1.1e23 bytes, past what uint64_t holds, and has to be refused
    // rather than wrapped.
    const struct
    {
        const char* text;
        std::optional<uint64_t> size;
    } cases[] = {
        {"1048576", 1048576}, {"64K", 65536},         {"500M", 500ull << 20},
        {"2G", 2ull << 30},   {"1GiB", 1ull << 30},   {"3MB", 3ull << 20},
        {"1T", 1ull << 40},   {"1.5G", std::nullopt}, {"G", std::nullopt},
        {"-1", std::nullopt}, {"10X", std::nullopt},  {"99999999999T", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHistorySize(c.text), c.size);
    }
}

TEST(HistoryCommand, PrintsLinesHarmlessForATerminalAndAsJson)
{
    // The digits after the third show the difference in precision: the printed time stops at .123,
    // while utc_us keeps all of 123456.
    const int64_t taken = Utc(2026, 12, 18, 14, 5, 30) + 123456;
    const struct
    {
        std::string text;
        RowKind kind;
        const char* address;
        // Each control character becomes one U+FFFD, the bytes EF BF BD, however many bytes it
        // had: C2 85 gives a single one. The quote and the backslash stay as they are.
        const char* plain;
        // JSON escapes the control characters instead of replacing them, so the text can be
        // recovered. The encoding is chosen for the whole text: E2 80 A8 alone is U+2028, but
        // after bytes that aren't UTF-8 it is read as three characters of code page 1251, and utf8
        // is false.
        const char* json;
    } cases[] = {
        {"disk full", RowKind::Good, "127.0.0.1",
         "2026-12-18T14:05:30.123+00:00 good 127.0.0.1:40001 disk full",
         R"({"time":"2026-12-18T14:05:30.123+00:00","utc_us":1797602730123456,"status":"good",)"
         R"("address":"127.0.0.1","port":40001,"utf8":true,"text":"disk full"})"},
        // An escape sequence, a line end, a C1 control and a quote.
        {"a\x1b[2Jb\nc\xc2\x85\"\\", RowKind::Bad, "10.0.0.1",
         "2026-12-18T14:05:30.123+00:00 bad 10.0.0.1:40001 a\xef\xbf\xbd[2Jb\xef\xbf\xbd"
         "c\xef\xbf\xbd\"\\",
         R"({"time":"2026-12-18T14:05:30.123+00:00","utc_us":1797602730123456,"status":"bad",)"
         R"("address":"10.0.0.1","port":40001,"utf8":true,"text":"a\u001B[2Jb\u000Ac\u0085\"\\"})"},
        // Code page 1251 bytes, shown as the log shows them; a line separator.
        {"\xcf\xf0\xe8\xe2\xe5\xf2 \xe2\x80\xa8", RowKind::Good, "",
         "2026-12-18T14:05:30.123+00:00 good - \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
         "\xd0\xb2\xd0\x82\xd0\x81",
         R"({"time":"2026-12-18T14:05:30.123+00:00","utc_us":1797602730123456,"status":"good",)"
         R"("address":null,"port":null,"utf8":false,"text":")"
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb2\xd0\x82\xd0\x81\"}"},
        {"\xe2\x80\xa8", RowKind::Good, "", "2026-12-18T14:05:30.123+00:00 good - \xe2\x80\xa8",
         R"({"time":"2026-12-18T14:05:30.123+00:00","utc_us":1797602730123456,"status":"good",)"
         R"("address":null,"port":null,"utf8":true,"text":"\u2028"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        HistoryRow row;
        row.takenUs = taken;
        row.kind = c.kind;
        row.address = c.address;
        // Set even for rows without an address, which must not show it: they print "-" in the
        // plain form and a null port in JSON.
        row.port = 40001;
        row.text = c.text;
        EXPECT_EQ(FormatHistoryLine(row, false), c.plain);
        EXPECT_EQ(FormatHistoryLine(row, true), c.json);
    }
}

// The whole command against a history in a scratch state folder.
class HistoryCommandRun : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's in this buffer, so it has to be a writable
        // string, and it holds the folder's path afterwards.
        std::string pattern = testing::TempDir() + "tovrelin-history-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_root = pattern;
        setenv("XDG_STATE_HOME", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_STATE_HOME");
        const std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The History is destroyed on return, so a following Run opens the files with no other user in
    // this process. The ASSERT leaves only this function; the calling test goes on after a failed
    // commit.
    void Keep(const std::vector<std::pair<std::string, Status>>& lines)
    {
        // Must be the folder that the command derives from XDG_STATE_HOME, or Run would find no
        // history.
        History history(m_root + "/tovrelin", "/settings");
        history.StartRun("Program started");
        for (const auto& [text, status] : lines)
            history.Append(SharedText(text), status, "127.0.0.1", 5000);
        ASSERT_TRUE(history.Commit().kept);
    }

    struct Result
    {
        // Empty when the arguments are not for the history command.
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    static Result Run(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv{const_cast<char*>("tovrelin")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Result result;
        result.status =
            HandleHistoryCommand(static_cast<int>(argv.size() - 1), argv.data(), out, err);
        result.out = Read(out);
        result.err = Read(err);
        std::fclose(out);
        std::fclose(err);
        return result;
    }
    static std::string Read(std::FILE* file)
    {
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }
    static std::vector<std::string> Texts(const std::string& out)
    {
        // The text is what follows the third space.
        std::vector<std::string> texts;
        std::size_t start = 0;
        // Counts only lines closed by a line end; a last piece without one is left out.
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            std::size_t at = start;
            // Steps over the time, the status and the address, so "disk full" keeps its own space.
            // It suits plain lines only: each must hold three spaces, because npos plus one is 0
            // and the search would start again at the top.
            for (int field = 0; field < 3; ++field)
                at = out.find(' ', at) + 1;
            texts.push_back(out.substr(at, end - at));
        }
        return texts;
    }

    std::string m_root;
};

TEST_F(HistoryCommandRun, ExitsByWhatItFound)
{
    // A missing history has the same status as a search without a match, not the 2 of a usage
    // error.
    EXPECT_EQ(Run({"--history"}).status, 1); // no history yet
    Keep({{"disk full", Status::Bad}, {"backup done", Status::Good}, {"DISK ok", Status::Good}});
    // The rows also fix some finer rules: --grep ignores case both ways, -n takes the newest lines
    // but prints them oldest first, and a range whose start lies after its end finds nothing
    // instead of being refused.
    const struct
    {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> texts;
    } cases[] = {
        {{"--history"}, 0, {"disk full", "backup done", "DISK ok"}},
        {{"--history", "--grep", "disk"}, 0, {"disk full", "DISK ok"}},
        {{"--history", "--grep=DISK F"}, 0, {"disk full"}},
        {{"--history", "--bad"}, 0, {"disk full"}},
        {{"--history", "-n", "2"}, 0, {"backup done", "DISK ok"}},
        {{"--history", "-n", "1", "--grep", "disk"}, 0, {"DISK ok"}},
        {{"--history", "--since", "-1h", "--until", "now"},
         0,
         {"disk full", "backup done", "DISK ok"}},
        {{"--history", "--since", "-0s", "--until", "-1h"}, 1, {}},
        {{"--history", "--grep", "nowhere"}, 1, {}},
        {{"--history", "-n", "0"}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(Texts(result.out), c.texts);
    }
    const Result json = Run({"--history", "--json", "--bad"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find(R"("status":"bad","address":"127.0.0.1","port":5000,)"),
              std::string::npos)
        << json.out;

    // Without a time, --forget erases every line, so the next search finds nothing.
    const Result forget = Run({"--forget"});
    EXPECT_EQ(forget.status, 0) << forget.err;
    EXPECT_EQ(Run({"--history"}).status, 1);
}

TEST_F(HistoryCommandRun, RefusesWhatItCannotRead)
{
    // Among these, --grep lacks its value, --bad is given one it doesn't take, and --forget is
    // given filters that belong to --history. A plain number is a readable size, as ReadsSizes
    // shows, so 5 is refused for its value and not its form.
    const std::vector<std::string> refused[] = {
        {"--history", "--bogus"},        {"--history", "--grep"},
        {"--history", "-n", "x"},        {"--history", "-n", "-1"},
        {"--history", "--since", "-1y"}, {"--history", "--bad=yes"},
        {"--forget", "--since", "-1h"},  {"--forget", "--grep", "x"},
        {"--history-limit", "5"},        {"--history-limit", "1G", "2G"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments[1]);
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(result.err.rfind("tovrelin: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("Usage: tovrelin --history"), std::string::npos);
        EXPECT_TRUE(result.out.empty());
    }
    // No status means that the command leaves these arguments alone, so the caller can go on with
    // them.
    EXPECT_EQ(Run({"--help"}).status, std::nullopt); // the program's own command line
    EXPECT_EQ(Run({}).status, std::nullopt);
}

TEST_F(HistoryCommandRun, TheLimitIsKeptInTheHistoryItself)
{
    // No Keep comes first: a limit can be set before there is any history. The two runs share
    // nothing but the state folder, so the second can know the value only from disk.
    const Result set = Run({"--history-limit", "200M"});
    EXPECT_EQ(set.status, 0) << set.err;
    const Result shown = Run({"--history-limit"});
    EXPECT_EQ(shown.status, 0);
    // 200M is printed back in bytes, as 209715200.
    EXPECT_NE(shown.out.find(std::to_string(200ull << 20) + " bytes"), std::string::npos)
        << shown.out;
}

} // namespace
} // namespace tovrelin
