// HistorySearch: finding a text in the history's search blocks over a given connection, and the
// read-only, memory-mapped connection that searches open.
#include "storage/HistorySearch.h"

#include "storage/History.h"

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace tovrelin {

namespace {

// Steps to the statement's first row, whose first column goes to value; SQLite's result code.
int StepOne(SqliteStatement& statement, int64_t& value)
{
    const int rc = statement.Step();
    if (rc == SQLITE_ROW)
        value = statement.Int(0);
    return rc;
}

// Where a block's rows begin, from what is known (starts, when given) or else from its first
// row still kept, which numbers the others; nothing when none is kept.
class BlockStartFinder
{
public:
    explicit BlockStartFinder(const SqliteDb& db)
        : m_firstRow(db.Prepare(
              "SELECT id, folder, seq FROM lines WHERE id BETWEEN ?1 AND ?2 ORDER BY id LIMIT 1"))
    {}

    std::optional<BlockStart> operator()(int64_t first, int64_t last, BlockStarts* starts)
    {
        if (starts != nullptr) {
            if (const auto known = starts->find(first); known != starts->end())
                return known->second;
        }
        m_firstRow.Reset();
        m_firstRow.Bind(1, first).Bind(2, last);
        if (m_firstRow.Step() != SQLITE_ROW)
            return std::nullopt;
        const BlockStart start{m_firstRow.Int(1), m_firstRow.Int(2) - (m_firstRow.Int(0) - first)};
        if (starts != nullptr)
            starts->emplace(first, start);
        return start;
    }

private:
    SqliteStatement m_firstRow;
};

} // namespace

SearchEnd SearchHistory(const SqliteDb& db, std::string_view settingsFolder,
                        std::string_view needle, int64_t from, int64_t to,
                        const std::function<bool()>& keepGoing,
                        const std::function<void(int64_t seq)>& found, BlockStarts* starts)
{
    if (needle.empty() || from > to)
        return SearchEnd::Done;
    // The folder's id, and the id of the oldest row searched: a folder's ids rise with its
    // numbers.
    int64_t folderId = 0;
    int64_t oldestId = 0;
    SqliteStatement folder = db.Prepare("SELECT id FROM folders WHERE path = ?1");
    folder.BindText(1, settingsFolder);
    SqliteStatement oldest =
        db.Prepare("SELECT id FROM lines WHERE folder = ?1 AND seq >= ?2 ORDER BY seq LIMIT 1");
    int rc = StepOne(folder, folderId);
    if (rc == SQLITE_ROW) {
        oldest.Bind(1, folderId).Bind(2, from);
        rc = StepOne(oldest, oldestId);
    }
    if (rc == SQLITE_DONE)
        return SearchEnd::Done;
    if (rc != SQLITE_ROW)
        return SearchEnd::Failed;
    // A block's rows have consecutive ids and numbers, all of one folder; blocks never overlap,
    // so newest first their last ids fall too, and the search stops at the first block that
    // ends before the oldest row.
    SqliteStatement blocks =
        db.Prepare("SELECT first_id, last_id, text FROM search_blocks ORDER BY first_id DESC");
    BlockStartFinder startOf(db);
    std::vector<std::size_t> lines;
    while (true) {
        if (keepGoing && !keepGoing())
            return SearchEnd::Stopped;
        if ((rc = blocks.Step()) != SQLITE_ROW)
            break;
        const int64_t first = blocks.Int(0);
        const int64_t last = blocks.Int(1);
        if (last < oldestId) {
            rc = SQLITE_DONE;
            break;
        }
        lines.clear();
        FindInSearchBlock(blocks.Bytes(2), needle,
                          [&lines](std::size_t line) { lines.push_back(line); });
        if (lines.empty())
            continue;
        const std::optional<BlockStart> start = startOf(first, last, starts);
        if (!start || start->folder != folderId)
            continue;
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            const int64_t seq = start->seqOfFirst + static_cast<int64_t>(*line);
            if (seq >= from && seq <= to)
                found(seq);
        }
    }
    return rc == SQLITE_DONE ? SearchEnd::Done : SearchEnd::Failed;
}

bool ReadSearchBlocks(const SqliteDb& db, const std::function<bool()>& keepGoing,
                      BlockStarts& starts)
{
    SqliteStatement blocks =
        db.Prepare("SELECT first_id, last_id, text FROM search_blocks ORDER BY first_id DESC");
    BlockStartFinder startOf(db);
    int rc = SQLITE_ROW;
    while (keepGoing() && (rc = blocks.Step()) == SQLITE_ROW) {
        static_cast<void>(blocks.Bytes(2));
        startOf(blocks.Int(0), blocks.Int(1), &starts);
    }
    return rc == SQLITE_DONE;
}

int OpenSearchDb(SqliteDb& db, const std::string& path, std::string& why)
{
    // One thread at a time: SQLite need not lock the connection for each call.
    int rc = db.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (rc == SQLITE_OK) {
        // A reader waits only while a writer recovers the journal.
        sqlite3_busy_timeout(db.Handle(), 500);
        const std::string map = "PRAGMA mmap_size=" + std::to_string(SearchMapBytes);
        rc = db.Exec(map.c_str());
    }
    if (rc != SQLITE_OK) {
        why = path + ": " + (db.IsOpen() ? db.ErrorText() : sqlite3_errstr(rc));
        db.Close();
    }
    return rc;
}

} // namespace tovrelin
