// Sqlite: a thin owner of an SQLite connection and its prepared statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tovrelin {

// A prepared statement; finalized when it goes. Every call returns SQLite's result code.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // The result code of the preparation: SQLITE_OK when the statement can run.
    int Prepared() const { return m_prepared; }

    // Parameters count from 1. A text or blob is bound without a copy: it must outlive the
    // step.
    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& BindText(int index, std::string_view text);
    SqliteStatement& BindBlob(int index, std::string_view bytes);
    SqliteStatement& BindNull(int index);

    // SQLITE_ROW while rows come, SQLITE_DONE at the end, else the error.
    int Step();
    // Ready to run again; the bindings are cleared.
    void Reset();

    int64_t Int(int column) const;
    // The column's bytes, valid until the next step or reset.
    std::string_view Bytes(int column) const;
    bool IsNull(int column) const;

    // The rows stepped over in full scans of a table since the statement was made: a statement
    // meant to search by a key that scans instead shows here.
    int FullScanSteps() const;

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_prepared = 0;
    int m_bindError = 0;
};

// An open connection, closed when it goes.
class SqliteDb
{
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens the file (flags as sqlite3_open_v2); a failure leaves it closed.
    int Open(const std::string& path, int flags);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }

    // Runs statements that return nothing the caller needs.
    int Exec(const char* sql);
    // The first column of the first row as an integer; fallback when there is none or on error.
    int64_t Scalar(std::string_view sql, int64_t fallback);
    SqliteStatement Prepare(std::string_view sql) const { return SqliteStatement(m_db, sql); }
    // The connection's last error, in words.
    std::string ErrorText() const;

private:
    sqlite3* m_db = nullptr;
};

// True for the result codes that say the file is not a database, or a damaged one.
bool IsCorruption(int code);

} // namespace tovrelin
