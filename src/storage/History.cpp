// History: every line taken in, kept in an SQLite database in the state folder across runs.
#include "storage/History.h"

#include "core/TextCodec.h"
#include "core/Utf8.h"
#include "storage/HistoryCheckpoint.h"
#include "storage/HistorySearch.h"
#include "storage/Paths.h"

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>

namespace tovrelin {

namespace {

constexpr int SchemaVersion = 1;

// Rows are numbered per settings folder (seq) as well as overall (id): the rows a folder's log
// shows are always a run of seq numbers, since only the oldest rows are ever removed, so a
// position is found by one index lookup however many rows there are.
// The searched forms of up to SearchBlockLines consecutive rows are kept together in one
// search block (see SearchBlock), so a search reads a few large blobs, not a million rows.
constexpr const char* Schema = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS folders(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    last_seq INTEGER NOT NULL DEFAULT 0,
    cleared INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS runs(
    id INTEGER PRIMARY KEY,
    folder INTEGER NOT NULL,
    started INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS lines(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    folder INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    run INTEGER NOT NULL,
    taken INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    address TEXT,
    port INTEGER,
    text BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS lines_by_folder ON lines(folder, seq);
CREATE TABLE IF NOT EXISTS search_blocks(
    first_id INTEGER PRIMARY KEY,
    last_id INTEGER NOT NULL,
    text BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value) WITHOUT ROWID;
PRAGMA user_version = 1;
COMMIT;
)";

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string SystemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// The file's name with the time, e.g. history.db.damaged-20261218T040501Z, free of any other.
std::string AsideName(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int n = 2; access(name.c_str(), F_OK) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Keeps a damaged file and its journal under a new name; nothing is deleted.
void MoveAside(const std::string& path)
{
    const std::string aside = AsideName(path);
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (access(from.c_str(), F_OK) == 0)
            ::rename(from.c_str(), (aside + suffix).c_str());
    }
    ::rename(path.c_str(), aside.c_str());
}

// Whether every byte is below 128, eight at a time.
bool IsAscii(std::string_view text)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080u) != 0)
            return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string HistoryFilePath(const std::string& stateFolder)
{
    return stateFolder + "/history.db";
}

HistoryRow ReadHistoryRow(const SqliteStatement& statement)
{
    HistoryRow row;
    row.id = statement.Int(0);
    row.takenUs = statement.Int(1);
    row.kind = static_cast<RowKind>(statement.Int(2));
    row.address = statement.Bytes(3);
    row.port = static_cast<uint16_t>(statement.Int(4));
    row.text = statement.Bytes(5);
    return row;
}

std::string ShownText(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string shown;
    shown.reserve(bytes.size() * 2);
    char encoded[4];
    for (const char byte : bytes)
        shown.append(
            encoded,
            EncodeUtf8(DecodeByte(static_cast<unsigned char>(byte), RussianCharset), encoded));
    return shown;
}

std::string SearchForm(std::string_view bytes)
{
    bytes = IsAscii(bytes.substr(0, SearchedBytes)) ? bytes.substr(0, SearchedBytes) : bytes;
    if (IsAscii(bytes)) {
        std::string upper(bytes);
        for (char& c : upper)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        return upper;
    }
    if (IsValidUtf8(bytes)) {
        std::size_t cut = std::min(bytes.size(), SearchedBytes);
        while (cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        return UpperCase(bytes.substr(0, cut));
    }
    return UpperCase(ShownText(bytes.substr(0, SearchedBytes)));
}

void SearchBlock::Add(std::string_view line, bool searched)
{
    if (searched)
        text += SearchForm(line);
    text += SearchBlockEnd;
    ++lines;
}

namespace {

// Where needle (two bytes or more) first lies in text at or after from; npos when nowhere.
// Sixteen places are tried at once by the needle's first and last bytes, and only a place where
// both match is compared in full: several times quicker than glibc's memmem, which goes a byte
// at a time, over a search form's text.
std::size_t FindBytes(std::string_view text, std::string_view needle, std::size_t from)
{
    const std::size_t n = needle.size();
#if defined(__SSE2__)
    const char* data = text.data();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    const auto candidates = [&](std::size_t at) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
    };
    // Thirty-two places a round, while the last byte of the last place lies within the text.
    for (; from + n - 1 + 32 <= text.size(); from += 32) {
        uint32_t mask = candidates(from) | candidates(from + 16) << 16;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + 1, needle.data() + 1, n - 2) == 0)
                return at;
        }
    }
#endif
    if (from >= text.size())
        return std::string_view::npos;
    const void* at = memmem(text.data() + from, text.size() - from, needle.data(), n);
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

} // namespace

void FindInSearchBlock(std::string_view block, std::string_view needle,
                       const std::function<void(std::size_t line)>& found)
{
    const auto find = [&](std::size_t from) {
        return needle.size() == 1 ? block.find(needle.front(), from)
                                  : FindBytes(block, needle, from);
    };
    std::size_t line = 0;
    std::size_t lineStart = 0;
    for (std::size_t at = needle.empty() ? std::string_view::npos : find(0);
         at != std::string_view::npos;) {
        // Which line holds it: the first whose end lies after it, counting the ends passed
        // since the last match.
        std::size_t end = block.find(SearchBlockEnd, lineStart);
        for (; end < at; end = block.find(SearchBlockEnd, lineStart)) {
            lineStart = end + 1;
            ++line;
        }
        found(line);
        if (end == std::string_view::npos)
            break;
        lineStart = end + 1;
        ++line;
        at = find(lineStart);
    }
}

int OpenHistoryDb(SqliteDb& db, const std::string& path, bool create,
                  std::chrono::milliseconds busyTimeout, std::string& why)
{
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = db.Open(path, flags);
    int64_t found = -1;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db.Handle(), static_cast<int>(busyTimeout.count()));
        SqliteStatement version = db.Prepare("PRAGMA user_version");
        rc = version.Step();
        found = rc == SQLITE_ROW ? version.Int(0) : -1;
        rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    if (rc == SQLITE_OK && found > SchemaVersion) {
        why = path + " was written by a newer version of Tovrelin";
        db.Close();
        return SQLITE_ERROR;
    }
    // A new file gives its free pages back as rows go; this must come before the journal
    // mode and any table.
    if (rc == SQLITE_OK && found == 0)
        rc = db.Exec("PRAGMA auto_vacuum=INCREMENTAL");
    if (rc == SQLITE_OK)
        rc = db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    if (rc == SQLITE_OK && found != SchemaVersion) {
        rc = db.Exec(Schema);
        if (rc != SQLITE_OK)
            db.Exec("ROLLBACK");
    }
    if (rc != SQLITE_OK) {
        why = path + ": " + (db.IsOpen() ? db.ErrorText() : sqlite3_errstr(rc));
        db.Close();
    }
    return rc;
}

struct History::Statements
{
    explicit Statements(const SqliteDb& db)
        : addFolder(db.Prepare("INSERT OR IGNORE INTO folders(path) VALUES(?1)")),
          folder(db.Prepare("SELECT id, last_seq, cleared FROM folders WHERE path = ?1")),
          addRun(db.Prepare("INSERT INTO runs(folder, started) VALUES(?1, ?2)")),
          runWritten(
              db.Prepare("SELECT 1 FROM runs WHERE id = ?1 AND folder = ?2 AND started = ?3")),
          addLine(db.Prepare("INSERT INTO lines(folder, seq, run, taken, kind, address, port, "
                             "text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")),
          setLastSeq(db.Prepare("UPDATE folders SET last_seq = ?2 WHERE id = ?1")),
          firstSeq(db.Prepare("SELECT min(seq) FROM lines WHERE folder = ?1")),
          page(db.Prepare("SELECT id, taken, kind, address, port, text FROM lines "
                          "WHERE folder = ?1 AND seq BETWEEN ?2 AND ?3 ORDER BY seq DESC")),
          rowsBySeq(db.Prepare("SELECT seq, kind, text FROM lines "
                               "WHERE folder = ?1 AND seq BETWEEN ?2 AND ?3 ORDER BY seq DESC")),
          limit(db.Prepare("SELECT value FROM settings WHERE name = ?1")),
          oldest(db.Prepare("SELECT id FROM lines ORDER BY id LIMIT 1 OFFSET ?1")),
          pruneLines(db.Prepare("DELETE FROM lines WHERE id <= ?1")),
          // The blocks wholly among the rows removed; first_id, the key, keeps it to them.
          pruneBlocks(
              db.Prepare("DELETE FROM search_blocks WHERE first_id <= ?1 AND last_id <= ?1")),
          blockEnd(db.Prepare("SELECT last_id FROM search_blocks WHERE first_id = ?1")),
          addBlock(db.Prepare(
              "INSERT OR REPLACE INTO search_blocks(first_id, last_id, text) VALUES(?1, ?2, ?3)")),
          folderById(db.Prepare("SELECT id, last_seq, cleared FROM folders WHERE id = ?1")),
          pageCount(db.Prepare("PRAGMA page_count")), begin(db.Prepare("BEGIN IMMEDIATE")),
          commit(db.Prepare("COMMIT"))
    {}
    SqliteStatement addFolder, folder, addRun, runWritten, addLine, setLastSeq, firstSeq, page,
        rowsBySeq, limit, oldest, pruneLines, pruneBlocks, blockEnd, addBlock, folderById,
        pageCount, begin, commit;
};

namespace {

// Runs a statement that returns no row the caller needs, ready to run again.
int Run(SqliteStatement& statement)
{
    const int rc = statement.Step();
    statement.Reset();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

} // namespace

History::History(std::string stateFolder, std::string settingsFolder)
    : m_stateFolder(std::move(stateFolder)), m_path(HistoryFilePath(m_stateFolder)),
      m_settingsFolder(std::move(settingsFolder))
{}

History::~History()
{
    Commit();
    m_checkpoint.reset(); // waits for a checkpoint that runs: the last close is this thread's
    CloseDb();
}

void History::CloseDb()
{
    m_block = {};
    m_statements.reset();
    m_db.Close();
    m_folderId = 0;
    m_runId = 0;
}

bool History::Open(std::string& why)
{
    if (m_db.IsOpen())
        return true;
    if (!EnsureFolder(m_stateFolder)) {
        why = SystemError("the folder " + m_stateFolder + " cannot be made", errno);
        return false;
    }
    // Made here, so that it is never readable by others, whatever the umask.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = SystemError(m_path + " cannot be written", errno);
        return false;
    }
    ::close(fd);
    for (int attempt = 0;; ++attempt) {
        const int rc = OpenHistoryDb(m_db, m_path, true, m_busyTimeout, why);
        if (rc == SQLITE_OK)
            break;
        if (!IsCorruption(rc) || attempt > 0)
            return false;
        MoveAside(m_path);
    }
    // The writer appends: a small cache does, and the program's memory stays flat.
    m_db.Exec("PRAGMA cache_size=-512");
    m_pageSize = m_db.Scalar("PRAGMA page_size", 4096);
    m_statements = std::make_unique<Statements>(m_db);
    // The journal is written back on a thread of its own, never by a commit.
    if (m_checkpoint == nullptr) {
        try {
            m_checkpoint = std::make_unique<HistoryCheckpoint>(m_path);
        } catch (const std::bad_alloc&) {
            return true; // SQLite's own checkpoints, then
        }
    }
    m_checkpoint->Watch(m_db.Handle());
    return true;
}

CommitOutcome History::StartRun(std::string_view startLine)
{
    try {
        m_startLine = startLine;
    } catch (const std::bad_alloc&) {
        ++m_lost;
    }
    m_runStartedUs = NowUs();
    m_runStarted = true;
    return Commit();
}

void History::Append(const SharedText& text, Status status, std::string_view address,
                     uint16_t port) noexcept
{
    try {
        m_pending.push_back(Pending{text, NowUs(),
                                    status == Status::Bad ? RowKind::Bad : RowKind::Good,
                                    std::string(address), port});
    } catch (const std::bad_alloc&) {
        ++m_lost;
    }
}

bool History::Fail(CommitOutcome& outcome, std::string why)
{
    outcome.kept = false;
    outcome.spellBegins = !m_failing;
    outcome.why = std::move(why);
    m_failing = true;
    return false;
}

CommitOutcome History::Commit() noexcept
{
    CommitOutcome outcome;
    m_spanAfterCommit.reset();
    const bool runDue = m_runStarted && m_runId == 0;
    if (m_pending.empty() && m_lost == 0 && !runDue)
        return outcome;
    try {
        std::string why;
        bool opened = Open(why);
        int rc = opened ? Write() : SQLITE_CANTOPEN;
        if (IsCorruption(rc)) {
            // Damaged under us: kept aside, and the batch goes to a new file.
            CloseDb();
            MoveAside(m_path);
            opened = Open(why);
            rc = opened ? Write() : SQLITE_CANTOPEN;
        }
        if (rc != SQLITE_OK && opened)
            why = m_path + ": " + (m_injected != 0 ? sqlite3_errstr(rc) : m_db.ErrorText());
        if (rc == SQLITE_OK && m_lost > 0)
            why = std::to_string(m_lost) + " lines could not be held in memory to be kept";
        m_pending.clear();
        const bool lost = m_lost > 0;
        m_lost = 0;
        if (rc != SQLITE_OK || lost) {
            m_spanAfterCommit.reset();
            // A file that cannot be written now may be writable later: opened again then.
            if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY)
                CloseDb();
            Fail(outcome, std::move(why));
            return outcome;
        }
        m_failing = false;
        Prune();
    } catch (...) {
        m_pending.clear();
        m_lost = 0;
        Fail(outcome, "not enough memory to keep the lines");
    }
    return outcome;
}

int History::Write()
{
    if (m_injected != 0)
        return m_injected;
    Statements& s = *m_statements;
    int rc = Run(s.begin);
    if (rc != SQLITE_OK)
        return rc;
    int64_t folderId = 0;
    int64_t seq = 0;
    int64_t runId = m_runId;
    // This program's newest block goes on while it is as this program left it: not removed,
    // nor rows written after it by another.
    std::vector<SearchBlock> blocks;
    if (m_block.lines > 0 && !m_block.Full()) {
        s.blockEnd.Bind(1, m_block.firstId);
        if (s.blockEnd.Step() == SQLITE_ROW && s.blockEnd.Int(0) == m_block.lastId)
            blocks.push_back(m_block);
        s.blockEnd.Reset();
    }
    const auto step = [&rc](SqliteStatement& statement) {
        if (rc == SQLITE_OK) {
            const int stepped = statement.Step();
            rc = stepped == SQLITE_DONE || stepped == SQLITE_ROW ? SQLITE_OK : stepped;
        }
        return rc == SQLITE_OK;
    };
    const auto insert = [&](int64_t takenUs, RowKind kind, std::string_view address, uint16_t port,
                            std::string_view text) {
        s.addLine.Bind(1, folderId).Bind(2, ++seq).Bind(3, runId).Bind(4, takenUs);
        s.addLine.Bind(5, static_cast<int64_t>(kind)).BindBlob(8, text);
        if (address.empty())
            s.addLine.BindNull(6).BindNull(7);
        else
            s.addLine.BindText(6, address).Bind(7, port);
        step(s.addLine);
        s.addLine.Reset();
        if (rc != SQLITE_OK)
            return;
        const int64_t id = sqlite3_last_insert_rowid(m_db.Handle());
        // Rows of one transaction have consecutive ids: the block goes on, or a new one begins.
        if (blocks.empty() || blocks.back().lastId + 1 != id || blocks.back().Full())
            blocks.push_back(SearchBlock{id, id - 1, {}, 0});
        blocks.back().Add(text, kind != RowKind::Start);
        blocks.back().lastId = id;
    };
    // The folder's row: its id, its last number and its Clear mark.
    const auto readFolder = [&](SqliteStatement& statement) {
        if (rc == SQLITE_OK && (rc = statement.Step()) == SQLITE_ROW) {
            folderId = statement.Int(0);
            seq = statement.Int(1);
            m_cleared = statement.Int(2);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_ERROR;
        }
        statement.Reset();
    };
    if (m_folderId != 0) {
        // Found in this file before: its row is read again by its id.
        s.folderById.Bind(1, m_folderId);
        readFolder(s.folderById);
    } else {
        s.addFolder.BindText(1, m_settingsFolder);
        step(s.addFolder);
        s.addFolder.Reset();
        s.folder.BindText(1, m_settingsFolder);
        readFolder(s.folder);
    }
    if (rc == SQLITE_OK && runId == 0 && m_writtenRunId != 0) {
        // Opened again after a failure: a run already written to this file goes on, so a spell
        // of failures does not begin it a second time (nor show its start line twice).
        s.runWritten.Bind(1, m_writtenRunId).Bind(2, folderId).Bind(3, m_runStartedUs);
        if (s.runWritten.Step() == SQLITE_ROW)
            runId = m_writtenRunId;
        s.runWritten.Reset();
    }
    if (rc == SQLITE_OK && runId == 0 && m_runStarted) {
        s.addRun.Bind(1, folderId).Bind(2, m_runStartedUs);
        step(s.addRun);
        s.addRun.Reset();
        runId = sqlite3_last_insert_rowid(m_db.Handle());
        insert(m_runStartedUs, RowKind::Start, {}, 0, m_startLine);
    }
    for (const Pending& row : m_pending)
        insert(row.takenUs, row.kind, row.address, row.port, row.text.View());
    for (const SearchBlock& block : blocks) {
        if (block.lines == 0)
            continue;
        s.addBlock.Bind(1, block.firstId).Bind(2, block.lastId).BindBlob(3, block.text);
        step(s.addBlock);
        s.addBlock.Reset();
    }
    s.setLastSeq.Bind(1, folderId).Bind(2, seq);
    step(s.setLastSeq);
    s.setLastSeq.Reset();
    // The size as this commit leaves it, read inside its transaction: one transaction a commit
    // while the history is within its limit.
    m_overLimit = rc == SQLITE_OK && OverLimit();
    if (rc == SQLITE_OK)
        m_spanAfterCommit = SpanOf(folderId, seq);
    if (rc == SQLITE_OK)
        rc = Run(s.commit);
    if (rc != SQLITE_OK) {
        m_db.Exec("ROLLBACK");
        return rc;
    }
    m_folderId = folderId;
    m_runId = runId;
    m_writtenRunId = runId;
    m_block = blocks.empty() ? SearchBlock{} : std::move(blocks.back());
    return SQLITE_OK;
}

// Over the limit, the oldest rows go, a small batch after each commit, so no commit waits long.
bool History::OverLimit()
{
    Statements& s = *m_statements;
    s.limit.BindText(1, HistoryLimitSetting);
    const int64_t limit =
        s.limit.Step() == SQLITE_ROW ? s.limit.Int(0) : static_cast<int64_t>(DefaultHistoryLimit);
    s.limit.Reset();
    const int64_t pages = s.pageCount.Step() == SQLITE_ROW ? s.pageCount.Int(0) : 0;
    s.pageCount.Reset();
    return pages * m_pageSize > limit;
}

void History::Prune()
{
    constexpr int64_t PruneBatch = 128;
    Statements& s = *m_statements;
    if (!m_overLimit)
        return;
    if (m_db.Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return;
    s.oldest.Bind(1, PruneBatch - 1);
    const int64_t upTo = s.oldest.Step() == SQLITE_ROW
                             ? s.oldest.Int(0)
                             : m_db.Scalar("SELECT max(id) FROM lines", 0);
    s.oldest.Reset();
    if (upTo == 0) { // nothing left to remove: a limit below the empty file's size
        m_db.Exec("ROLLBACK");
        return;
    }
    s.pruneLines.Bind(1, upTo);
    s.pruneBlocks.Bind(1, upTo);
    const bool pruned = s.pruneLines.Step() == SQLITE_DONE && s.pruneBlocks.Step() == SQLITE_DONE;
    s.pruneLines.Reset();
    s.pruneBlocks.Reset();
    if (pruned && m_spanAfterCommit)
        m_spanAfterCommit = SpanOf(m_folderId, m_spanAfterCommit->last);
    if (!pruned || m_db.Exec("COMMIT") != SQLITE_OK) {
        m_db.Exec("ROLLBACK");
        m_spanAfterCommit.reset();
        return;
    }
    m_db.Exec("PRAGMA incremental_vacuum");
}

uint64_t History::FullScanSteps() const
{
    if (m_statements == nullptr)
        return 0;
    const Statements& s = *m_statements;
    uint64_t steps = 0;
    for (const SqliteStatement* statement :
         {&s.addFolder, &s.folder, &s.addRun, &s.runWritten, &s.addLine, &s.setLastSeq, &s.firstSeq,
          &s.page, &s.rowsBySeq, &s.limit, &s.oldest, &s.pruneLines, &s.pruneBlocks, &s.blockEnd,
          &s.addBlock, &s.folderById, &s.pageCount, &s.begin, &s.commit})
        steps += static_cast<uint64_t>(statement->FullScanSteps());
    return steps;
}

uint64_t History::CheckpointsMade() const
{
    return m_checkpoint != nullptr ? m_checkpoint->Made() : 0;
}

std::optional<HistorySpan> History::Span()
{
    HistorySpan span;
    std::string why;
    if (!Open(why))
        return std::nullopt;
    Statements& s = *m_statements;
    s.folder.BindText(1, m_settingsFolder);
    int64_t cleared = 0;
    int64_t folderId = 0;
    if (s.folder.Step() == SQLITE_ROW) {
        folderId = s.folder.Int(0);
        span.last = s.folder.Int(1);
        cleared = s.folder.Int(2);
    }
    s.folder.Reset();
    return SpanOf(folderId, span.last, cleared);
}

HistorySpan History::SpanOf(int64_t folderId, int64_t last, int64_t cleared)
{
    Statements& s = *m_statements;
    HistorySpan span;
    span.last = last;
    s.firstSeq.Bind(1, folderId);
    const bool any = s.firstSeq.Step() == SQLITE_ROW && !s.firstSeq.IsNull(0);
    span.first = any ? std::max(s.firstSeq.Int(0), cleared + 1) : span.last + 1;
    s.firstSeq.Reset();
    return span;
}

HistorySpan History::SpanOf(int64_t folderId, int64_t last)
{
    return SpanOf(folderId, last, m_cleared);
}

uint64_t History::Count()
{
    return Span().value_or(HistorySpan{}).Count();
}

bool History::ReadRows(
    int64_t from, int64_t to,
    const std::function<void(int64_t seq, RowKind kind, std::string_view text)>& row)
{
    std::string why;
    if (!Open(why))
        return false;
    Statements& s = *m_statements;
    s.folder.BindText(1, m_settingsFolder);
    const int64_t folderId = s.folder.Step() == SQLITE_ROW ? s.folder.Int(0) : 0;
    s.folder.Reset();
    s.rowsBySeq.Bind(1, folderId).Bind(2, from).Bind(3, to);
    int rc = SQLITE_OK;
    try {
        while ((rc = s.rowsBySeq.Step()) == SQLITE_ROW)
            row(s.rowsBySeq.Int(0), static_cast<RowKind>(s.rowsBySeq.Int(1)), s.rowsBySeq.Bytes(2));
    } catch (...) {
        s.rowsBySeq.Reset();
        throw;
    }
    s.rowsBySeq.Reset();
    return rc == SQLITE_DONE;
}

bool History::Find(std::string_view needle, int64_t from, int64_t to,
                   const std::function<void(int64_t seq)>& found)
{
    std::string why;
    return Open(why) &&
           SearchHistory(m_db, m_settingsFolder, needle, from, to, {}, found) == SearchEnd::Done;
}

int64_t History::DataVersion()
{
    std::string why;
    return Open(why) ? m_db.Scalar("PRAGMA data_version", -1) : -1;
}

std::vector<HistoryRow> History::Page(uint64_t position, std::size_t count)
{
    std::vector<HistoryRow> rows;
    const uint64_t total = Count();
    if (position >= total || count == 0 || !m_db.IsOpen())
        return rows;
    Statements& s = *m_statements;
    s.folder.BindText(1, m_settingsFolder);
    const bool found = s.folder.Step() == SQLITE_ROW;
    const int64_t folderId = found ? s.folder.Int(0) : 0;
    const int64_t top = found ? s.folder.Int(1) - static_cast<int64_t>(position) : 0;
    s.folder.Reset();
    const int64_t bottom =
        top - static_cast<int64_t>(std::min<uint64_t>(count, total - position)) + 1;
    s.page.Bind(1, folderId).Bind(2, bottom).Bind(3, top);
    while (s.page.Step() == SQLITE_ROW)
        rows.push_back(ReadHistoryRow(s.page));
    s.page.Reset();
    return rows;
}

bool History::Clear()
{
    std::string why;
    if (!Open(why))
        return false;
    SqliteStatement clear = m_db.Prepare("UPDATE folders SET cleared = last_seq WHERE path = ?1");
    Statements& s = *m_statements;
    s.addFolder.BindText(1, m_settingsFolder);
    const bool added = s.addFolder.Step() == SQLITE_DONE;
    s.addFolder.Reset();
    clear.BindText(1, m_settingsFolder);
    return added && clear.Step() == SQLITE_DONE;
}

} // namespace tovrelin
