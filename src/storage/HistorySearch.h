// HistorySearch: finding a text in the history's search blocks over a given connection, and the
// read-only, memory-mapped connection that searches open.
#pragma once

#include "storage/Sqlite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovrelin {

// How a search ended.
enum class SearchEnd : uint8_t
{
    Done,    // every block was searched
    Stopped, // the caller asked it to stop
    Failed,  // the history could not be read
};

// Where a search block's rows begin: the id of their settings folder, and the number its first
// row has or had.
struct BlockStart
{
    int64_t folder = 0;
    int64_t seqOfFirst = 0;
};

// What a connection has learnt of its file's blocks, by each block's first id. It stays true
// while the connection is open: a block's rows keep their ids and numbers, ids are never given
// twice, and the rows of the block still being filled keep its first id.
using BlockStarts = std::unordered_map<int64_t, BlockStart>;

// The rows of a settings folder numbered from..to whose searched form (SearchForm) holds
// needle, itself a SearchForm, newest first, each given to found by its number; a start line is
// never found. Reads the search blocks, not the rows. keepGoing, when given, is asked before
// each block: false stops the search there. starts, when given, holds what earlier searches
// over db learnt of the blocks, and gains what this one learns; without it each block with a
// row found costs a look-up of its first row.
SearchEnd SearchHistory(const SqliteDb& db, std::string_view settingsFolder,
                        std::string_view needle, int64_t from, int64_t to,
                        const std::function<bool()>& keepGoing,
                        const std::function<void(int64_t seq)>& found,
                        BlockStarts* starts = nullptr);

// The most of the file a search connection maps into memory. A search reads every block: a
// mapped page is read where it lies, while one read through SQLite's cache costs a read() and a
// copy. Where the map cannot be made (an address-space limit) SQLite reads the pages instead.
inline constexpr int64_t SearchMapBytes = int64_t{1} << 32;

// Reads every search block once, newest first, asking keepGoing before each: on a mapped
// connection, the pages of the blocks are then in place in its map when a search needs them,
// where a search over a map just made waits for each page to be mapped. Learns where each
// block's rows begin into starts, so that no search need look it up. False when stopped or the
// history cannot be read.
bool ReadSearchBlocks(const SqliteDb& db, const std::function<bool()>& keepGoing,
                      BlockStarts& starts);

// Opens an existing history file for searching only, by one thread at a time: read-only, so it
// never writes or makes the file, and mapped (SearchMapBytes). Returns SQLite's result code; why
// says what failed.
int OpenSearchDb(SqliteDb& db, const std::string& path, std::string& why);

} // namespace tovrelin
