// Application: the application object: title, main form, event loop.
#include "widgets/Application.h"

#include "widgets/AccessibleFactory.h"
#include "widgets/Form.h"
#include "widgets/QtValues.h"

#include <QSettings>
#include <QWindow>

namespace tovrelin {

namespace {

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
    InstallAccessibleFactory();
    connect(this, &QGuiApplication::focusWindowChanged, this, &Application::OnFocusWindowChanged);
}

Application::~Application()
{
    SetErrorCaption({});
}

Application* Application::Instance()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

void Application::SetTitle(const std::string& title)
{
    m_title = title;
    setApplicationName(FromBytes(title));
    SetErrorCaption(title);
}

int Application::Run()
{
    if (m_mainForm != nullptr && !m_mainForm->isVisible())
        m_mainForm->ShowAndActivate();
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
    form->FocusArrived();
}

} // namespace tovrelin
