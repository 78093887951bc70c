// Program: the object that owns the run, and the program's entry.
#include "app/Program.h"

#include "app/SingleInstance.h"
#include "core/Errors.h"
#include "core/FontSizes.h"
#include "core/TextCodec.h"
#include "desktop/DisplayCheck.h"
#include "desktop/EndingSignals.h"
#include "desktop/QtMessages.h"
#include "desktop/SessionEnd.h"
#include "storage/Paths.h"
#include "storage/SaveChecks.h"
#include "ui/RowDrawing.h"
#include "widgets/Application.h"
#include "widgets/Guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace tovrelin {

namespace {

// Runs a window's creation handler through the error handler; a window that is shown at
// start-up is shown when the handler has returned, failed or not.
template <typename F> void CreateWindow(F& window, bool visible)
{
    Guard([&] { window.Create(); });
    if (visible && !Application::Instance()->Terminated())
        window.ShowAndActivate();
}

} // namespace

Program::Program(Application& app)
    : m_app(app), m_sounds{GoodSoundPath(), BadSoundPath()},
      m_homes(m_listener, m_ticker, m_log, m_dialog)
{}

void Program::Start()
{
    m_app.SetTitle("Tovrelin");
    // Until the reader has run, nothing is known of the file: an end of the session before then
    // leaves it alone.
    m_record.Unread.contentUnknown = true;
    EnsureConfigDir();
    // The run's start line is the history's first row of the run; a history that cannot be
    // written says so once the windows are up.
    m_history = std::make_unique<History>(StateFolder(), ConfigDir());
    const CommitOutcome historyStart = m_history->StartRun(StartLine);
    m_ticker = std::make_unique<TickerWindow>(m_record, m_homes, m_listener);
    // The wake comes from the listener's thread: the intakes themselves run on the UI thread.
    m_listener.SetOnWake([this] {
        QMetaObject::invokeMethod(this, &Program::TakeInHandOvers, Qt::QueuedConnection);
    });
    CreateWindow(*m_ticker, true);
    m_app.SetMainForm(m_ticker.get());
    // An end of the session taken in while a creation's box was up ended the run there.
    if (m_app.Terminated())
        return;
    m_log = std::make_unique<LogWindow>(m_record, *m_history);
    ConnectLog();
    CreateWindow(*m_log, true);
    if (m_app.Terminated())
        return;
    m_dialog = std::make_unique<SettingsDialog>(m_record, m_homes, m_listener, *m_ticker->Lines(),
                                                *m_log->Lines());
    ConnectDialog();
    CreateWindow(*m_dialog, false);
    if (!m_app.Terminated())
        ReportHistory(historyStart);
}

Program::~Program()
{
    m_dialog.reset();
    m_log.reset();
    m_ticker.reset();
}

// A window's requests are connected as soon as it is built: an error box of a later window's
// creation runs the event loop, and the window can be used meanwhile.
void Program::ConnectLog()
{
    connect(m_log.get(), &LogWindow::SettingsWanted, this, [this] {
        if (m_dialog != nullptr)
            m_dialog->ShowAndActivate();
    });
    connect(m_log.get(), &LogWindow::ExitWanted, this, [this] { m_ticker->close(); });
}

void Program::ConnectDialog()
{
    connect(m_dialog.get(), &SettingsDialog::FontsChosen, this,
            [this](const FontSpec& tickerFont, const FontSpec& logFont) {
                m_ticker->Lines()->SetFont(tickerFont);
                m_log->Lines()->SetFont(logFont);
            });
    connect(m_dialog.get(), &SettingsDialog::AddressChosen, this,
            [this](const std::string& host, const std::string& port) {
                const bool changed =
                    host != m_listener.LocalHost() || port != m_listener.LocalPort();
                m_listener.SetLocalHost(host);
                m_listener.SetLocalPort(port);
                // The new address and port are listened on from the next start: one that
                // cannot be says so now, and Save goes on.
                if (!changed)
                    return;
                if (const std::optional<ListenFailure> failure = TryListening(host, port))
                    HandleException(std::make_exception_ptr(Error(ListenFailureText(*failure))));
            });
    connect(m_dialog.get(), &SettingsDialog::LookChanged, this, [this] {
        ListBox& tickerLines = *m_ticker->Lines();
        m_ticker->update();
        tickerLines.viewport()->update();
        // One line's height per row, then the ticker as tall as its lines.
        tickerLines.SetItemHeight(LineHeight(tickerLines.Font().pixelHeight));
        m_ticker->FitTickerHeight();
        m_log->update();
        m_log->Lines()->viewport()->update();
    });
}

void Program::EndSession()
{
    if (m_ticker != nullptr)
        m_ticker->EndSession();
    else
        m_app.TerminateWithoutClosing();
}

void Program::BringLogToFront()
{
    if (m_log == nullptr)
        return;
    m_log->ShowAndActivate();
    m_log->activateWindow();
    m_log->Activate();
}

void Program::TakeInHandOvers()
{
    // A batch of intakes per turn of the event loop: input, timers and a close are served
    // between two batches, however many lines wait; the wake asks for the next turn. An intake
    // that fails has its connection reset by the drain, so its sender learns that the line was
    // not taken in: a line that cannot be held is refused without a word, any other failure
    // is shown.
    // The batch's rows are committed once, before any of its connections is closed, so a
    // close tells the sender that the line is on the screen and on disk; a line whose row
    // could not be written is still shown and closed.
    SoundLookup sounds(m_sounds);
    CommitOutcome kept;
    const auto commit = [&]() noexcept { kept = CommitLines(); };
    try {
        m_listener.DrainHandOvers(
            [&](SharedText text, const LineOrigin& origin) {
                m_origin = origin;
                TakeInMessage(std::move(text), sounds);
            },
            commit, HandOverBatch, HandOverBatchTime);
    } catch (const std::bad_alloc&) {
        // refused; the drain has asked for the next turn when more wait
    } catch (...) {
        HandleException(std::current_exception());
    }
    ReportHistory(kept);
}

CommitOutcome Program::CommitLines() noexcept
{
    CommitOutcome outcome;
    if (m_history != nullptr)
        outcome = m_history->Commit();
    if (m_log != nullptr)
        m_log->HistoryCommitted(outcome.kept);
    return outcome;
}

void Program::KeepLine(const SharedText& text, Status status) noexcept
{
    if (m_history == nullptr)
        return;
    char address[INET_ADDRSTRLEN] = "";
    if (m_origin.address != 0) {
        const in_addr peer{htonl(m_origin.address)};
        inet_ntop(AF_INET, &peer, address, sizeof address);
    }
    m_history->Append(text, status, address, m_origin.port);
}

void Program::ReportHistory(const CommitOutcome& outcome)
{
    if (outcome.kept || !outcome.spellBegins)
        return;
    HandleException(std::make_exception_ptr(
        Error("Lines are not being kept in the history: " + outcome.why +
              ".\nThey are still shown; they are kept again as soon as the history can be "
              "written.")));
}

void Program::TakeInMessage(SharedText raw)
{
    SoundLookup sounds(m_sounds);
    TakeInMessage(std::move(raw), sounds);
}

void Program::TakeInMessage(SharedText raw, SoundLookup& sounds)
{
    // Lines come in from the ticker's creation on, before the log window exists.
    ListBox* logLines = m_log != nullptr ? m_log->Lines() : nullptr;
    StoreListBox& tickerLines = *m_ticker->Lines();
    const std::size_t logRows = logLines != nullptr ? logLines->Count() : 0;
    const std::size_t tickerRows = tickerLines.Count();
    try {
        TakeIn(std::move(raw), m_record.BadWordSet, sounds, *this);
    } catch (const std::bad_alloc&) {
        // Nothing of a line refused for want of memory stays on the screen. Any other failure
        // leaves what its earlier steps did, as a failing handler does.
        if (logLines != nullptr && logLines->Count() > logRows)
            m_log->DropNewestLine();
        if (tickerLines.Count() > tickerRows)
            tickerLines.Delete(tickerLines.Count() - 1);
        throw;
    }
}

void Program::PlaySound(const std::string& path)
{
    m_sound.Play(path);
}

void Program::InsertLogLine(const SharedText& text)
{
    if (m_log != nullptr)
        m_log->InsertLine(text);
}

void Program::AppendTickerLine(const SharedText& text)
{
    m_ticker->AppendLine(text);
}

void Program::FitTickerHeight()
{
    m_ticker->FitTickerHeight();
}

void Program::ShowTicker()
{
    m_ticker->ShowAndActivate();
}

void Program::EnableExpiryTimer()
{
    m_ticker->ExpiryTimer()->SetEnabled(true);
}

int RunProgram(int argc, char** argv)
{
    // Before anything else, so that a signal sent while the program starts is not lost.
    CatchEndingSignals();
    // Windows are placed by absolute position, which only X11 gives: under Wayland the
    // program runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fputs("tovrelin: no X display to show the ticker on (DISPLAY is not set).\n"
                       "Start it from a desktop session, or set DISPLAY.\n",
                       stderr);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Qt would abort without a word on a display it cannot reach.
    if (const std::string unreachable = UnreachableDisplayMessage(); !unreachable.empty()) {
        std::fputs(unreachable.c_str(), stderr);
        return 1;
    }
    InstallQtMessageHandler();
    int code = 0;
    {
        Application app(argc, argv);
        // One copy per settings folder: a second start shows the running copy's log and ends.
        EnsureConfigDir();
        SingleInstance instance(QString::fromStdString(ConfigDir()));
        if (!instance.Claim())
            return instance.HandOverToRunningCopy();
        // The end of the session writes the settings as Exit does, and ends the run at once,
        // also while a box of the start-up is up; before the reader has run, the writer leaves
        // the file alone.
        Program program(app);
        SessionEnd sessionEnd(
            app, [&program](SessionEndCause) { Guard([&] { program.EndSession(); }); });
        sessionEnd.Arm();
        program.Start();
        instance.OnShowRequest = [&program] { Guard([&] { program.BringLogToFront(); }); };
        if (!app.Terminated())
            code = app.Run();
    }
    EndBySignalTakenIn();
    return code;
}

} // namespace tovrelin
