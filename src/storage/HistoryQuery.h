// HistoryQuery: the history as the shell reads it: filtered lines, erasing, the size limit.
#pragma once

#include "storage/History.h"
#include "storage/Sqlite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovrelin {

// Which kept lines a query reads. Start lines are never among them.
struct HistoryFilter
{
    std::optional<int64_t> sinceUs; // taken at or after
    std::optional<int64_t> untilUs; // taken at or before
    bool badOnly = false;
    // Lines whose text contains it, letter case ignored as the bad words match (SearchForm on
    // both sides); empty: every line.
    std::string grep;
    // Only the last this many of the lines that match.
    std::optional<uint64_t> last;
    // Only lines kept after the line of this id.
    int64_t afterId = 0;
};

// A connection of its own to a history file, made by another process or by this one; readers
// never block the program that writes (WAL).
class HistoryQuery
{
public:
    explicit HistoryQuery(std::string path);

    enum class Opened
    {
        Yes,
        Missing, // there is no history file (yet)
        Failed,
    };
    // Opens the file; with create, a missing one (and its folder) is made. why tells a failure.
    Opened Open(bool create, std::string& why);

    // Calls row for each matching line, oldest first, until it returns false. False on a read
    // error (why). Memory stays flat for any number of lines, except for `last`.
    bool Each(const HistoryFilter& filter, const std::function<bool(const HistoryRow&)>& row,
              std::string& why);

    // Erases every row (all settings folders', start lines too) taken up to untilUs, or all,
    // oldest first, in small transactions so that the program's commits never wait long; the
    // space is given back and nothing of their text stays in the file. The number erased, or
    // nothing on failure.
    std::optional<uint64_t> Forget(std::optional<int64_t> untilUs, std::string& why);

    // The id of the newest row, 0 when there is none: what a follower waits to see passed.
    int64_t LastId();

    // The size limit of the history on disk, as the program reads it.
    uint64_t Limit();
    bool SetLimit(uint64_t bytes, std::string& why);

private:
    bool RemakeSearchBlock(int64_t first, int64_t last);

    std::string m_path;
    SqliteDb m_db;
};

} // namespace tovrelin
