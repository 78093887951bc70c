// HistoryCheckpoint: the history's journal written back into its file on a thread of its own.
#include "storage/HistoryCheckpoint.h"

#include <sqlite3.h>

#include <pthread.h>

#include <system_error>
#include <utility>

namespace tovrelin {

namespace {

// Passes over the frames committed during the previous pass, before the thread waits again.
constexpr int PassesPerCheckpoint = 4;

} // namespace

HistoryCheckpoint::HistoryCheckpoint(std::string path) : m_path(std::move(path)) {}

HistoryCheckpoint::~HistoryCheckpoint()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryCheckpoint::Watch(sqlite3* db)
{
    // The thread begins with the file, not at the first checkpoint, so that the program runs on
    // the same threads before a flood and during it.
    {
        std::lock_guard lock(m_mutex);
        StartLocked();
    }
    // Replaces SQLite's automatic checkpoint, which is a hook of the same kind.
    sqlite3_wal_hook(db, &HistoryCheckpoint::OnCommit, this);
}

bool HistoryCheckpoint::StartLocked() noexcept
{
    if (m_failed)
        return false;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

int HistoryCheckpoint::OnCommit(void* self, sqlite3* db, const char* schema, int frames)
{
    auto& checkpoint = *static_cast<HistoryCheckpoint*>(self);
    // Once a checkpoint was asked for, the next one only when as many frames again have come
    // (the journal goes on growing until the writer begins it again, after a checkpoint that
    // wrote it back whole).
    if (frames < checkpoint.m_askedAtFrames)
        checkpoint.m_askedAtFrames = 0;
    // A writer that never pauses leaves the thread's checkpoint always a few frames behind, and
    // the journal only begins again from its start once one has written it back whole: past
    // this bound the committing thread finishes the write-back itself, as SQLite would (most
    // pages are back in the file already), so that the journal stays bounded.
    if (frames >= BoundFrames) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (frames < checkpoint.m_askedAtFrames + DueFrames)
        return SQLITE_OK;
    checkpoint.m_askedAtFrames = frames;
    if (!checkpoint.Ask())
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

bool HistoryCheckpoint::Ask() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        if (!StartLocked())
            return false;
        m_asked = true;
    }
    m_wake.notify_one();
    return true;
}

uint64_t HistoryCheckpoint::Made() const
{
    std::lock_guard lock(m_mutex);
    return m_made;
}

void HistoryCheckpoint::Run()
{
    ::pthread_setname_np(::pthread_self(), "tovrelin-ckpt");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_asked || m_ending; });
        if (m_ending)
            return;
        m_asked = false;
        lock.unlock();
        for (int pass = 0; pass < PassesPerCheckpoint && !CheckpointOnce(); ++pass) {
        }
        lock.lock();
        ++m_made;
    }
}

bool HistoryCheckpoint::CheckpointOnce()
{
    // A connection of its own for each checkpoint: the file may have been moved aside and
    // begun anew since the last one.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return true; // nothing to write back now; the next commit that needs it asks again
    }
    // A new connection knows the file is in WAL mode, and opens the journal, only once it has
    // read the file: before that a checkpoint does nothing.
    sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    int frames = 0;
    int written = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &written);
    sqlite3_close(db);
    return rc != SQLITE_OK || frames < 0 || written >= frames;
}

} // namespace tovrelin
