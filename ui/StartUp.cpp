#include "ui/StartUp.h"

#include "core/Settings.h"
#include "desktop/SessionEnd.h"
#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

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
    if (visible)
        form->Show();
}

} // namespace

void CreateForms(Application& app)
{
    app.SetTitle("Tovrelin");
    Record() = DefaultSettings;
    EnsureDriveRoot();
    CreateForm(
        g_ticker, [](TickerWindow& f) { f.Create(); }, true);
    app.SetMainForm(g_ticker);
    CreateForm(
        g_log, [](LogWindow& f) { f.Create(); }, true);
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
        // The end of the session writes the settings as Exit does, once the windows exist.
        SessionEnd sessionEnd(app, [](SessionEndCause) {
            if (g_ticker != nullptr)
                g_ticker->EndSession();
        });
        CreateForms(app);
        sessionEnd.Arm();
        code = app.Run();
        DestroyForms();
    }
    EndBySignalTakenIn();
    return code;
}

} // namespace tovrelin
