// HistoryFinder: the log's searches of the history, run on a thread of their own over a
// connection of their own, the newest abandoning the older.
#include "storage/HistoryFinder.h"

#include "storage/HistorySearch.h"

#include <sqlite3.h>

#include <new>
#include <utility>

namespace tovrelin {

HistoryFinder::HistoryFinder(std::string path, std::string settingsFolder, Delivery delivery,
                             bool warm)
    : m_path(std::move(path)), m_settingsFolder(std::move(settingsFolder)),
      m_delivery(std::move(delivery)), m_warm(warm), m_thread([this] { Run(); })
{}

HistoryFinder::~HistoryFinder()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_next.reset();
        m_wanted = 0;
        m_requested = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryFinder::Search(FindRequest request)
{
    {
        const std::lock_guard lock(m_mutex);
        m_wanted = request.ticket;
        m_next = std::move(request);
        m_requested = true;
    }
    m_wake.notify_one();
}

void HistoryFinder::Cancel()
{
    const std::lock_guard lock(m_mutex);
    m_wanted = 0;
    m_next.reset();
}

void HistoryFinder::SetBlockHook(std::function<void()> hook)
{
    const std::lock_guard lock(m_mutex);
    m_blockHook = std::move(hook);
}

void HistoryFinder::Run()
{
    SqliteDb db;
    BlockStarts starts;
    std::string why;
    if (m_warm && OpenSearchDb(db, m_path, why) == SQLITE_OK) {
        try {
            m_warmed = ReadSearchBlocks(
                db, [this] { return !m_requested.load(); }, starts);
        } catch (const std::bad_alloc&) {
            starts.clear(); // the searches look the starts up as they go
        }
    }
    for (;;) {
        FindRequest request;
        std::function<void()> hook;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_next.has_value(); });
            if (m_stopping)
                return;
            request = std::move(*m_next);
            m_next.reset();
            hook = m_blockHook;
        }
        ++m_begun;
        const uint64_t ticket = request.ticket;
        const auto keepGoing = [&] {
            if (hook)
                hook();
            return Wanted(ticket);
        };
        // Opened at the first search, and again after a failure (the file may be back).
        if (!db.IsOpen()) {
            starts.clear();
            OpenSearchDb(db, m_path, why);
        }
        const HistoryRowsFinder stored = [&](int64_t from, int64_t to,
                                             const std::function<void(int64_t)>& found) {
            if (!db.IsOpen())
                return SearchEnd::Failed;
            const SearchEnd end = SearchHistory(db, m_settingsFolder, request.needle, from, to,
                                                keepGoing, found, &starts);
            if (end == SearchEnd::Failed)
                db.Close();
            return end;
        };
        std::optional<std::vector<std::size_t>> found;
        try {
            found = FindInView(request.rows, request.needle, stored, keepGoing);
        } catch (const std::bad_alloc&) {
            // No memory for the rows found: nothing is delivered, and the list keeps what it
            // shows until a search that fits.
        }
        if (found && Wanted(ticket))
            m_delivery(ticket, std::move(*found));
        ++m_ended;
    }
}

} // namespace tovrelin
