// Program: the object that owns the run: the settings record, the listener, the sound player and
// the three windows; and the program's entry.
#pragma once

#include "core/Settings.h"
#include "intake/Intake.h"
#include "net/TcpServer.h"
#include "sound/Sound.h"
#include "storage/History.h"
#include "ui/Homes.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <memory>

namespace tovrelin {

class Application;

class Program final : public QObject, private IntakeTargets
{
    Q_OBJECT

public:
    // The record at its defaults and the listener, not yet listening; no window yet.
    explicit Program(Application& app);
    // Start-up: the title, the settings folder made when missing, then the ticker (which becomes
    // the main form), the log window and the settings dialog, each built and then created by its
    // creation handler; a failing creation handler is reported and the next window follows. An
    // end of the session taken in while a box of the start-up is up ends the start-up there.
    void Start();
    // The windows go in the reverse order: the dialog, the log, the ticker.
    ~Program() override;

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Settings& Record() { return m_record; }
    TcpServer& Listener() { return m_listener; }
    SoundPlayer& Sound() { return m_sound; }
    TickerWindow& Ticker() { return *m_ticker; }
    LogWindow& Log() { return *m_log; }
    SettingsDialog& Dialog() { return *m_dialog; }
    const LiveHomes& Homes() const { return m_homes; }
    // The history of lines, from the start on; null before.
    History* LineHistory() { return m_history.get(); }

    // The end of the session: the ticker writes the settings and ends the program; before the
    // ticker exists, the event loop just ends.
    void EndSession();

    // Shows the log window, as it is shown at start-up, and puts it on top of the topmost windows;
    // nothing before the log exists.
    void BringLogToFront();

    // Runs the intakes of a batch of the waiting hand-overs, oldest first (see HandOverBatch);
    // the others follow, in hand-over order, on later turns of the event loop.
    void TakeInHandOvers();
    // The intake of one received line. A line that cannot be held (std::bad_alloc) leaves both
    // lists as they were; any other failure leaves what the intake's earlier steps did, as a
    // failing handler does. Either way the error goes on, and the drain resets the connection.
    void TakeInMessage(SharedText raw);
    void TakeInMessage(SharedText raw, SoundLookup& sounds);

    // Commits the lines taken in since the last commit, in one transaction, and tells the log
    // whether they are kept.
    CommitOutcome CommitLines() noexcept;

    // A batch of intakes in one turn of the event loop: at most this many lines, and none
    // started once this long has passed, so input, timers and a close wait little.
    static constexpr std::size_t HandOverBatch = 64;
    static constexpr std::chrono::milliseconds HandOverBatchTime{4};

private:
    void ConnectLog();
    void ConnectDialog();

    void PlaySound(const std::string& path) override;
    void InsertLogLine(const SharedText& text) override;
    void AppendTickerLine(const SharedText& text) override;
    void FitTickerHeight() override;
    void ShowTicker() override;
    void EnableExpiryTimer() override;
    void KeepLine(const SharedText& text, Status status) noexcept override;
    // Tells the user once per spell of failures that lines are not being kept, and why.
    void ReportHistory(const CommitOutcome& outcome);

    // Destroyed in the reverse order: the windows, then the listener (its waiting lines reset),
    // then the sound player.
    Application& m_app;
    Settings m_record = DefaultSettings;
    SoundPlayer m_sound;
    TcpServer m_listener;
    // The sound files' paths, worked out once: the settings folder does not move during a run.
    const SoundFiles m_sounds;
    ProgramHomes m_homes;
    std::unique_ptr<History> m_history;
    LineOrigin m_origin; // of the line being taken in
    std::unique_ptr<TickerWindow> m_ticker;
    std::unique_ptr<LogWindow> m_log;
    std::unique_ptr<SettingsDialog> m_dialog;
};

// The program entry: start-up, the event loop, the end. No arguments are read.
int RunProgram(int argc, char** argv);

} // namespace tovrelin
