#include "ui/StartUp.h"

#include "core/Settings.h"
#include "platform/Application.h"
#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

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
        Form1, [](TForm1& f) { f.FormCreate(); }, true);
    app.SetMainForm(Form1);
    CreateForm(
        Form3, [](TForm3& f) { f.FormCreate(); }, true);
    CreateForm(
        Form2, [](TForm2& f) { f.FormCreate(); }, false);
}

void DestroyForms()
{
    delete Form2;
    Form2 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form1;
    Form1 = nullptr;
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
