// The history store: rows kept byte for byte, batches, the log's pages, Clear, the size limit,
// the shell's queries, and every way the file can fail.
#include "storage/History.h"
#include "storage/HistoryCheckpoint.h"
#include "storage/HistoryQuery.h"

#include "../support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tovrelin {
namespace {

// Most tests here run a History against a folder made for that test alone and judge it from two
// sides: by its own answers (Count, Page, Find) and by what a second connection reads from the
// same file. Rows go in through StartRun, Append and Commit in that order, and the second
// connection sees them after the Commit. Failures are brought about for real where possible, with
// a blocking file, folder modes, a file size limit or a held lock, and then undone to see the next
// Commit succeed. Two tests fork, and there the child's exit status carries the verdict.
constexpr const char* kStart = "Program started";

// Gives each test an empty root folder of its own. Neither the root's "state" folder nor the one
// inside it is made here, so a test that needs them before a History runs makes both itself.
class HistoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // writable buffer, and m_root takes the pattern only afterwards.
        std::string pattern = testing::TempDir() + "tovrelin-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_root = pattern;
        m_state = m_root + "/state/tovrelin";
    }
    void TearDown() override
    {
        // Removing entries needs write permission on the folder that holds them, so the root's
        // mode is put back first. The 0555 folder of the read-only test can still go, because it
        // is empty and its parent is writable.
        chmod(m_root.c_str(), 0700);
        const std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string DbPath() const { return HistoryFilePath(m_state); }

    // Every line the shell would print, oldest first.
    std::vector<HistoryRow> Kept(const HistoryFilter& filter = {}) const
    {
        // Each call opens a connection of its own, so what it returns was committed to the file
        // and is not something a History still holds in memory.
        HistoryQuery query(DbPath());
        std::string why;
        std::vector<HistoryRow> rows;
        // A file that cannot be opened gives an empty list, without a test failure; an error while
        // reading does fail the test.
        if (query.Open(false, why) != HistoryQuery::Opened::Yes)
            return rows;
        EXPECT_TRUE(query.Each(
            filter,
            [&](const HistoryRow& row) {
                rows.push_back(row);
                return true;
            },
            why))
            << why;
        return rows;
    }
    std::vector<std::string> KeptTexts(const HistoryFilter& filter = {}) const
    {
        std::vector<std::string> texts;
        for (const HistoryRow& row : Kept(filter))
            texts.push_back(row.text);
        return texts;
    }

    // Leaves out names that begin with a dot, which covers "." and "..". The order is whatever
    // readdir gives, and a folder that cannot be opened gives no names.
    std::vector<std::string> Entries(const std::string& folder) const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    std::string m_root;
    std::string m_state;
};

std::vector<std::string> Texts(const std::vector<HistoryRow>& rows)
{
    std::vector<std::string> texts;
    for (const HistoryRow& row : rows)
        texts.push_back(row.text);
    return texts;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(HistoryTest, KeepsEveryByteOfEachLineWithItsStatusAndSender)
{
    std::string binary;
    // Bytes 1 to 255, many of which form no valid UTF-8 in this order, so any conversion of the
    // text on its way in or out would show.
    for (int byte = 1; byte < 256; ++byte)
        binary += static_cast<char>(byte);
    // Between them the lines try UTF-8, a single-byte code page, raw bytes and an empty text, and
    // the ports go up to 65535, the largest a uint16_t holds.
    const struct
    {
        std::string text;
        Status status;
        const char* address;
        uint16_t port;
    } lines[] = {
        {"disk full", Status::Good, "127.0.0.1", 40001},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", Status::Bad, "10.1.2.3", 65535},
        {"\xcf\xf0\xe8\xe2\xe5\xf2 cp1251", Status::Good, "127.0.0.2", 1},
        {binary, Status::Bad, "192.168.0.1", 31337},
        {"", Status::Good, "127.0.0.1", 2},
    };
    History history(m_state, "/settings/a");
    EXPECT_TRUE(history.StartRun(kStart).kept);
    for (const auto& line : lines)
        history.Append(SharedText(line.text), line.status, line.address, line.port);
    const CommitOutcome outcome = history.Commit();
    ASSERT_TRUE(outcome.kept) << outcome.why;

    const std::vector<HistoryRow> rows = Kept();
    // Five lines went in and five come out: the start line is a row of the file, but the shell's
    // query does not give it. The log's page below has six.
    ASSERT_EQ(rows.size(), std::size(lines));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].text, lines[i].text);
        EXPECT_EQ(rows[i].kind, lines[i].status == Status::Bad ? RowKind::Bad : RowKind::Good);
        EXPECT_EQ(rows[i].address, lines[i].address);
        EXPECT_EQ(rows[i].port, lines[i].port);
    }
    // The log reads the same rows, newest first, under the run's start line.
    const std::vector<HistoryRow> page = history.Page(0, 100);
    ASSERT_EQ(page.size(), std::size(lines) + 1);
    EXPECT_EQ(page.front().text, lines[std::size(lines) - 1].text);
    EXPECT_EQ(page.back().kind, RowKind::Start);
    EXPECT_EQ(page.back().text, kStart);
    // Less or equal, because two rows taken within the same microsecond carry the same time.
    EXPECT_LE(page.back().takenUs, page.front().takenUs);

    // Nobody else may read the lines.
    struct stat info
    {};
    ASSERT_EQ(stat(m_state.c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in the same field and leaves the
    // permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(DbPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HistoryTest, RowsAreKeptOnlyByTheCommitOfTheirBatch)
{
    History history(m_state, "/settings/a");
    ASSERT_TRUE(history.StartRun(kStart).kept);
    for (const char* text : {"one", "two", "three"})
        history.Append(SharedText(text), Status::Good, "127.0.0.1", 5000);
    EXPECT_TRUE(Kept().empty()); // another connection sees nothing of an open batch
    // The start line was committed by StartRun itself, so the count is 1 while three lines wait,
    // and 1 + 3 = 4 after the Commit.
    EXPECT_EQ(history.Count(), 1u);
    ASSERT_TRUE(history.Commit().kept);
    EXPECT_EQ(KeptTexts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(history.Count(), 4u);
    EXPECT_TRUE(history.Commit().kept); // nothing to write is no failure
}

TEST_F(HistoryTest, PagesAreNewestFirstWithEachRunsLinesAboveItsStartLine)
{
    {
        // The block ends the first run before the second begins. Both give the same settings
        // folder, which is what joins their rows into one log.
        History first(m_state, "/settings/a");
        first.StartRun(kStart);
        for (const char* text : {"a1", "a2", "a3"})
            first.Append(SharedText(text), Status::Good, "127.0.0.1", 1);
        ASSERT_TRUE(first.Commit().kept);
    }
    History second(m_state, "/settings/a");
    second.StartRun(kStart);
    for (const char* text : {"b1", "b2"})
        second.Append(SharedText(text), Status::Bad, "127.0.0.1", 1);
    ASSERT_TRUE(second.Commit().kept);

    const std::vector<std::string> all = {"b2", "b1", kStart, "a3", "a2", "a1", kStart};
    ASSERT_EQ(second.Count(), all.size());
    EXPECT_EQ(Texts(second.Page(0, 100)), all);
    // Any window of positions is the same slice of the whole.
    const struct
    {
        uint64_t position;
        std::size_t count;
    } windows[] = {{0, 1}, {1, 3}, {4, 3}, {5, 10}, {6, 1}, {7, 1}, {100, 5}};
    for (const auto& window : windows) {
        SCOPED_TRACE(window.position);
        // Both ends are clamped to the rows there are. With seven rows, {5, 10} gives the last
        // two, while {7, 1} and {100, 5} start at the end and give none. The template argument is
        // spelled out because the operands differ in type.
        const auto from = all.begin() + std::min<std::ptrdiff_t>(window.position, all.size());
        const auto to = from + std::min<std::ptrdiff_t>(window.count, all.end() - from);
        EXPECT_EQ(Texts(second.Page(window.position, window.count)),
                  std::vector<std::string>(from, to));
    }
}

TEST_F(HistoryTest, ClearHidesEarlierRowsFromTheLogNowAndLaterButNotFromTheShell)
{
    {
        History history(m_state, "/settings/a");
        history.StartRun(kStart);
        history.Append(SharedText("before"), Status::Good, "127.0.0.1", 1);
        ASSERT_TRUE(history.Commit().kept);
        // Clear comes after a Commit, so it has two rows to hide, the start line and "before". The
        // later run's log shows neither, which means the mark is kept in the file and not just in
        // this object.
        ASSERT_TRUE(history.Clear());
        EXPECT_EQ(history.Count(), 0u);
        EXPECT_TRUE(history.Page(0, 10).empty());
        history.Append(SharedText("after"), Status::Good, "127.0.0.1", 1);
        ASSERT_TRUE(history.Commit().kept);
        EXPECT_EQ(Texts(history.Page(0, 10)), std::vector<std::string>{"after"});
    }
    History later(m_state, "/settings/a");
    later.StartRun(kStart);
    EXPECT_EQ(Texts(later.Page(0, 10)), (std::vector<std::string>{kStart, "after"}));
    EXPECT_EQ(KeptTexts(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(HistoryTest, TwoSettingsFoldersShareTheFileWithoutLosingALine)
{
    // 600 is no multiple of 7: 85 full batches end at i = 594, and the extra condition at the last
    // line commits the remaining five.
    constexpr int Lines = 600;
    constexpr int Batch = 7;
    const auto write = [this](const char* folder, const char* prefix) {
        History history(m_state, folder);
        // Two processes want the one write lock again and again. A long wait turns a collision
        // into a delay, where a short one could fail a Commit and lose its batch.
        history.SetBusyTimeout(std::chrono::milliseconds(10000));
        bool kept = history.StartRun(kStart).kept;
        for (int i = 0; i < Lines; ++i) {
            history.Append(SharedText(prefix + std::to_string(i)), Status::Good, "127.0.0.1", 1);
            // In the next line Commit stands to the left of the &&, so it still runs after an
            // earlier batch has failed, and kept stays false from then on.
            if (i % Batch == Batch - 1 || i == Lines - 1)
                kept = history.Commit().kept && kept;
        }
        return kept;
    };
    // Made first, so that both writers find the tables.
    {
        // The temporary is destroyed at the end of this statement, so no SQLite connection is open
        // at the fork; a connection must not be carried into a child process.
        History(m_state, "/settings/none").StartRun(kStart);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once. Returning instead would let the child run TearDown, which deletes the
    // folder under the parent, and then the remaining tests.
    if (child == 0)
        _exit(write("/settings/b", "b") ? 0 : 1);
    EXPECT_TRUE(write("/settings/a", "a"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    for (const char* folder : {"/settings/a", "/settings/b"}) {
        SCOPED_TRACE(folder);
        History history(m_state, folder);
        ASSERT_EQ(history.Count(), Lines + 1u);
        const std::vector<HistoryRow> page = history.Page(0, Lines + 1);
        for (int i = 0; i < Lines; ++i)
            EXPECT_EQ(page[Lines - 1 - i].text, folder[10] + std::to_string(i));
        EXPECT_EQ(page.back().kind, RowKind::Start);
    }
    // The shell's query is not bound to a settings folder: it gives 1200 lines from both writers
    // and leaves out the three start lines.
    EXPECT_EQ(Kept().size(), 2u * Lines);
}

TEST_F(HistoryTest, PruningStepsOverTheRowsItRemovesNotTheWholeHistory)
{
    // Short lines fill their search blocks by count: about 780 blocks.
    constexpr int Lines = 100000;
    History history(m_state, "/settings/a");
    history.StartRun(kStart);
    for (int i = 0; i < Lines; ++i) {
        history.Append(SharedText(std::to_string(i)), Status::Good, "127.0.0.1", 1);
        // Commits fall at i = 999, 1999 and so on to 99999, so the last one takes the last line
        // and no batch is open when the limit is set.
        if (i % 1000 == 999) {
            ASSERT_TRUE(history.Commit().kept);
        }
    }
    {
        // The limit is set over another connection while the History stays open. Its next Commit
        // obeys it, so the limit is read from the file and not just once at the start.
        HistoryQuery query(DbPath());
        std::string why;
        ASSERT_EQ(query.Open(true, why), HistoryQuery::Opened::Yes) << why;
        ASSERT_TRUE(query.SetLimit(64 * 1024, why)) << why;
    }
    // The counter is read before and after, so the steps of the 100 earlier commits do not count.
    // The bound of 400 lies well below the number of blocks, so a pass over each block would break
    // it.
    const uint64_t before = history.FullScanSteps();
    history.Append(SharedText("over the limit"), Status::Good, "127.0.0.1", 1);
    ASSERT_TRUE(history.Commit().kept);
    // The commit removed a batch of the oldest rows, and read about as many, not every block.
    EXPECT_LT(Kept().size(), static_cast<std::size_t>(Lines));
    EXPECT_LT(history.FullScanSteps() - before, 400u);
}

TEST_F(HistoryTest, TheSizeLimitRemovesTheOldestRowsFirst)
{
    constexpr uint64_t Limit = 512 * 1024;
    {
        // No History has run yet, so this Open(true) has to make the folder and the file itself
        // before the limit can be stored.
        HistoryQuery query(DbPath());
        std::string why;
        ASSERT_EQ(query.Open(true, why), HistoryQuery::Opened::Yes) << why;
        ASSERT_TRUE(query.SetLimit(Limit, why)) << why;
        EXPECT_EQ(query.Limit(), Limit);
    }
    History history(m_state, "/settings/a");
    history.StartRun(kStart);
    // 20000 lines of more than 200 bytes are over 4 MB of text, more than seven times the limit,
    // so old rows have to go again and again while new ones come.
    const std::string filler(200, 'x');
    constexpr int Lines = 20000;
    for (int i = 0; i < Lines; ++i) {
        history.Append(SharedText(std::to_string(i) + " " + filler), Status::Good, "127.0.0.1", 1);
        if (i % 64 == 63) {
            ASSERT_TRUE(history.Commit().kept);
        }
    }
    // 20000 is not a multiple of 64: the loop commits 312 batches, 19968 lines, and the last 32
    // are committed here.
    ASSERT_TRUE(history.Commit().kept);
    SqliteDb db;
    std::string why;
    ASSERT_EQ(OpenHistoryDb(db, DbPath(), false, std::chrono::milliseconds(1000), why), SQLITE_OK);
    // The size as SQLite counts it, in pages. The size of the file on disk could lag behind, since
    // committed pages may still be in the journal.
    const int64_t size = db.Scalar("PRAGMA page_count", 0) * db.Scalar("PRAGMA page_size", 0);
    // Within the limit, give or take the last commit's rows.
    EXPECT_LE(size, static_cast<int64_t>(Limit + Limit / 4));
    const std::vector<HistoryRow> kept = Kept();
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), static_cast<std::size_t>(Lines));
    // The newest stay, in an unbroken run up to the last.
    const std::size_t first = Lines - kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i].text, std::to_string(first + i) + " " + filler);
    // The two counts agree only once the start line has gone too: it is the oldest row, Count
    // includes it and Kept does not.
    EXPECT_EQ(history.Count(), kept.size());
    EXPECT_EQ(history.Page(kept.size() - 1, 1).at(0).text, kept.front().text);
}

// Commits leave the journal's write-back (with its syncs) to a thread of the history's own: the
// file itself takes the rows while the committing thread only appends to the journal.
TEST_F(HistoryTest, TheJournalIsWrittenBackIntoTheFileOffTheCommittingThread)
{
    History history(m_state, "/settings/a");
    ASSERT_TRUE(history.StartRun(kStart).kept);
    struct stat before
    {};
    ASSERT_EQ(stat(DbPath().c_str(), &before), 0);
    // One line a commit, as a flood of single senders commits, with no pause: tens of
    // thousands of journal pages.
    constexpr int Lines = 6000;
    for (int i = 0; i < Lines; ++i) {
        history.Append(SharedText("line " + std::to_string(i)), Status::Good, "127.0.0.1", 1);
        ASSERT_TRUE(history.Commit().kept);
    }
    // The write-back runs on another thread, so the loop looks every 10 ms and gives up after
    // about 30 seconds of sleeping.
    for (int waited = 0; history.CheckpointsMade() == 0 && waited < 30000; waited += 10)
        usleep(10000);
    ASSERT_GT(history.CheckpointsMade(), 0u);
    struct stat after
    {};
    ASSERT_EQ(stat(DbPath().c_str(), &after), 0);
    EXPECT_GT(after.st_size, before.st_size);
    // The journal began again from its start: it holds a few bounds' worth of pages at most,
    // not every page the commits wrote (more than 150 MB).
    struct stat journal
    {};
    // The journal is measured while the History is open: SQLite normally deletes it when the last
    // connection closes.
    ASSERT_EQ(stat((DbPath() + "-wal").c_str(), &journal), 0);
    // In SQLite's write-ahead log each page of 4096 bytes is preceded by a frame header of 24
    // bytes.
    EXPECT_LT(journal.st_size, 12 * HistoryCheckpoint::DueFrames * (4096 + 24));
    const std::vector<std::string> texts = KeptTexts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(Lines));
    EXPECT_EQ(texts.back(), "line " + std::to_string(Lines - 1));
}

TEST_F(HistoryTest, ADamagedFileIsMovedAsideAndANewOneBegun)
{
    ASSERT_EQ(mkdir((m_root + "/state").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(m_state.c_str(), 0700), 0);
    std::string garbage;
    // A fixed pattern that begins 7, 138, 13 and so lacks the text "SQLite format 3" that opens a
    // database file. Being repeatable, it can be compared with the moved file afterwards.
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>((i * 131 + 7) & 0xff);
    // The temporary stream is flushed and closed at the end of the statement, before the History
    // opens the file.
    std::ofstream(DbPath(), std::ios::binary) << garbage;

    History history(m_state, "/settings/a");
    // The damage is dealt with inside this one call: it already reports the start line as kept,
    // with no failed commit before it.
    const CommitOutcome start = history.StartRun(kStart);
    EXPECT_TRUE(start.kept) << start.why;
    history.Append(SharedText("kept anew"), Status::Good, "127.0.0.1", 1);
    EXPECT_TRUE(history.Commit().kept);
    EXPECT_EQ(KeptTexts(), std::vector<std::string>{"kept anew"});
    std::vector<std::string> aside;
    for (const std::string& name : Entries(m_state))
        if (name.rfind("history.db.damaged-", 0) == 0)
            aside.push_back(name);
    // Just one file was moved, with its bytes unchanged, so what it held can still be examined.
    // The end of its name is not fixed, so the test looks for the beginning.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(FileBytes(m_state + "/" + aside[0]), garbage);
}

// Each way of failing: the commit says why, the first failure of a spell says so once, and
// once the cause has gone the next commit keeps its rows again.
TEST_F(HistoryTest, AFolderThatCannotBeMadeFailsUntilItCan)
{
    // A plain file stands where a parent folder is needed. Unlike a permission, this stops root as
    // well, so the test needs no other user.
    const std::string blocker = m_root + "/state";
    std::ofstream(blocker) << "a file where the folder should be";
    History history(m_state, "/settings/a");
    const CommitOutcome start = history.StartRun(kStart);
    EXPECT_FALSE(start.kept);
    EXPECT_TRUE(start.spellBegins);
    EXPECT_NE(start.why.find(m_state), std::string::npos) << start.why;
    history.Append(SharedText("lost"), Status::Good, "127.0.0.1", 1);
    // The second failure in a row belongs to the same spell, so it is reported without
    // spellBegins, and a caller that announces spells speaks once.
    const CommitOutcome again = history.Commit();
    EXPECT_FALSE(again.kept);
    EXPECT_FALSE(again.spellBegins);

    ASSERT_EQ(unlink(blocker.c_str()), 0);
    history.Append(SharedText("kept"), Status::Good, "127.0.0.1", 1);
    EXPECT_TRUE(history.Commit().kept);
    // "lost" does not come back: the rows of a failed Commit are dropped, not held for the next
    // one.
    EXPECT_EQ(KeptTexts(), std::vector<std::string>{"kept"});
    // The run's start line comes with the first commit that could write.
    EXPECT_EQ(Texts(history.Page(0, 10)), (std::vector<std::string>{"kept", kStart}));
    // The successful Commit above ended the first spell. This injected error is therefore the
    // first of another, although the same object failed before.
    history.InjectFailure(SQLITE_FULL);
    history.Append(SharedText("lost again"), Status::Good, "127.0.0.1", 1);
    EXPECT_TRUE(history.Commit().spellBegins); // a new spell
}

TEST_F(HistoryTest, AReadOnlyFolderFailsWithoutAWord)
{
    // mkdtemp makes the root with mode 0700, which would stop the other user from even reaching
    // the folder. With 0755 the write into the 0555 folder is what fails.
    ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_root + "/state").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_state.c_str(), 0555), 0);
    // As root every permission holds: the writer runs as nobody.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user is changed last, because after setuid the process no longer has the right to
        // change its groups. A run that is not root skips this, as the folder's mode already binds
        // it.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        History history(m_state, "/settings/a");
        const CommitOutcome outcome = history.StartRun(kStart);
        const bool said = outcome.why.find("cannot be written") != std::string::npos;
        // A failed expectation in the child would not reach the parent's test result, so the three
        // conditions are folded into the exit status.
        _exit(!outcome.kept && outcome.spellBegins && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: no other user; 1: the commit did not fail as it should";
    // The failed attempt left nothing behind, neither a partial database nor a journal.
    EXPECT_TRUE(Entries(m_state).empty());
}

TEST_F(HistoryTest, AFullDiskFailsTheCommitAndLaterCommitsKeepAgain)
{
    History history(m_state, "/settings/a");
    // The start line is committed first so that the journal exists and has a size to set the limit
    // from.
    ASSERT_TRUE(history.StartRun(kStart).kept);
    const std::string big(256 * 1024, 'z');
    {
        // No file of this process may grow past its present size: as on a full disk.
        struct stat info
        {};
        ASSERT_EQ(stat((DbPath() + "-wal").c_str(), &info), 0);
        // The journal may grow by 4096 bytes while the line needs 262144, so the Commit has to
        // fail part of the way through. The limit ends with this block, before the next Append.
        FileSizeLimit limit(static_cast<rlim_t>(info.st_size) + 4096);
        ASSERT_TRUE(limit.IsSet());
        history.Append(SharedText(big), Status::Good, "127.0.0.1", 1);
        const CommitOutcome full = history.Commit();
        EXPECT_FALSE(full.kept);
        EXPECT_TRUE(full.spellBegins);
        EXPECT_FALSE(full.why.empty());
    }
    history.Append(SharedText("after"), Status::Good, "127.0.0.1", 1);
    const CommitOutcome after = history.Commit();
    EXPECT_TRUE(after.kept) << after.why;
    // The big line is gone for good, and nothing of its half-written batch shows up beside the row
    // that follows.
    EXPECT_EQ(KeptTexts(), std::vector<std::string>{"after"});
}

TEST_F(HistoryTest, ALockHeldTooLongFailsTheCommitUntilItIsLetGo)
{
    History history(m_state, "/settings/a");
    // The Commit that is meant to fail waits this long first, so a short timeout keeps the test
    // quick.
    history.SetBusyTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(history.StartRun(kStart).kept);
    SqliteDb other;
    std::string why;
    ASSERT_EQ(OpenHistoryDb(other, DbPath(), false, std::chrono::milliseconds(0), why), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything, and holds it until
    // the COMMIT below.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    history.Append(SharedText("locked out"), Status::Good, "127.0.0.1", 1);
    const CommitOutcome locked = history.Commit();
    EXPECT_FALSE(locked.kept);
    EXPECT_NE(locked.why.find("locked"), std::string::npos) << locked.why;
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    history.Append(SharedText("kept"), Status::Good, "127.0.0.1", 1);
    EXPECT_TRUE(history.Commit().kept);
    EXPECT_EQ(KeptTexts(), std::vector<std::string>{"kept"});
}

// Starts each test with six committed lines, alternating in status and encoding enough to tell the
// filters apart. The History that wrote them is closed by the end of SetUp, so a test begins with
// just the file.
class HistorySearchTest : public HistoryTest
{
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        History history(m_state, "/settings/a");
        history.StartRun(kStart);
        for (const auto& [text, status] : kLines) {
            // Each line in a microsecond of its own, so that times tell them apart.
            const auto now = std::chrono::system_clock::now();
            // The wait is two microseconds, so the stamp in whole microseconds moves on by at
            // least one. The cap on rounds ends the loop even if the system clock is set back
            // meanwhile.
            for (int spin = 0; spin < 1000000 && std::chrono::system_clock::now() - now <
                                                     std::chrono::microseconds(2);
                 ++spin) {
            }
            history.Append(SharedText(text), status, "127.0.0.1", 1);
        }
        ASSERT_TRUE(history.Commit().kept);
    }
    // Initialised when the fixture is constructed, and so filled before SetUp reads it. The tests
    // refer to lines by index, so a new line belongs at the end, and the expected lists need it
    // too.
    const std::vector<std::pair<std::string, Status>> kLines = {
        {"Disk FULL on /var", Status::Bad},
        {"backup done", Status::Good},
        // "Привет мир" in UTF-8 and, below, "привет" in code page 1251
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80", Status::Good},
        {"\xef\xf0\xe8\xe2\xe5\xf2 1251", Status::Bad},
        {"say \"hi\" x", Status::Good},
        {"ok", Status::Good},
    };
};

TEST_F(HistorySearchTest, GrepIgnoresLetterCaseAsTheBadWordsDo)
{
    // The two Cyrillic needles each find both Cyrillic lines, whichever encoding the needle or the
    // line is in. Those with quotation marks show that the needle is taken as plain text, not as
    // query syntax.
    const struct
    {
        const char* needle;
        std::vector<int> found; // indexes into kLines
    } cases[] = {
        {"disk full", {0}},
        {"FULL", {0}},
        {"o", {0, 1, 5}}, // shorter than the index's trigrams: scanned
        {"OK", {5}},
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", {2, 3}}, // "привет", UTF-8
        {"\xcf\xd0\xc8", {2, 3}},                                     // "ПРИ" in code page 1251
        {"\"hi\"", {4}},
        {"hi\" x", {4}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        HistoryFilter filter;
        filter.grep = c.needle;
        std::vector<std::string> expected;
        // The lines are compared in order, so the indexes in a case must rise, oldest first.
        for (const int i : c.found)
            expected.push_back(kLines[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(KeptTexts(filter), expected);
    }
}

TEST_F(HistoryTest, SearchFindsLinesAcrossCommitsAndBlocks)
{
    History history(m_state, "/settings/a");
    history.StartRun(kStart);
    constexpr int Lines = 3 * static_cast<int>(SearchBlockLines) + 17;
    for (int i = 0; i < Lines; ++i) {
        history.Append(SharedText("line " + std::to_string(i)), Status::Good, "127.0.0.1", 1);
        if (i % 7 == 6 || i == Lines - 1) {
            ASSERT_TRUE(history.Commit().kept);
        }
    }
    HistoryFilter filter;
    filter.grep = "LINE 29";
    EXPECT_EQ(KeptTexts(filter),
              (std::vector<std::string>{"line 29", "line 290", "line 291", "line 292", "line 293",
                                        "line 294", "line 295", "line 296", "line 297", "line 298",
                                        "line 299"}));
    // The last two of the matches, not the matches among the last two lines; they are still given
    // oldest first.
    filter.last = 2;
    EXPECT_EQ(KeptTexts(filter), (std::vector<std::string>{"line 298", "line 299"}));
    // The needle takes in the space before the highest number, so it matches across a word's end,
    // and no longer number can begin with it.
    filter.grep = "e " + std::to_string(Lines - 1);
    EXPECT_EQ(KeptTexts(filter), std::vector<std::string>{"line " + std::to_string(Lines - 1)});
    // Without the reset the count below would be 2, as last stays set from the searches above.
    filter.last.reset();
    filter.grep = "line";
    EXPECT_EQ(Kept(filter).size(), static_cast<std::size_t>(Lines));
}

TEST_F(HistoryTest, LongLinesCommittedOneByOneAreAllFound)
{
    // Lines of 20 KiB close a block every few rows: each is found, once.
    History history(m_state, "/settings/a");
    history.StartRun(kStart);
    constexpr int Lines = 12;
    for (int i = 0; i < Lines; ++i) {
        history.Append(SharedText("long " + std::to_string(i) + " " + std::string(20 * 1024, 'x')),
                       Status::Good, "127.0.0.1", 1);
        ASSERT_TRUE(history.Commit().kept);
    }
    HistoryFilter filter;
    for (int i = 0; i < Lines; ++i) {
        filter.grep = "LONG " + std::to_string(i) + " X";
        const std::vector<std::string> found = KeptTexts(filter);
        const std::string start = "long " + std::to_string(i) + " x";
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ(found[0].substr(0, start.size()), start);
    }
}

TEST_F(HistorySearchTest, FiltersCombine)
{
    const std::vector<HistoryRow> all = Kept();
    ASSERT_EQ(all.size(), kLines.size());
    HistoryFilter bad;
    bad.badOnly = true;
    EXPECT_EQ(KeptTexts(bad), (std::vector<std::string>{kLines[0].first, kLines[3].first}));
    HistoryFilter last;
    last.last = 2;
    EXPECT_EQ(KeptTexts(last), (std::vector<std::string>{kLines[4].first, kLines[5].first}));
    HistoryFilter after;
    // afterId leaves out the row it names, so the fifth line's id gives just the sixth.
    after.afterId = all[4].id;
    EXPECT_EQ(KeptTexts(after), std::vector<std::string>{kLines[5].first});
    HistoryFilter window;
    // Equal bounds leave a window of a single microsecond, so a row with any other time fails the
    // loop.
    window.sinceUs = all[1].takenUs;
    window.untilUs = all[1].takenUs;
    for (const HistoryRow& row : Kept(window))
        EXPECT_EQ(row.takenUs, all[1].takenUs);
    HistoryFilter later;
    later.sinceUs = all.back().takenUs + 1;
    EXPECT_TRUE(Kept(later).empty());
    // The fourth line is not the newest of the file, yet last = 1 finds it, so last is applied
    // after the other filters.
    HistoryFilter lastBad = bad;
    lastBad.last = 1;
    lastBad.grep = "1251";
    EXPECT_EQ(KeptTexts(lastBad), std::vector<std::string>{kLines[3].first});
}

TEST_F(HistorySearchTest, ForgetErasesUpToATimeOrAll)
{
    const std::vector<HistoryRow> all = Kept();
    HistoryQuery query(DbPath());
    std::string why;
    ASSERT_EQ(query.Open(false, why), HistoryQuery::Opened::Yes);
    // Up to the third line: the start line and the first three.
    ASSERT_EQ(query.Forget(all[2].takenUs, why), std::optional<uint64_t>(4)) << why;
    for (const HistoryRow& row : Kept())
        EXPECT_GT(row.takenUs, all[2].takenUs);
    HistoryFilter grep;
    grep.grep = "disk";
    // The line must be gone from the search data too, and the lines that stay must still be found
    // through it.
    EXPECT_TRUE(Kept(grep).empty());
    grep.grep = "OK";
    EXPECT_EQ(KeptTexts(grep), std::vector<std::string>{kLines[5].first});
    // Three of the six lines are left, and the start line went with the first call, so 6 - 3 = 3.
    ASSERT_EQ(query.Forget(std::nullopt, why), std::optional<uint64_t>(all.size() - 3));
    EXPECT_TRUE(Kept().empty());
    // SQLite can leave a deleted row's bytes in unused parts of the file, where no query shows
    // them, so the raw bytes are searched.
    EXPECT_EQ(FileBytes(DbPath()).find("backup done"), std::string::npos);
    // The log's numbering goes on after the erased rows.
    History history(m_state, "/settings/a");
    history.StartRun(kStart);
    history.Append(SharedText("new"), Status::Good, "127.0.0.1", 1);
    ASSERT_TRUE(history.Commit().kept);
    EXPECT_EQ(Texts(history.Page(0, 10)), (std::vector<std::string>{"new", kStart}));
}

// Find reads the search blocks: two folders' rows interleave in the file, commits of different
// sizes cut the blocks at different rows, a Clear hides the rows before it.
TEST_F(HistoryTest, FindGivesTheNumbersOfThisFoldersMatchingRowsNewestFirst)
{
    History a(m_state, "/settings/a");
    History b(m_state, "/settings/b");
    // This start line holds the needle too, but the Clear at i = 99 puts it before the rows that
    // are searched.
    a.StartRun("needle in the start line");
    b.StartRun(kStart);
    const auto text = [](int i) {
        return i % 5 == 0 ? "a nEEdle " + std::to_string(i) : "a line " + std::to_string(i);
    };
    // From 1 the value goes to 38, 75, 112 and so on, and a batch ends where i is a multiple of
    // it: at 0, 38, 75, 112, 149, 186, 219, 220, 294 and 368. The batches thus range from one row
    // to 74.
    int batch = 1;
    for (int i = 0; i < 400; ++i) {
        a.Append(SharedText(text(i)), Status::Good, "127.0.0.1", 1);
        if (i % batch == 0) {
            ASSERT_TRUE(a.Commit().kept);
            // Folder b writes after a's Commit and commits before a appends again, so the two
            // never have open batches at the same time, and b's row lies between two batches of a.
            b.Append(SharedText("b needle " + std::to_string(i)), Status::Good, "127.0.0.1", 1);
            ASSERT_TRUE(b.Commit().kept);
            batch = batch % 150 + 37;
        }
        if (i == 99) {
            // The pending rows are committed before the Clear so that they are hidden with the
            // rest. Rows 100 to 399 are what remains in view.
            ASSERT_TRUE(a.Commit().kept);
            ASSERT_TRUE(a.Clear());
        }
    }
    ASSERT_TRUE(a.Commit().kept);

    const std::optional<HistorySpan> span = a.Span();
    ASSERT_TRUE(span.has_value());
    // The yardstick is a plain, case-sensitive search of each row read back, using the spelling
    // that text() gives every fifth row: 300 / 5 = 60.
    std::vector<std::string> expected;
    ASSERT_TRUE(a.ReadRows(span->first, span->last, [&](int64_t, RowKind, std::string_view row) {
        if (row.find("nEEdle") != std::string_view::npos)
            expected.emplace_back(row);
    }));
    ASSERT_EQ(expected.size(), 60u); // 100, 105, ..., 395
    std::vector<std::string> found;
    // Find takes a needle already put through SearchForm and hands back row numbers, so each text
    // is read with a range of one row. The vectors are compared in order, which checks the order
    // of the numbers as well.
    ASSERT_TRUE(a.Find(SearchForm("Needle"), span->first, span->last, [&](int64_t seq) {
        ASSERT_TRUE(a.ReadRows(
            seq, seq, [&](int64_t, RowKind, std::string_view row) { found.emplace_back(row); }));
    }));
    EXPECT_EQ(found, expected);

    // A narrower range, and a text no row holds.
    found.clear();
    // The last row is 399, so the range ends at 394. Of the two rows that hold "needle 39", 390
    // and 395, the second falls outside.
    ASSERT_TRUE(a.Find(SearchForm("needle 39"), span->first, span->last - 5, [&](int64_t seq) {
        ASSERT_TRUE(a.ReadRows(
            seq, seq, [&](int64_t, RowKind, std::string_view row) { found.emplace_back(row); }));
    }));
    EXPECT_EQ(found, (std::vector<std::string>{"a nEEdle 390"}));
    // A search without a match still returns true, since finding nothing is no failure; the flag
    // shows that the callback was not called.
    bool any = false;
    ASSERT_TRUE(
        a.Find(SearchForm("haystack"), span->first, span->last, [&](int64_t) { any = true; }));
    EXPECT_FALSE(any);
}

} // namespace
} // namespace tovrelin
