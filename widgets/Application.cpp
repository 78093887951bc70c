#include "widgets/Application.h"

#include "core/Errors.h"
#include "desktop/X11Chrome.h"
#include "widgets/Form.h"

#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace tovrelin {

namespace {

Application::MessageBoxHook g_messageBoxHook;

QString FromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The default error handler's box: above every other window, the program's always-on-top ones
// included (a box under them could not be seen, yet it would hold every other window), centred
// on the screen, and with the focus once it is shown.
class ErrorBox final : public QMessageBox
{
public:
    ErrorBox(const QString& caption, const QString& text)
        : QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok)
    {
        setWindowFlag(Qt::WindowStaysOnTopHint);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The box takes its final size only here, after the dialog placed it by its former one.
        QMessageBox::showEvent(event);
        if (const QScreen* where = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
        }
        raise();
        activateWindow();
    }

    // The window manager stacks the box when it takes the window in, which can come after the
    // raise above (on a busy machine it did, and the box stayed under the log): once it has the
    // focus, it is put above the topmost windows again.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            x11::RaiseTopmost(this);
        return QMessageBox::event(event);
    }
};

// Qt's own settings (the colour chooser's custom colours, for one) would go to a file of their
// own in the user's configuration folder; the settings file is the only file this program
// writes. A folder below a device can never be made, so they are neither read nor written.
void KeepQtSettingsOffTheDisk()
{
    const QString nowhere = QStringLiteral("/dev/null/tovrelin");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    KeepQtSettingsOffTheDisk();
    connect(this, &QGuiApplication::focusWindowChanged, this, &Application::OnFocusWindowChanged);
}

Application::~Application() = default;

Application* Application::Instance()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

void Application::SetTitle(const std::string& title)
{
    m_title = title;
    setApplicationName(FromBytes(title));
}

int Application::Run()
{
    if (m_mainForm != nullptr && !m_mainForm->Visible())
        m_mainForm->Show();
    if (m_terminated)
        return 0;
    return exec();
}

void Application::Terminate()
{
    m_terminated = true;
    quit();
}

void Application::TerminateWithoutClosing()
{
    m_terminated = true;
    exit(0);
}

void Application::SetMessageBoxHook(MessageBoxHook hook)
{
    g_messageBoxHook = std::move(hook);
}

void Application::HandleException(std::exception_ptr error)
{
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    const std::string caption = Instance() != nullptr ? Instance()->Title() : std::string();
    const std::string text = ErrorBoxText(message);
    if (g_messageBoxHook) {
        g_messageBoxHook(caption, text);
        return;
    }
    ErrorBox box(FromBytes(caption), FromBytes(text));
    box.exec();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

void Application::OnFocusWindowChanged(QWindow* window)
{
    if (window == nullptr)
        return; // the application lost the focus; a return to the same form is no activation
    Form* form = Form::FromWindow(window);
    if (form == nullptr || form == m_lastActive)
        return;
    m_lastActive = form;
    Guard([form] { form->Activated(); });
}

} // namespace tovrelin
