#include "ui/StartUp.h"

#include "core/Settings.h"
#include "platform/Application.h"
#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

#include <cstdio>
#include <cstdlib>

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

void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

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
    qInstallMessageHandler(DropQtMessages); // the program has no console output
    Application app(argc, argv);
    CreateForms(app);
    const int code = app.Run();
    DestroyForms();
    return code;
}

} // namespace tovrelin
