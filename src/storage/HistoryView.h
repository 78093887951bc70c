// HistoryView: the log's rows, the history since the last Clear, newest first, read a page at a
// time.
#pragma once

#include "rows/RowSource.h"
#include "storage/History.h"
#include "storage/HistorySearch.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrelin {

// What a search of a view needs of it, taken as the view stands, so that the search can run on
// another thread while the view goes on: the history's rows it shows, and its rows held in
// memory (which are not in the history) with their places among them.
struct ViewRows
{
    // The history's rows shown, by number.
    int64_t first = 1;
    int64_t last = 0;
    // Each held row's anchor, sorted: a history row lies below every held row anchored at or
    // after its number.
    std::vector<int64_t> anchors;
    // The held rows a search may find (all but an unkept start line), with their positions,
    // newest first.
    std::vector<std::pair<std::size_t, SharedText>> held;
};

// Finds needle's rows among the history's rows numbered from..to, newest first, giving each
// row's number to found: History::Find, or a search connection of its own (HistorySearch).
using HistoryRowsFinder = std::function<SearchEnd(int64_t from, int64_t to,
                                                  const std::function<void(int64_t seq)>& found)>;

// The positions, newest first, of the rows of a view whose searched form (SearchForm) holds
// needle, itself a SearchForm: the history's found by findStored, the held ones scanned here. A
// start line is never found. None when keepGoing (asked between blocks of the history and
// between held rows) said to stop.
std::optional<std::vector<std::size_t>> FindInView(const ViewRows& rows, std::string_view needle,
                                                   const HistoryRowsFinder& findStored,
                                                   const std::function<bool()>& keepGoing);

// A search of a view asked for: its number (later ones are higher), the text's searched form
// and the view's rows as they were when it was asked.
struct FindRequest
{
    uint64_t ticket = 0;
    std::string needle;
    ViewRows rows;
};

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

    // The positions of the rows whose searched form (SearchForm) holds needle, itself a
    // SearchForm, newest first: the history's rows since the last Clear, found by its search
    // blocks, and the rows held here. A start line is never found.
    std::vector<std::size_t> Find(std::string_view needle);
    // The rows as a search needs them now (FindInView).
    ViewRows SearchedRows() const;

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

// The rows of a view whose text holds a text, newest first, by their positions in the view: the
// log while its find bar holds a text. It follows the lines that come at the view's top and the
// newest line taken back; after any other change of the view, the owner finds again.
// A search may run elsewhere (HistoryFinder): Ask gives the request, and Take its result, which
// replaces the rows shown only if no newer request came meanwhile. Until then the rows of the
// last result stay shown, and the lines that come at the top are kept to be matched then: the
// result is shown as if found over the view as it is when taken.
class FoundRows final : public RowSource
{
public:
    // The view outlives the rows found.
    explicit FoundRows(HistoryView& view) : m_view(view) {}

    // Finds the text as typed (any letter case) anew over the whole view, at once; an empty
    // text finds nothing.
    void Find(std::string_view text);

    // A search for the text as typed over the view as it is now. An empty text asks nothing:
    // nothing is found, at once, and no result of an earlier request is taken any more.
    FindRequest Ask(std::string_view text);
    // A search for the last text again: the view changed in a way the rows found cannot follow.
    // Until its result comes, the rows found that lie past the view's end are let go.
    FindRequest AskAgain();
    // The result of a request: the positions found, newest first, in the view as it was asked.
    enum class Taken : uint8_t
    {
        Stale, // a newer request came since, or none is waiting: nothing changed
        Again, // the view changed under it in a way it cannot follow: ask again
        Shown, // the rows found are these now
    };
    Taken Take(uint64_t ticket, std::vector<std::size_t> positions);
    // A request waits for its result.
    bool Waiting() const { return m_waiting; }
    // Some text is asked for or shown.
    bool Active() const { return !m_asked.empty(); }

    // A line came at the top of the view: true when it is among the rows shown (then it is
    // row 0).
    bool InsertedTop(const SharedText& text);
    // The view's newest row went: true when it was among the rows shown (row 0 went).
    bool DroppedNewest();

    std::size_t Count() const override { return m_top.size() + m_result.size() - m_resultFrom; }
    RowRef Row(std::size_t index) override;
    void SetTag(std::size_t index, uint32_t tag) override;

private:
    std::size_t Position(std::size_t index) const;
    bool Matches(std::string_view needle, const SharedText& text) const;
    void ClearRows();

    HistoryView& m_view;
    std::string m_needle; // the searched form of the text of the rows shown
    // The rows shown: the rows found among the lines that came at the view's top since the last
    // result (m_top), above that result's rows from m_resultFrom on (the rows before it went
    // from the top), by their positions in the view less m_shift, the lines come since.
    std::deque<int64_t> m_top;
    std::vector<std::size_t> m_result;
    std::size_t m_resultFrom = 0;
    int64_t m_shift = 0;
    // The newest request: its number, its text's searched form, whether its result is awaited,
    // the lines that came at the top since it was asked, and whether the view changed since in
    // a way those cannot say.
    uint64_t m_ticket = 0;
    std::string m_asked;
    bool m_waiting = false;
    std::vector<SharedText> m_since;
    bool m_changed = false;
};

} // namespace tovrelin
