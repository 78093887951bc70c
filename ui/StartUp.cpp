#include "ui/StartUp.h"

#include "core/Settings.h"
#include "instance/SingleInstance.h"
#include "platform/Application.h"
#include "platform/SessionEnd.h"
#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovrelin {

namespace {

// Builds a form from its design, then runs its creation handler through the error handler;
// a form designed visible is shown when the handler has returned, failed or not.
template <typename F, typename Create> void CreateForm(F*& reference, Create&& create, bool visible)
{
    reference = new F();
    F* form = reference;
    Application::Guard([&] { create(*form); });
    if (visible && !Application::Instance()->Terminated())
        form->Show();
}

} // namespace

void CreateForms(Application& app)
{
    app.SetTitle("Tovrelin");
    Record() = DefaultSettings;
    // Until the reader has run, nothing is known of the file: an end of the session before then
    // leaves it alone.
    Record().Unread.contentUnknown = true;
    EnsureDriveRoot();
    CreateForm(
        g_ticker, [](TickerWindow& f) { f.Create(); }, true);
    app.SetMainForm(g_ticker);
    // An end of the session taken in while a creation's box was up ended the run there.
    if (app.Terminated())
        return;
    CreateForm(
        g_log, [](LogWindow& f) { f.Create(); }, true);
    if (app.Terminated())
        return;
    CreateForm(
        g_settingsDialog, [](SettingsDialog& f) { f.Create(); }, false);
}

void DestroyForms()
{
    delete g_settingsDialog;
    g_settingsDialog = nullptr;
    delete g_log;
    g_log = nullptr;
    delete g_ticker;
    g_ticker = nullptr;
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
        EnsureDriveRoot();
        SingleInstance instance(QString::fromStdString(DriveRoot()));
        if (!instance.Claim())
            return instance.HandOverToRunningCopy();
        // The end of the session writes the settings as Exit does, and ends the run at once,
        // also while a box of the start-up is up. The ticker is reached only once it has been
        // made; before its reader has run, the writer leaves the file alone.
        SessionEnd sessionEnd(app, [&app](SessionEndCause) {
            if (g_ticker != nullptr)
                g_ticker->EndSession();
            else
                app.TerminateWithoutClosing();
        });
        sessionEnd.Arm();
        CreateForms(app);
        instance.OnShowRequest = [] {
            Application::Guard([] {
                if (g_log == nullptr)
                    return;
                g_log->Show();
                g_log->raise();
                g_log->activateWindow();
            });
        };
        if (!app.Terminated())
            code = app.Run();
        DestroyForms();
    }
    EndBySignalTakenIn();
    return code;
}

} // namespace tovrelin
