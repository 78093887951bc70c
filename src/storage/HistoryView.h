// HistoryView: the log's rows, the history since the last Clear, newest first, read a page at a
// time.
#pragma once

#include "rows/RowSource.h"
#include "storage/History.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <vector>

namespace tovrelin {

// What a change of the view did to its rows, for the list that shows them.
struct ViewChange
{
    enum Kind : uint8_t
    {
        None,    // the rows are where they were
        Cut,     // the rows from `from` on are gone (the oldest: a size limit, a --forget)
        Reset,   // any row may have changed
        Removed, // the row at `from` went
    };
    Kind kind = None;
    std::size_t from = 0;
};

// The rows of one settings folder's history since its last Clear, row 0 the newest, each run's
// lines above its start line. The committed rows are read from the history a page at a time
// when asked for, into a small cache of the pages read last; only that cache and the rows
// that are not in the database are held in memory:
// - the lines taken in since the last commit (pending), at the top;
// - the lines whose commit failed, each where it was taken in: after the database's newest row
//   of that moment (its anchor), above it. At most LocalRows of them, LocalBytes of text: past
//   that, the oldest goes from the view.
// The owner says when a commit has run (Committed), and looks now and then for changes made
// by other programs (Refresh: SQLite's data_version, one cheap pragma).
class HistoryView final : public RowSource
{
public:
    static constexpr int64_t PageRows = 128;
    static constexpr std::size_t CachePages = 8;
    static constexpr std::size_t CacheBytes = std::size_t{16} << 20;
    static constexpr std::size_t LocalRows = 100'000;
    static constexpr std::size_t LocalBytes = std::size_t{64} << 20;

    // The history outlives the view. Nothing is read until Load.
    explicit HistoryView(History& history);
    ~HistoryView() override;
    HistoryView(const HistoryView&) = delete;
    HistoryView& operator=(const HistoryView&) = delete;

    std::size_t Count() const override;
    // A row that cannot be read is empty.
    RowRef Row(std::size_t index) override;
    void SetTag(std::size_t index, uint32_t tag) override;

    // Reads the history's extent, at start.
    void Load();
    // The run's start line when the history could not keep it: held in memory as an unkept
    // line; when a later commit writes it after all, the view shows the history's copy.
    void AddUnkeptStartLine(SharedText text);
    // A line taken in, at the top, waiting for the next commit. When that takes the rows held
    // in memory past their bounds, the oldest of them goes (a change after the insert).
    ViewChange InsertTop(SharedText text);
    // Takes back the newest pending line (its intake failed).
    void DropNewest();
    // The history has committed (kept) or dropped the pending lines.
    ViewChange Committed(bool kept) noexcept;
    // Another program changed the file: the view follows what it finds.
    ViewChange Refresh() noexcept;
    // Empties the view, now and at later starts (History::Clear); the rows stay on disk.
    void Clear();

    // What is held in memory: rows in the cache, and rows not in the database.
    std::size_t CachedRows() const;
    std::size_t LocalCount() const { return m_local.size(); }

private:
    struct LocalRow
    {
        SharedText text;
        int64_t anchor; // the database's newest row when it was taken in
        uint32_t tag;
        bool utf8;
    };
    struct CachedRow
    {
        SharedText text;
        uint32_t tag = 0;
        bool utf8 = true;
    };
    struct Page
    {
        int64_t number = 0;          // seq / PageRows
        std::vector<CachedRow> rows; // by seq % PageRows
        std::size_t bytes = 0;
    };

    // The row at a position: a local row's index, or a database row's number.
    struct Where
    {
        bool local;
        std::size_t localIndex;
        int64_t seq;
    };
    Where Locate(std::size_t index) const;
    int64_t Floor() const; // the rows numbered up to this are not shown
    std::size_t PositionOfLocal(std::size_t j) const;
    CachedRow& CachedAt(int64_t seq);
    Page& LoadPage(int64_t number);
    void DropCache();
    void DropPagesFrom(int64_t seq);
    void CacheCommitted(int64_t firstSeq);
    // Drops the local rows older than what the database still keeps; the view's change.
    ViewChange Follow(const HistorySpan& before, std::size_t countBefore, int64_t newRows);
    void DropLocalFront();

    History& m_history;
    HistorySpan m_span;
    int64_t m_cleared = 0; // rows numbered up to this were cleared here (also if not on disk)
    int64_t m_dataVersion = -1;
    std::deque<LocalRow> m_local; // oldest first; the last m_pending are not committed yet
    std::size_t m_pending = 0;
    std::size_t m_localBytes = 0;
    std::list<Page> m_cache; // most recently used first
    std::size_t m_cacheBytes = 0;
    bool m_startUnkept = false; // the oldest local row is the run's start line
};

} // namespace tovrelin
