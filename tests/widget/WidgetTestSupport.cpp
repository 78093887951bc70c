#include "WidgetTestSupport.h"

#include "platform/Application.h"
#include "ui/StartUp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace tovrelin::test {

ConfigDir::ConfigDir()
    : m_previous(qgetenv("XDG_CONFIG_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    QDir(m_dir.path()).mkpath(QStringLiteral("tovrelin"));
}

ConfigDir::~ConfigDir()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

std::string ConfigDir::Root() const
{
    return (m_dir.path() + QStringLiteral("/tovrelin")).toStdString();
}

void ConfigDir::WriteSettings(const std::string& bytes) const
{
    QFile file(QString::fromStdString(Root() + "/vorn.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string ConfigDir::ReadSettings() const
{
    QFile file(QString::fromStdString(Root() + "/vorn.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

MessageBoxes::MessageBoxes()
{
    Application::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
        captions.push_back(caption);
        texts.push_back(text);
    });
}

MessageBoxes::~MessageBoxes()
{
    Application::SetMessageBoxHook(nullptr);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

Program::Program()
{
    CreateForms(*Application::Instance());
    QCoreApplication::processEvents();
}

Program::~Program()
{
    DestroyForms();
    QCoreApplication::processEvents();
}

} // namespace tovrelin::test
