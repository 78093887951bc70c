/*
 * Owns the Qt event loop and stops exceptions at its edge. Qt delivers events through notify, and
 * what a handler throws goes to HandleException, which blocks in a modal box, or calls the hook
 * instead when one is set. Focus changes between windows become form activations.
 */
#include "platform/Application.h"

#include "core/Errors.h"
#include "platform/Form.h"

#include <QMessageBox>
#include <QWindow>

namespace tovrelin {

namespace {

Application::MessageBoxHook g_messageBoxHook;

QString FromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Otherwise closing the last window would end exec.
    setQuitOnLastWindowClosed(false);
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
    // Qt ignores quit while no loop is running, so a Terminate made earlier, even from within
    // Show, is remembered by this flag.
    if (m_terminated)
        return 0;
    return exec();
}

void Application::Terminate()
{
    m_terminated = true;
    quit();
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
    QMessageBox box(QMessageBox::Critical, FromBytes(caption), FromBytes(text), QMessageBox::Ok);
    box.exec();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt does not support exceptions passing through its event loop, so none may leave here.
        HandleException(std::current_exception());
        return true;
    }
}

void Application::OnFocusWindowChanged(QWindow* window)
{
    if (window == nullptr)
        return; // the application lost the focus; a return to the same form is no activation
    Form* form = Form::FromWindow(window);
    // A window without a form leaves m_lastActive alone: going from form A to it and back
    // activates nothing, while A, B, A activates A again.
    if (form == nullptr || form == m_lastActive)
        return;
    m_lastActive = form;
    Guard([form] { form->Activated(); });
}

} // namespace tovrelin
