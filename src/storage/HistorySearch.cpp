// HistorySearch: finding a text in the history's search blocks over a given connection, and the
// read-only, memory-mapped connection that searches open.
#include "storage/HistorySearch.h"

#include "storage/History.h"

#include <sqlite3.h>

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

} // namespace

SearchEnd SearchHistory(const SqliteDb& db, std::string_view settingsFolder,
                        std::string_view needle, int64_t from, int64_t to,
                        const std::function<bool()>& keepGoing,
                        const std::function<void(int64_t seq)>& found)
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
    SqliteStatement firstRow = db.Prepare(
        "SELECT id, folder, seq FROM lines WHERE id BETWEEN ?1 AND ?2 ORDER BY id LIMIT 1");
    std::vector<std::size_t> lines;
    while (true) {
        if (keepGoing && !keepGoing())
            return SearchEnd::Stopped;
        if ((rc = blocks.Step()) != SQLITE_ROW)
            break;
        const int64_t first = blocks.Int(0);
        if (blocks.Int(1) < oldestId) {
            rc = SQLITE_DONE;
            break;
        }
        lines.clear();
        FindInSearchBlock(blocks.Bytes(2), needle,
                          [&lines](std::size_t line) { lines.push_back(line); });
        if (lines.empty())
            continue;
        // The block's first row still kept numbers the others.
        firstRow.Reset();
        firstRow.Bind(1, first).Bind(2, blocks.Int(1));
        if (firstRow.Step() != SQLITE_ROW || firstRow.Int(1) != folderId)
            continue;
        const int64_t seqOfFirst = firstRow.Int(2) - (firstRow.Int(0) - first);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            const int64_t seq = seqOfFirst + static_cast<int64_t>(*line);
            if (seq >= from && seq <= to)
                found(seq);
        }
    }
    return rc == SQLITE_DONE ? SearchEnd::Done : SearchEnd::Failed;
}

bool ReadSearchBlocks(const SqliteDb& db, const std::function<bool()>& keepGoing)
{
    SqliteStatement blocks = db.Prepare("SELECT text FROM search_blocks ORDER BY first_id DESC");
    int rc = SQLITE_ROW;
    while (keepGoing() && (rc = blocks.Step()) == SQLITE_ROW)
        static_cast<void>(blocks.Bytes(0));
    return rc == SQLITE_DONE;
}

int OpenSearchDb(SqliteDb& db, const std::string& path, std::string& why)
{
    int rc = db.Open(path, SQLITE_OPEN_READONLY);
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
