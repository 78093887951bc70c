// HistoryQuery: the history as the shell reads it: filtered lines, erasing, the size limit.
#include "storage/HistoryQuery.h"

#include "core/Utf8.h"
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

std::size_t Characters(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, i, cp);
        i += length == 0 ? 1 : length;
    }
    return count;
}

// An FTS5 phrase: the text in double quotes, its own quotes doubled.
std::string Phrase(std::string_view text)
{
    std::string phrase = "\"";
    for (const char c : text) {
        phrase += c;
        if (c == '"')
            phrase += '"';
    }
    return phrase + "\"";
}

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
    return OpenHistoryDb(m_db, m_path, false, ShellBusyTimeout, why) == SQLITE_OK ? Opened::Yes
                                                                                  : Opened::Failed;
}

bool HistoryQuery::Each(const HistoryFilter& filter,
                        const std::function<bool(const HistoryRow&)>& row, std::string& why)
{
    std::string sql = "SELECT id, taken, kind, address, port, text FROM lines WHERE kind < 2 "
                      "AND id > ?1";
    if (filter.sinceUs)
        sql += " AND taken >= ?2";
    if (filter.untilUs)
        sql += " AND taken <= ?3";
    if (filter.badOnly)
        sql += " AND kind = 1";
    const std::string needle = filter.grep.empty() ? std::string() : SearchForm(filter.grep);
    // The trigram index finds a text of three characters or more; a shorter one is looked for
    // in every line's searched form.
    const bool indexed = Characters(needle) >= 3;
    if (!needle.empty())
        sql += indexed ? " AND id IN (SELECT rowid FROM line_search WHERE line_search MATCH ?4)"
                       : " AND id IN (SELECT rowid FROM line_search WHERE instr(text, ?4) > 0)";
    sql += filter.last ? " ORDER BY id DESC LIMIT ?5" : " ORDER BY id";
    SqliteStatement statement = m_db.Prepare(sql);
    const std::string match = indexed ? Phrase(needle) : needle;
    statement.Bind(1, filter.afterId);
    if (filter.sinceUs)
        statement.Bind(2, *filter.sinceUs);
    if (filter.untilUs)
        statement.Bind(3, *filter.untilUs);
    if (!needle.empty())
        statement.BindText(4, match);
    if (filter.last)
        statement.Bind(5, static_cast<int64_t>(std::min<uint64_t>(*filter.last, INT64_MAX)));
    int rc = SQLITE_ROW;
    if (filter.last) {
        std::vector<HistoryRow> rows;
        while ((rc = statement.Step()) == SQLITE_ROW)
            rows.push_back(ReadHistoryRow(statement));
        for (auto it = rows.rbegin(); rc == SQLITE_DONE && it != rows.rend(); ++it)
            if (!row(*it))
                break;
    } else {
        while ((rc = statement.Step()) == SQLITE_ROW)
            if (!row(ReadHistoryRow(statement)))
                return true;
    }
    if (rc == SQLITE_DONE)
        return true;
    why = m_path + ": " + m_db.ErrorText();
    return false;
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
    SqliteStatement search = m_db.Prepare("DELETE FROM line_search WHERE rowid <= ?1");
    SqliteStatement lines = m_db.Prepare("DELETE FROM lines WHERE id <= ?1");
    uint64_t erased = 0;
    for (;;) {
        int64_t upTo = 0;
        batchEnd.Bind(1, end).Bind(2, ForgetBatch - 1);
        if (batchEnd.Step() == SQLITE_ROW) {
            upTo = batchEnd.Int(0);
        } else {
            lastBelow.Bind(1, end);
            if (lastBelow.Step() == SQLITE_ROW && !lastBelow.IsNull(0))
                upTo = lastBelow.Int(0);
            lastBelow.Reset();
        }
        batchEnd.Reset();
        if (upTo == 0)
            break;
        search.Bind(1, upTo);
        lines.Bind(1, upTo);
        const bool done = m_db.Exec("BEGIN IMMEDIATE") == SQLITE_OK &&
                          search.Step() == SQLITE_DONE && lines.Step() == SQLITE_DONE;
        const auto count = static_cast<uint64_t>(sqlite3_changes(m_db.Handle()));
        search.Reset();
        lines.Reset();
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
