// HistoryQuery: the history as the shell reads it: filtered lines, erasing, the size limit.
#include "storage/HistoryQuery.h"

#include "core/Utf8.h"
#include "storage/HistorySearch.h"
#include "storage/Paths.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tovrelin {

namespace {

// A shell waits for the program's commits as long as a person would.
constexpr std::chrono::milliseconds ShellBusyTimeout{10000};
// Rows erased per transaction.
constexpr int64_t ForgetBatch = 2000;

} // namespace

HistoryQuery::HistoryQuery(std::string path) : m_path(std::move(path)) {}

HistoryQuery::Opened HistoryQuery::Open(bool create, std::string& why)
{
    if (m_db.IsOpen())
        return Opened::Yes;
    if (!create && access(m_path.c_str(), F_OK) != 0)
        return Opened::Missing;
    if (create) {
        const std::string folder = m_path.substr(0, m_path.rfind('/'));
        if (!EnsureFolder(folder)) {
            why = "the folder " + folder + " cannot be made";
            return Opened::Failed;
        }
        // A new file is nobody else's to read.
        const mode_t old = umask(0077);
        const int rc = OpenHistoryDb(m_db, m_path, true, ShellBusyTimeout, why);
        umask(old);
        return rc == SQLITE_OK ? Opened::Yes : Opened::Failed;
    }
    if (OpenHistoryDb(m_db, m_path, false, ShellBusyTimeout, why) != SQLITE_OK)
        return Opened::Failed;
    // A search reads every block: mapping the file beats copying it page by page.
    const std::string map = "PRAGMA mmap_size=" + std::to_string(SearchMapBytes);
    m_db.Exec(map.c_str());
    return Opened::Yes;
}

bool HistoryQuery::Each(const HistoryFilter& filter,
                        const std::function<bool(const HistoryRow&)>& row, std::string& why)
{
    const bool search = !filter.grep.empty();
    // Without a search the lines are read in order; with one, the search blocks are, and only
    // the lines found are read, by id.
    std::string sql = "SELECT id, taken, kind, address, port, text FROM lines WHERE kind < 2";
    sql += search ? " AND id = ?1" : " AND id > ?1";
    if (filter.sinceUs)
        sql += " AND taken >= ?2";
    if (filter.untilUs)
        sql += " AND taken <= ?3";
    if (filter.badOnly)
        sql += " AND kind = 1";
    // The last lines are looked for from the newest back, so that the reading stops early.
    const char* order = filter.last ? " DESC" : "";
    if (!search)
        sql += std::string(" ORDER BY id") + order;
    SqliteStatement lines = m_db.Prepare(sql);
    const auto bind = [&](int64_t id) {
        lines.Reset();
        lines.Bind(1, id);
        if (filter.sinceUs)
            lines.Bind(2, *filter.sinceUs);
        if (filter.untilUs)
            lines.Bind(3, *filter.untilUs);
    };
    std::vector<HistoryRow> last; // the newest first, when only the last are wanted
    const uint64_t wanted = filter.last.value_or(UINT64_MAX);
    bool stopped = false;
    // Each line that passes the filters; false once no more are wanted.
    const auto take = [&]() {
        if (filter.last) {
            last.push_back(ReadHistoryRow(lines));
            return last.size() < wanted;
        }
        return !(stopped = !row(ReadHistoryRow(lines)));
    };
    int rc = SQLITE_DONE;
    if (wanted == 0) {
        // nothing is wanted
    } else if (!search) {
        bind(filter.afterId);
        while ((rc = lines.Step()) == SQLITE_ROW && take()) {
        }
    } else {
        const std::string needle = SearchForm(filter.grep);
        SqliteStatement blocks =
            m_db.Prepare(std::string("SELECT first_id, text FROM search_blocks WHERE last_id > ?1 "
                                     "ORDER BY first_id") +
                         order);
        blocks.Bind(1, filter.afterId);
        std::vector<int64_t> found;
        bool more = true;
        while (more && (rc = blocks.Step()) == SQLITE_ROW) {
            const int64_t first = blocks.Int(0);
            found.clear();
            FindInSearchBlock(blocks.Bytes(1), needle, [&](std::size_t line) {
                if (first + static_cast<int64_t>(line) > filter.afterId)
                    found.push_back(first + static_cast<int64_t>(line));
            });
            if (filter.last)
                std::reverse(found.begin(), found.end());
            for (std::size_t i = 0; more && i < found.size(); ++i) {
                bind(found[i]);
                if ((rc = lines.Step()) == SQLITE_ROW)
                    more = take();
                else if (rc != SQLITE_DONE)
                    more = false;
            }
        }
    }
    if (rc == SQLITE_ROW)
        rc = SQLITE_DONE; // stopped early: enough lines
    if (rc != SQLITE_DONE) {
        why = m_path + ": " + m_db.ErrorText();
        return false;
    }
    for (auto it = last.rbegin(); !stopped && it != last.rend(); ++it)
        stopped = !row(*it);
    return true;
}

std::optional<uint64_t> HistoryQuery::Forget(std::optional<int64_t> untilUs, std::string& why)
{
    // Erased text is overwritten, not just let go.
    m_db.Exec("PRAGMA secure_delete = ON");
    // Rows go oldest first, up to the first one taken after the time, so the rows that stay are
    // always the newest (the log reads them by position).
    int64_t end = INT64_MAX;
    if (untilUs) {
        SqliteStatement first = m_db.Prepare("SELECT min(id) FROM lines WHERE taken > ?1");
        first.Bind(1, *untilUs);
        if (first.Step() == SQLITE_ROW && !first.IsNull(0))
            end = first.Int(0);
    }
    SqliteStatement batchEnd =
        m_db.Prepare("SELECT id FROM lines WHERE id < ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    SqliteStatement lastBelow = m_db.Prepare("SELECT max(id) FROM lines WHERE id < ?1");
    SqliteStatement lines = m_db.Prepare("DELETE FROM lines WHERE id <= ?1");
    SqliteStatement blocks = m_db.Prepare("DELETE FROM search_blocks WHERE first_id <= ?1");
    // The search block that holds both erased and kept rows is made anew from the kept ones.
    SqliteStatement straddling =
        m_db.Prepare("SELECT last_id FROM search_blocks WHERE first_id < ?1 AND last_id >= ?1");
    straddling.Bind(1, end);
    const int64_t straddlingEnd = straddling.Step() == SQLITE_ROW ? straddling.Int(0) : 0;
    uint64_t erased = 0;
    for (;;) {
        int64_t upTo = 0;
        bool lastBatch = false;
        batchEnd.Bind(1, end).Bind(2, ForgetBatch - 1);
        if (batchEnd.Step() == SQLITE_ROW) {
            upTo = batchEnd.Int(0);
        } else {
            lastBatch = true;
            lastBelow.Bind(1, end);
            if (lastBelow.Step() == SQLITE_ROW && !lastBelow.IsNull(0))
                upTo = lastBelow.Int(0);
            lastBelow.Reset();
        }
        batchEnd.Reset();
        if (upTo == 0)
            break;
        lines.Bind(1, upTo);
        blocks.Bind(1, upTo);
        bool done = m_db.Exec("BEGIN IMMEDIATE") == SQLITE_OK && lines.Step() == SQLITE_DONE;
        const auto count = static_cast<uint64_t>(sqlite3_changes(m_db.Handle()));
        done = done && blocks.Step() == SQLITE_DONE;
        if (done && lastBatch && straddlingEnd != 0)
            done = RemakeSearchBlock(upTo + 1, straddlingEnd);
        lines.Reset();
        blocks.Reset();
        if (!done || m_db.Exec("COMMIT") != SQLITE_OK) {
            why = m_path + ": " + m_db.ErrorText();
            m_db.Exec("ROLLBACK");
            return std::nullopt;
        }
        erased += count;
    }
    // The space goes back, and the journal keeps no copy of the erased pages.
    m_db.Exec("PRAGMA incremental_vacuum");
    m_db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return erased;
}

bool HistoryQuery::RemakeSearchBlock(int64_t first, int64_t last)
{
    SqliteStatement line = m_db.Prepare("SELECT kind, text FROM lines WHERE id = ?1");
    SearchBlock block{first, last, {}, 0};
    for (int64_t id = first; id <= last; ++id) {
        line.Reset();
        line.Bind(1, id);
        const bool found = line.Step() == SQLITE_ROW;
        block.Add(found ? line.Bytes(1) : std::string_view(),
                  found && line.Int(0) != static_cast<int64_t>(RowKind::Start));
    }
    SqliteStatement add =
        m_db.Prepare("INSERT INTO search_blocks(first_id, last_id, text) VALUES(?1, ?2, ?3)");
    add.Bind(1, first).Bind(2, last).BindBlob(3, block.text);
    return add.Step() == SQLITE_DONE;
}

int64_t HistoryQuery::LastId()
{
    return m_db.Scalar("SELECT coalesce(max(id), 0) FROM lines", 0);
}

uint64_t HistoryQuery::Limit()
{
    SqliteStatement statement = m_db.Prepare("SELECT value FROM settings WHERE name = ?1");
    statement.BindText(1, HistoryLimitSetting);
    return statement.Step() == SQLITE_ROW ? static_cast<uint64_t>(statement.Int(0))
                                          : DefaultHistoryLimit;
}

bool HistoryQuery::SetLimit(uint64_t bytes, std::string& why)
{
    SqliteStatement statement =
        m_db.Prepare("INSERT OR REPLACE INTO settings(name, value) VALUES(?1, ?2)");
    statement.BindText(1, HistoryLimitSetting)
        .Bind(2, static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
    if (statement.Step() == SQLITE_DONE)
        return true;
    why = m_path + ": " + m_db.ErrorText();
    return false;
}

} // namespace tovrelin
