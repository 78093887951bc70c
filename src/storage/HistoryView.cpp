// HistoryView: the log's rows, the history since the last Clear, newest first, read a page at a
// time.
#include "storage/HistoryView.h"

#include "core/Utf8.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tovrelin {

HistoryView::HistoryView(History& history) : m_history(history) {}

HistoryView::~HistoryView() = default;

int64_t HistoryView::Floor() const
{
    return std::max(m_span.first - 1, m_cleared);
}

std::size_t HistoryView::Count() const
{
    return static_cast<std::size_t>(std::max<int64_t>(0, m_span.last - Floor())) + m_local.size();
}

// A local row sits above the database row it was anchored to: below the database rows
// numbered after its anchor and the local rows that came after it.
std::size_t HistoryView::PositionOfLocal(std::size_t j) const
{
    const int64_t above = std::max<int64_t>(0, m_span.last - std::max(m_local[j].anchor, Floor()));
    return static_cast<std::size_t>(above) + (m_local.size() - 1 - j);
}

HistoryView::Where HistoryView::Locate(std::size_t index) const
{
    // Positions of local rows fall as j rises (older rows lie lower): the first j at or
    // below index.
    std::size_t lo = 0;
    std::size_t hi = m_local.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (PositionOfLocal(mid) > index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_local.size() && PositionOfLocal(lo) == index)
        return {true, lo, 0};
    const std::size_t localAbove = m_local.size() - lo;
    return {false, 0, m_span.last - static_cast<int64_t>(index - localAbove)};
}

RowRef HistoryView::Row(std::size_t index)
{
    const Where where = Locate(index);
    if (where.local) {
        const LocalRow& row = m_local[where.localIndex];
        return {row.text, row.utf8, row.tag};
    }
    const CachedRow& row = CachedAt(where.seq);
    return {row.text, row.utf8, row.tag};
}

void HistoryView::SetTag(std::size_t index, uint32_t tag)
{
    const Where where = Locate(index);
    if (where.local)
        m_local[where.localIndex].tag = tag;
    else
        CachedAt(where.seq).tag = tag;
}

HistoryView::CachedRow& HistoryView::CachedAt(int64_t seq)
{
    Page& page = LoadPage(seq / PageRows);
    return page.rows[static_cast<std::size_t>(seq % PageRows)];
}

HistoryView::Page& HistoryView::LoadPage(int64_t number)
{
    const auto found = std::find_if(m_cache.begin(), m_cache.end(),
                                    [number](const Page& page) { return page.number == number; });
    if (found != m_cache.end()) {
        m_cache.splice(m_cache.begin(), m_cache, found);
        return m_cache.front();
    }
    Page page;
    page.number = number;
    page.rows.resize(static_cast<std::size_t>(PageRows));
    const int64_t base = number * PageRows;
    // A page that cannot be read shows empty rows, until it is read again.
    m_history.ReadRows(std::max(base, Floor() + 1), std::min(base + PageRows - 1, m_span.last),
                       [&](int64_t seq, RowKind, std::string_view text) {
                           CachedRow& row = page.rows[static_cast<std::size_t>(seq - base)];
                           row.text = SharedText(text);
                           row.utf8 = IsValidUtf8(text);
                           page.bytes += text.size();
                       });
    m_cacheBytes += page.bytes;
    m_cache.push_front(std::move(page));
    // The page just read stays, however large.
    while (m_cache.size() > 1 && (m_cache.size() > CachePages || m_cacheBytes > CacheBytes)) {
        m_cacheBytes -= m_cache.back().bytes;
        m_cache.pop_back();
    }
    return m_cache.front();
}

void HistoryView::DropCache()
{
    m_cache.clear();
    m_cacheBytes = 0;
}

std::size_t HistoryView::CachedRows() const
{
    return m_cache.size() * static_cast<std::size_t>(PageRows);
}

void HistoryView::Load()
{
    DropCache();
    m_local.clear();
    m_localBytes = 0;
    m_pending = 0;
    m_startUnkept = false;
    m_span = m_history.Span().value_or(HistorySpan{});
    m_dataVersion = m_history.DataVersion();
}

void HistoryView::AddUnkeptStartLine(SharedText text)
{
    InsertTop(std::move(text));
    --m_pending;
    m_startUnkept = m_local.size() == 1;
}

void HistoryView::DropLocalFront()
{
    m_localBytes -= m_local.front().text.size();
    if (m_pending == m_local.size())
        --m_pending;
    m_local.pop_front();
    m_startUnkept = false;
}

ViewChange HistoryView::InsertTop(SharedText text)
{
    const bool utf8 = IsValidUtf8(text.View());
    const std::size_t size = text.size();
    m_local.push_back(LocalRow{std::move(text), m_span.last, 0, utf8});
    m_localBytes += size;
    ++m_pending;
    // The line just taken in stays, however large.
    ViewChange change;
    for (int dropped = 0;
         m_local.size() > 1 && (m_local.size() > LocalRows || m_localBytes > LocalBytes);
         ++dropped) {
        change = dropped == 0 ? ViewChange{ViewChange::Removed, PositionOfLocal(0)}
                              : ViewChange{ViewChange::Reset, 0};
        DropLocalFront();
    }
    return change;
}

void HistoryView::DropNewest()
{
    if (m_pending == 0)
        return;
    m_localBytes -= m_local.back().text.size();
    m_local.pop_back();
    --m_pending;
}

void HistoryView::CacheCommitted(int64_t firstSeq)
{
    // The pending lines, oldest first, are the rows numbered from firstSeq on: a cached page
    // takes them as they are (no read, their tags kept); a page that begins among them is
    // made of them alone.
    const std::size_t firstPending = m_local.size() - m_pending;
    for (std::size_t k = 0; k < m_pending; ++k) {
        const int64_t seq = firstSeq + static_cast<int64_t>(k);
        const int64_t number = seq / PageRows;
        auto page = std::find_if(m_cache.begin(), m_cache.end(),
                                 [number](const Page& p) { return p.number == number; });
        if (page == m_cache.end()) {
            if (number * PageRows < firstSeq)
                continue;
            Page made;
            made.number = number;
            made.rows.resize(static_cast<std::size_t>(PageRows));
            m_cache.push_back(std::move(made));
            page = std::prev(m_cache.end());
        }
        const LocalRow& local = m_local[firstPending + k];
        page->rows[static_cast<std::size_t>(seq % PageRows)] = {local.text, local.tag, local.utf8};
        page->bytes += local.text.size();
        m_cacheBytes += local.text.size();
    }
    while (m_cache.size() > 1 && (m_cache.size() > CachePages || m_cacheBytes > CacheBytes)) {
        m_cacheBytes -= m_cache.back().bytes;
        m_cache.pop_back();
    }
}

void HistoryView::DropPagesFrom(int64_t seq)
{
    for (auto page = m_cache.begin(); page != m_cache.end();) {
        if ((page->number + 1) * PageRows > seq) {
            m_cacheBytes -= page->bytes;
            page = m_cache.erase(page);
        } else {
            ++page;
        }
    }
}

ViewChange HistoryView::Committed(bool kept) noexcept
{
    try {
        const HistorySpan before = m_span;
        const std::size_t countBefore = Count();
        // The commit read its own span: a commit that wrote nothing, or failed, is followed
        // by a read of the file.
        std::optional<HistorySpan> span = m_history.SpanAfterCommit();
        if (!span)
            span = m_history.Span();
        m_span = span.value_or(m_span);
        const int64_t grown = m_span.last - before.last;
        int64_t expected = 0;
        if (kept || grown > 0) {
            // The pending lines are the history's newest rows now, at the same places.
            expected = static_cast<int64_t>(m_pending);
            if (grown == expected)
                CacheCommitted(before.last + 1);
            else
                DropPagesFrom(before.last + 1);
            for (; m_pending > 0; --m_pending) {
                m_localBytes -= m_local.back().text.size();
                m_local.pop_back();
            }
            if (m_startUnkept && grown == expected + 1) {
                // The run's start line was written with them, below them: it stands for the
                // copy held here, and the lines that could not be kept before it go above it.
                DropLocalFront();
                for (LocalRow& row : m_local)
                    row.anchor = before.last + 1;
                return {ViewChange::Reset, 0};
            }
        } else {
            m_pending = 0; // not kept: held here, where they were taken in
        }
        return Follow(before, countBefore, expected);
    } catch (...) {
        DropCache();
        return {ViewChange::Reset, 0};
    }
}

ViewChange HistoryView::Refresh() noexcept
{
    try {
        const int64_t version = m_history.DataVersion();
        if (version == m_dataVersion)
            return {};
        m_dataVersion = version;
        const HistorySpan before = m_span;
        const std::size_t countBefore = Count();
        const std::optional<HistorySpan> span = m_history.Span();
        if (!span)
            return {};
        m_span = *span;
        return Follow(before, countBefore, 0);
    } catch (...) {
        DropCache();
        return {ViewChange::Reset, 0};
    }
}

ViewChange HistoryView::Follow(const HistorySpan& before, std::size_t countBefore, int64_t newRows)
{
    // Rows held here that are older than the oldest row the database still keeps go with
    // the rows removed there.
    while (!m_local.empty() && m_pending < m_local.size() && m_local.front().anchor < Floor())
        DropLocalFront();
    if (m_span.last - before.last != newRows || m_span.last < before.last) {
        // Not this program's commit (a new file after a damaged one, a row written by
        // another): numbers may mean other rows now.
        DropCache();
        return {ViewChange::Reset, 0};
    }
    const std::size_t count = Count();
    if (count == countBefore)
        return {};
    if (count < countBefore && m_span.first >= before.first)
        return {ViewChange::Cut, count};
    DropCache();
    return {ViewChange::Reset, 0};
}

ViewRows HistoryView::SearchedRows() const
{
    ViewRows rows;
    rows.first = Floor() + 1;
    rows.last = m_span.last;
    rows.anchors.reserve(m_local.size());
    for (const LocalRow& row : m_local)
        rows.anchors.push_back(std::max(row.anchor, Floor()));
    std::sort(rows.anchors.begin(), rows.anchors.end());
    rows.held.reserve(m_local.size());
    for (std::size_t j = m_local.size(); j-- > 0;) {
        if (j == 0 && m_startUnkept)
            break;
        rows.held.emplace_back(PositionOfLocal(j), m_local[j].text);
    }
    return rows;
}

std::optional<std::vector<std::size_t>> FindInView(const ViewRows& rows, std::string_view needle,
                                                   const HistoryRowsFinder& findStored,
                                                   const std::function<bool()>& keepGoing)
{
    std::vector<std::size_t> found;
    if (needle.empty())
        return found;
    // A history row lies below the rows of the history numbered after it and below the held
    // rows anchored at or after it.
    std::vector<std::size_t> stored;
    // Room for every row, up to a limit, taken at once: memory not written to costs nothing,
    // where growing a result of a million rows step by step writes it over and over.
    constexpr int64_t ReservedRows = int64_t{1} << 21;
    if (rows.last >= rows.first) {
        try {
            stored.reserve(
                static_cast<std::size_t>(std::min(rows.last - rows.first + 1, ReservedRows)));
        } catch (const std::bad_alloc&) {
            // Then the list grows as rows are found, as far as memory allows.
        }
    }
    const SearchEnd end = findStored(rows.first, rows.last, [&](int64_t seq) {
        const auto heldAbove = static_cast<std::size_t>(
            rows.anchors.end() - std::lower_bound(rows.anchors.begin(), rows.anchors.end(), seq));
        stored.push_back(static_cast<std::size_t>(rows.last - seq) + heldAbove);
    });
    if (end == SearchEnd::Stopped)
        return std::nullopt;
    // A history that cannot be read finds nothing there; the rows held here are still found.
    std::vector<std::size_t> held;
    constexpr std::size_t HeldBetweenAsks = 1024;
    for (std::size_t i = 0; i < rows.held.size(); ++i) {
        if (i % HeldBetweenAsks == HeldBetweenAsks - 1 && keepGoing && !keepGoing())
            return std::nullopt;
        if (SearchForm(rows.held[i].second.View()).find(needle) != std::string::npos)
            held.push_back(rows.held[i].first);
    }
    if (held.empty())
        return stored;
    found.resize(stored.size() + held.size());
    std::merge(stored.begin(), stored.end(), held.begin(), held.end(), found.begin());
    return found;
}

std::vector<std::size_t> HistoryView::Find(std::string_view needle)
{
    const HistoryRowsFinder stored = [&](int64_t from, int64_t to,
                                         const std::function<void(int64_t)>& found) {
        return m_history.Find(needle, from, to, found) ? SearchEnd::Done : SearchEnd::Failed;
    };
    return *FindInView(SearchedRows(), needle, stored, {});
}

bool FoundRows::Matches(std::string_view needle, const SharedText& text) const
{
    return !needle.empty() && SearchForm(text.View()).find(needle) != std::string::npos;
}

void FoundRows::Find(std::string_view text)
{
    const FindRequest request = Ask(text);
    if (m_waiting)
        Take(request.ticket, m_view.Find(request.needle));
}

FindRequest FoundRows::Ask(std::string_view text)
{
    m_asked = text.empty() ? std::string() : SearchForm(text);
    if (m_asked.empty()) {
        // Nothing to find: nothing is shown, and no result is awaited.
        ++m_ticket;
        m_waiting = false;
        m_since.clear();
        m_needle.clear();
        ClearRows();
        return {m_ticket, {}, {}};
    }
    return AskAgain();
}

FindRequest FoundRows::AskAgain()
{
    // The rows found that the view no longer has go now; the others stay until the result.
    while (Count() > 0 && Position(Count() - 1) >= m_view.Count()) {
        if (m_result.size() > m_resultFrom)
            m_result.pop_back();
        else
            m_top.pop_back();
    }
    m_waiting = true;
    m_changed = false;
    m_since.clear();
    return {++m_ticket, m_asked, m_view.SearchedRows()};
}

FoundRows::Taken FoundRows::Take(uint64_t ticket, std::vector<std::size_t> positions)
{
    if (!m_waiting || ticket != m_ticket)
        return Taken::Stale;
    if (m_changed)
        return Taken::Again;
    m_waiting = false;
    m_needle = m_asked;
    ClearRows();
    m_result = std::move(positions); // kept as it came: a million rows found cost no copy
    // The lines that came since it was asked lie above the rows it searched.
    std::vector<SharedText> since = std::move(m_since);
    m_since.clear();
    for (const SharedText& text : since) {
        ++m_shift;
        if (Matches(m_needle, text))
            m_top.push_front(-m_shift);
    }
    return Taken::Shown;
}

bool FoundRows::InsertedTop(const SharedText& text)
{
    if (m_waiting)
        m_since.push_back(text);
    ++m_shift;
    if (!Matches(m_needle, text))
        return false;
    m_top.push_front(-m_shift);
    return true;
}

bool FoundRows::DroppedNewest()
{
    if (m_waiting) {
        // A line that came since the request goes with it; a row the request saw changes what
        // its positions mean.
        if (!m_since.empty())
            m_since.pop_back();
        else
            m_changed = true;
    }
    const bool found = Count() > 0 && Position(0) == 0;
    if (found && !m_top.empty())
        m_top.pop_front();
    else if (found)
        ++m_resultFrom;
    --m_shift;
    return found;
}

std::size_t FoundRows::Position(std::size_t index) const
{
    if (index < m_top.size())
        return static_cast<std::size_t>(m_top[index] + m_shift);
    return static_cast<std::size_t>(
        static_cast<int64_t>(m_result[m_resultFrom + index - m_top.size()]) + m_shift);
}

void FoundRows::ClearRows()
{
    m_result.clear();
    m_resultFrom = 0;
    m_top.clear();
    m_shift = 0;
}

RowRef FoundRows::Row(std::size_t index)
{
    return m_view.Row(Position(index));
}

void FoundRows::SetTag(std::size_t index, uint32_t tag)
{
    m_view.SetTag(Position(index), tag);
}

void HistoryView::Clear()
{
    // Rows still queued are written first, so that the Clear covers them too.
    m_history.Commit();
    m_history.Clear();
    m_span = m_history.Span().value_or(m_span);
    m_cleared = m_span.last;
    m_local.clear();
    m_localBytes = 0;
    m_pending = 0;
    m_startUnkept = false;
    DropCache();
    m_dataVersion = m_history.DataVersion();
}

} // namespace tovrelin
