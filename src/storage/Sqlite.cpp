// Sqlite: a thin owner of an SQLite connection and its prepared statements.
#include "storage/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace tovrelin {

// Wraps SQLite's C calls so that failures come back as result codes instead of exceptions. A
// statement remembers the code of its preparation and of its latest failed bind, and Step returns
// these instead of running, so a caller can chain binds and check once. The connection makes
// statements through Prepare, and Scalar shows the whole path: prepare, step, read a column,
// finalize on return.
SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql)
{
    m_prepared = db == nullptr
                     ? SQLITE_MISUSE
                     : sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_prepared(other.m_prepared),
      m_bindError(other.m_bindError)
{}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    // Without this test a self-move would finalize the handle and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_prepared = other.m_prepared;
        m_bindError = other.m_bindError;
    }
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value)
{
    // A later bind that succeeds leaves the error standing, so Step still reports it at the end of
    // a chain.
    if (const int rc = sqlite3_bind_int64(m_statement, index, value); rc != SQLITE_OK)
        m_bindError = rc;
    return *this;
}

SqliteStatement& SqliteStatement::BindText(int index, std::string_view text)
{
    if (const int rc = sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                           SQLITE_STATIC, SQLITE_UTF8);
        rc != SQLITE_OK)
        m_bindError = rc;
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::string_view bytes)
{
    // An empty blob is still a blob, not NULL.
    static const char none = 0;
    if (const int rc = sqlite3_bind_blob64(m_statement, index, bytes.empty() ? &none : bytes.data(),
                                           bytes.size(), SQLITE_STATIC);
        rc != SQLITE_OK)
        m_bindError = rc;
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_statement, index); rc != SQLITE_OK)
        m_bindError = rc;
    return *this;
}

int SqliteStatement::Step()
{
    // With SQLITE_OK as its preparation code, a null statement was default-made, moved from or
    // prepared from blank SQL, and there is nothing to run.
    if (m_statement == nullptr)
        return m_prepared != SQLITE_OK ? m_prepared : SQLITE_MISUSE;
    if (m_bindError != SQLITE_OK)
        return m_bindError;
    return sqlite3_step(m_statement);
}

void SqliteStatement::Reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
    // again reads as NULL.
    sqlite3_clear_bindings(m_statement);
    m_bindError = SQLITE_OK;
}

int SqliteStatement::FullScanSteps() const
{
    return m_statement != nullptr
               ? sqlite3_stmt_status(m_statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)
               : 0;
}

int64_t SqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string_view SqliteStatement::Bytes(int column) const
{
    // The blob is asked for before its size, since fetching it may convert the value. NULL and a
    // zero-length value both give an empty view; IsNull tells them apart.
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (data == nullptr || size <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

bool SqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SqliteDb::~SqliteDb()
{
    Close();
}

int SqliteDb::Open(const std::string& path, int flags)
{
    Close();
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    // SQLite usually hands back a connection even when opening fails, and it must still be closed.
    if (rc != SQLITE_OK)
        Close();
    else
        sqlite3_extended_result_codes(m_db, 1);
    return rc;
}

void SqliteDb::Close()
{
    // Statements are finalized by their owners first; v2 defers the close until they are.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

int SqliteDb::Exec(const char* sql)
{
    return m_db == nullptr ? SQLITE_MISUSE : sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

int64_t SqliteDb::Scalar(std::string_view sql, int64_t fallback)
{
    SqliteStatement statement = Prepare(sql);
    // A NULL in the first column gives 0, not the fallback, because a row did come.
    return statement.Step() == SQLITE_ROW ? statement.Int(0) : fallback;
}

std::string SqliteDb::ErrorText() const
{
    return m_db == nullptr ? std::string("the database is not open") : sqlite3_errmsg(m_db);
}

bool IsCorruption(int code)
{
    // Extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is
    // 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace tovrelin
