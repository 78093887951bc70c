// History: every line taken in, kept in an SQLite database in the state folder across runs.
#pragma once

#include "core/BadWords.h"
#include "core/SharedText.h"
#include "storage/Sqlite.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrelin {

class HistoryCheckpoint;

// The database file in a state folder.
std::string HistoryFilePath(const std::string& stateFolder);

// What a row is: a line taken in, good or bad, or the start line of a run.
enum class RowKind : uint8_t
{
    Good = 0,
    Bad = 1,
    Start = 2,
};

// A kept row as it is read back.
struct HistoryRow
{
    int64_t id = 0;
    int64_t takenUs = 0; // UTC, microseconds since 1970
    RowKind kind = RowKind::Good;
    std::string address; // the sender's IPv4 address; empty for a start line or when unknown
    uint16_t port = 0;
    std::string text; // the line's bytes exactly as they were kept
};

// The sequence numbers of one settings folder's committed rows since its last Clear: a row's
// number is one more than the row committed before it. None when last < first.
struct HistorySpan
{
    int64_t first = 1;
    int64_t last = 0;

    uint64_t Count() const { return last >= first ? static_cast<uint64_t>(last - first + 1) : 0; }
    bool operator==(const HistorySpan&) const = default;
};

// What a commit did with the rows appended since the last one.
struct CommitOutcome
{
    // Every row is on disk (also when there was none to write).
    bool kept = true;
    // This failed commit begins a spell of failures: the commits since the last one that kept
    // its rows (or since the history was made) all kept theirs. The owner tells the user once
    // per spell.
    bool spellBegins = false;
    // Why the rows were not kept, for a message box.
    std::string why;
};

// The size the history may take on disk when nobody has set one.
inline constexpr uint64_t DefaultHistoryLimit = uint64_t{1} << 30;
// The setting's name in the database's own settings table.
inline constexpr const char* HistoryLimitSetting = "limit_bytes";

// The row under a statement whose columns are id, taken, kind, address, port, text.
HistoryRow ReadHistoryRow(const SqliteStatement& statement);

// The line as it is searched: its text as the log shows it (UTF-8 as it stands, any other text
// decoded by code page 1251), upper-cased as the bad words are matched.
std::string SearchForm(std::string_view bytes);
// At most this much of a long line is searched.
inline constexpr std::size_t SearchedBytes = std::size_t{1} << 20;

// The line's text as the log shows it, as UTF-8: valid UTF-8 as it stands, any other text
// decoded by code page 1251.
std::string ShownText(std::string_view bytes);

// The searched forms of consecutive rows, first to last, kept as one blob: each row's form
// followed by SearchBlockEnd, a byte that valid UTF-8 never holds, so that a text found in the
// blob lies within one row. A start line's form is empty.
inline constexpr char SearchBlockEnd = '\xff';
// A block ends at SearchBlockLines rows or once its text reaches SearchBlockBytes: an open block
// is written again with each commit, so its size bounds what a commit of one line rewrites.
inline constexpr std::size_t SearchBlockLines = 128;
inline constexpr std::size_t SearchBlockBytes = 64 * 1024;
struct SearchBlock
{
    int64_t firstId = 0;
    int64_t lastId = 0;
    std::string text;
    std::size_t lines = 0;

    bool Full() const { return lines >= SearchBlockLines || text.size() >= SearchBlockBytes; }

    // The next row's form; searched false for a row no search finds (a start line).
    void Add(std::string_view line, bool searched);
};
// Calls found with the index in the block of each row whose form holds needle (a SearchForm,
// so free of SearchBlockEnd), in order, once per row.
void FindInSearchBlock(std::string_view block, std::string_view needle,
                       const std::function<void(std::size_t line)>& found);

// Opens the history file on db, with the journal, the busy time-out and the tables set up (made
// when missing, which needs the write lock once). Without create, a missing file is not made
// (SQLITE_CANTOPEN). Returns SQLite's result code; why says what failed.
int OpenHistoryDb(SqliteDb& db, const std::string& path, bool create,
                  std::chrono::milliseconds busyTimeout, std::string& why);

// The history of one settings folder's runs, written by the one program that owns the run.
// Opening, appending and committing never throw: a state folder that cannot be made or
// written, a full disk, a database locked by another program for longer than the busy time-out
// or one that is damaged make a commit fail with its reason, and each later commit tries again
// from the start (a damaged file is moved aside, renamed with the time, and a new one begun).
// Two programs with different settings folders may share the file: each writes its own rows
// under SQLite's locks; each folder's rows are numbered on their own (seq), so that its log
// reads them by position.
class History
{
public:
    // Nothing is opened until the first commit. The settings folder names this program's rows.
    History(std::string stateFolder, std::string settingsFolder);
    // Commits what is left.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Begins the run: its start line is the run's first row, written with the run (now, or by
    // the first later commit that can write).
    CommitOutcome StartRun(std::string_view startLine);

    // Queues a line for the next commit; the text is shared, not copied. Never throws: a row
    // that cannot be queued makes the next commit report that rows were lost.
    void Append(const SharedText& text, Status status, std::string_view address,
                uint16_t port) noexcept;
    // Writes the queued rows in one transaction. The rows of a failed commit are dropped.
    CommitOutcome Commit() noexcept;

    // The log's reading: the committed rows of this settings folder since its last Clear, by
    // position, 0 the newest. A failure to read reads as nothing.
    uint64_t Count();
    std::vector<HistoryRow> Page(uint64_t position, std::size_t count);
    // The same rows by number: their span, and the rows numbered from..to, newest first, each
    // given to row with its number (a number whose row is gone is skipped). Nothing, or false,
    // when the history cannot be read.
    std::optional<HistorySpan> Span();
    // The span as the last commit left it, read inside that commit's own transaction (and the
    // removal of the oldest rows that followed it); nothing when that commit wrote nothing or
    // failed. The log follows its own commits with it, without a read of its own.
    std::optional<HistorySpan> SpanAfterCommit() const { return m_spanAfterCommit; }
    bool ReadRows(int64_t from, int64_t to,
                  const std::function<void(int64_t seq, RowKind kind, std::string_view text)>& row);
    // The rows numbered from..to whose searched form (SearchForm) holds needle, itself a
    // SearchForm, newest first, each given to found by its number; a start line is never found.
    // Reads the search blocks, not the rows. False when the history cannot be read.
    bool Find(std::string_view needle, int64_t from, int64_t to,
              const std::function<void(int64_t seq)>& found);
    // SQLite's data_version on this connection: it changes when another connection (the
    // shell's --forget, another settings folder's program) has committed a change to the file.
    // -1 when the file is not open.
    int64_t DataVersion();
    // The run's start line waits to be written: the run began, and no commit has written it
    // to the open file yet.
    bool RunPending() const { return m_runStarted && m_runId == 0; }

    // Marks every committed row of this folder as cleared: the log no longer counts them, now
    // or at a later start; they stay for the shell. False when it cannot be written.
    bool Clear();

    // How long a writer waits for another's lock before the commit fails.
    void SetBusyTimeout(std::chrono::milliseconds timeout) { m_busyTimeout = timeout; }
    // For tests: the next commits fail with this SQLite result code (SQLITE_FULL, SQLITE_BUSY,
    // ...) as if the disk had said so; SQLITE_OK ends that.
    void InjectFailure(int code) { m_injected = code; }

    const std::string& Path() const { return m_path; }
    const std::string& SettingsFolder() const { return m_settingsFolder; }
    // For tests: the checkpoints (the journal written back into the file) made so far, all off
    // the committing thread.
    uint64_t CheckpointsMade() const;
    // For tests: the rows that the statements of the open file have stepped over in full scans.
    uint64_t FullScanSteps() const;

private:
    struct Pending
    {
        SharedText text;
        int64_t takenUs;
        RowKind kind;
        std::string address;
        uint16_t port;
    };
    struct Statements;

    bool Open(std::string& why);
    void CloseDb();
    int Write();
    void Prune();
    bool OverLimit();
    // The folder's span with its newest row numbered last, read in the open transaction.
    HistorySpan SpanOf(int64_t folderId, int64_t last, int64_t cleared);
    HistorySpan SpanOf(int64_t folderId, int64_t last);
    bool Fail(CommitOutcome& outcome, std::string why);

    std::string m_stateFolder;
    std::string m_path;
    std::string m_settingsFolder;
    std::chrono::milliseconds m_busyTimeout{500};
    SqliteDb m_db;
    std::unique_ptr<Statements> m_statements;
    int64_t m_pageSize = 4096;
    bool m_overLimit = false; // the last commit left the file over the size limit
    // Writes the journal back off the committing thread; made at the first open.
    std::unique_ptr<HistoryCheckpoint> m_checkpoint;
    int64_t m_folderId = 0;     // 0 until the folder's row is found in the open database
    int64_t m_runId = 0;        // 0 until the run is written to the open database
    int64_t m_writtenRunId = 0; // the run as last written, to any file
    int64_t m_runStartedUs = 0;
    std::string m_startLine;
    bool m_runStarted = false;
    std::vector<Pending> m_pending;
    SearchBlock m_block; // the newest search block as this program last wrote it
    std::optional<HistorySpan> m_spanAfterCommit;
    int64_t m_cleared = 0;  // the folder's Clear mark, as the last write read it
    std::size_t m_lost = 0; // rows that could not be queued since the last commit
    bool m_failing = false;
    int m_injected = 0;
    uint32_t m_commitsSincePruneCheck = 0;
};

} // namespace tovrelin
