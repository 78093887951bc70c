// HistoryFinder: the log's searches of the history, run on a thread of their own over a
// connection of their own, the newest abandoning the older.
#pragma once

#include "storage/HistoryView.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovrelin {

// Runs FindInView for the requests it is given, one at a time, on its own thread, reading the
// history through a read-only connection of its own (OpenSearchDb: mapped, not through the
// writer's small cache), opened at the first search and closed when the finder goes. Only the
// newest request counts: a request still waiting is replaced by a newer one, and a search that
// runs is abandoned at its next block, so typing quickly runs no search per letter. Each search
// that runs to its end is delivered, unless a newer request or Cancel came meanwhile.
// Made with warm, it opens the connection at once and reads the blocks through its map while no
// request waits (ReadSearchBlocks), so that the first search does not pay for mapping them.
class HistoryFinder
{
public:
    // Called on the finder's thread with a request's ticket and the positions found, newest
    // first. A history that cannot be read finds nothing there, and the held rows are still
    // searched.
    using Delivery = std::function<void(uint64_t ticket, std::vector<std::size_t> found)>;

    HistoryFinder(std::string path, std::string settingsFolder, Delivery delivery,
                  bool warm = true);
    // Abandons the search that runs and waits for the thread to end.
    ~HistoryFinder();
    HistoryFinder(const HistoryFinder&) = delete;
    HistoryFinder& operator=(const HistoryFinder&) = delete;

    // Searches for the request: the one that waits is replaced, the one that runs abandoned.
    void Search(FindRequest request);
    // Abandons what runs or waits: nothing is delivered until the next Search.
    void Cancel();

    // For tests: called on the finder's thread before each block of the history is searched;
    // set before the first Search.
    void SetBlockHook(std::function<void()> hook);
    // For tests: the searches begun so far (one a request that did not wait for a newer), and
    // those ended, delivered or not.
    uint64_t SearchesBegun() const { return m_begun.load(); }
    uint64_t SearchesEnded() const { return m_ended.load(); }
    // The blocks were read through once before any search (warm).
    bool Warmed() const { return m_warmed.load(); }

private:
    void Run();
    bool Wanted(uint64_t ticket) const { return m_wanted.load() == ticket; }

    const std::string m_path;
    const std::string m_settingsFolder;
    const Delivery m_delivery;
    const bool m_warm;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<FindRequest> m_next; // the newest request not begun yet
    bool m_stopping = false;
    std::function<void()> m_blockHook;
    // The ticket of the one request whose search may go on and be delivered; 0 for none.
    std::atomic<uint64_t> m_wanted{0};
    std::atomic<uint64_t> m_begun{0};
    std::atomic<uint64_t> m_ended{0};
    std::atomic<bool> m_warmed{false};
    std::atomic<bool> m_requested{false}; // a request came since the finder was made
    std::thread m_thread;                 // last: it starts once the rest is made
};

} // namespace tovrelin
