// HistoryCheckpoint: the history's journal written back into its file on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tovrelin {

// Writes the write-ahead journal of a database back into the database file (an SQLite
// checkpoint, with its syncs) on a thread of its own, over a connection of its own made for
// each checkpoint, so that the connection that commits never waits for it. A passive
// checkpoint: it takes no lock a writer waits for, and a commit may run beside it. The frames
// a commit added meanwhile are written back by another pass right after; a journal that still
// reaches BoundFrames (a writer that never pauses) is written back by the commit itself, so that
// it begins again from its start and stays bounded.
class HistoryCheckpoint
{
public:
    // The journal is written back once it holds this many pages (SQLite's own default).
    static constexpr int DueFrames = 1000;
    // Past this many, the commit writes the journal back itself (see OnCommit).
    static constexpr int BoundFrames = 4 * DueFrames;

    explicit HistoryCheckpoint(std::string path);
    // Waits for a checkpoint that is running, and ends the thread.
    ~HistoryCheckpoint();
    HistoryCheckpoint(const HistoryCheckpoint&) = delete;
    HistoryCheckpoint& operator=(const HistoryCheckpoint&) = delete;

    // Starts the thread, and installs itself on the committing connection in place of SQLite's
    // automatic checkpoint: a commit that leaves DueFrames or more in the journal asks for a
    // checkpoint. When no thread can be made, that commit writes the journal back itself, as
    // SQLite would.
    void Watch(sqlite3* db);

    // For tests: the checkpoints made so far.
    uint64_t Made() const;

private:
    static int OnCommit(void* self, sqlite3* db, const char* schema, int frames);
    // Asks the thread for a checkpoint; false when it cannot run.
    bool Ask() noexcept;
    // Starts the thread unless it runs; false when none can be made. Under m_mutex.
    bool StartLocked() noexcept;
    void Run();
    // One checkpoint; true when the journal was written back whole.
    bool CheckpointOnce();

    const std::string m_path;
    int m_askedAtFrames = 0; // the committing thread's own
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_ending = false;
    bool m_failed = false; // no thread could be made
    uint64_t m_made = 0;
    std::thread m_thread; // started when the first connection is watched
};

} // namespace tovrelin
