// What the widget tests share: a settings folder of their own, message boxes answered, bounded
// waits.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "widgets/Application.h"
#include "widgets/FramePacer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QThread>

namespace tovrelin::test {

// Both members are read in the initialiser list, before the body overwrites the variable. qgetenv
// gives an empty array for an unset variable as well as an empty one, so m_hadPrevious is what
// lets the destructor choose between restoring and unsetting.
ConfigDir::ConfigDir()
    : m_previous(qgetenv("XDG_CONFIG_HOME")),
      m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    // QFile makes no missing folders, so without this step WriteSettings could not open its file.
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

// Replaces the whole file. When the file can't be opened nothing is written and nothing is
// reported, so a test notices only through what the program then reads.
void ConfigDir::WriteSettings(const std::string& bytes) const
{
    QFile file(QString::fromStdString(Root() + "/vorn.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void ConfigDir::WriteLines(const std::vector<std::string>& lines) const
{
    std::string bytes;
    // {"800", "51"} becomes "800\r\n51\r\n". The file is opened without the text flag, so these
    // bytes reach it unchanged.
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    WriteSettings(bytes);
}

std::vector<std::string> DefaultLines()
{
    // Tests change these by position, so the order matters: index 10 is the listener's port, which
    // ProgramTest::Start empties, and 11 and 12 are the log's left and top.
    return {"800",
            "51",
            "10",
            "10",
            "10000",
            "200",
            "26",
            "65280",
            "16776960",
            "127.0.0.1",
            "31337",
            "300",
            "400",
            "400",
            "200",
            "bad;no answer;",
            "Times New Roman",
            "Times New Roman",
            "200",
            "200",
            "12"};
}

std::string ConfigDir::ReadSettings() const
{
    QFile file(QString::fromStdString(Root() + "/vorn.ini"));
    // A file that can't be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

MessageBoxes::MessageBoxes()
{
    // The destructor clears the answer instead of putting an earlier one back, so the lifetimes of
    // two MessageBoxes must not overlap.
    ErrorBoxAnswer::Set(this);
}

MessageBoxes::~MessageBoxes()
{
    ErrorBoxAnswer::Set(nullptr);
}

void MessageBoxes::Shown(const std::string& caption, const std::string& text)
{
    // One entry goes to each vector per box, so the same index in both belongs to the same box.
    captions.push_back(caption);
    texts.push_back(text);
}

std::vector<std::string> CrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\r\nb\r\nc" the ends found are 1 and 4, giving "a" and "b"; the search from 6 finds
    // none and "c" is dropped. Two pairs in a row give an empty line.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true without
    // any event being processed, and the last pass of events still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is waiting; the short sleep keeps the loop
        // from spinning and lets other threads run.
        QThread::msleep(1);
    }
    return true;
}

namespace {

bool SettleWhen(std::initializer_list<const FramePacer*> pacers, QWidget* window,
                bool (*settled)(const FramePacer&))
{
    const auto idle = [&] {
        for (const FramePacer* pacer : pacers)
            if (!settled(*pacer))
                return false;
        return true;
    };
    // A run may ask for another through an event it posts: idle only after a pass of events.
    const bool done = WaitFor([&] {
        if (!idle())
            return false;
        QCoreApplication::processEvents();
        return idle();
    });
    // The window's pending update, painted now rather than at the platform's next update time.
    QEvent update(QEvent::UpdateRequest);
    // Sent after a timeout too, so the window is painted either way and the result tells only
    // whether the pacers settled.
    QCoreApplication::sendEvent(window, &update);
    return done;
}

} // namespace

bool Settle(std::initializer_list<const FramePacer*> pacers, QWidget* window)
{
    return SettleWhen(pacers, window, [](const FramePacer& pacer) { return !pacer.Pending(); });
}

bool SettleAtClock(std::initializer_list<const FramePacer*> pacers, QWidget* window)
{
    // Only a delay of exactly 0, a run due now, keeps the wait going.
    return SettleWhen(pacers, window,
                      [](const FramePacer& pacer) { return pacer.PendingDelay() != 0; });
}

namespace {

// The test's Program now alive, not owned here; the accessors below reach the running program
// through it.
Program* g_running = nullptr;

} // namespace

Program::Program()
{
    Application::Instance()->ClearTerminated();
    g_running = this;
    // The owner is reachable once its start-up has ended, as the windows are.
    auto owner = std::make_unique<tovrelin::Program>(*Application::Instance());
    owner->Start();
    // Until this line m_owner is null, so Owner() and the accessors built on it give null while
    // Start runs.
    m_owner = std::move(owner);
    QCoreApplication::processEvents();
}

Program::~Program()
{
    // reset empties the pointer before it deletes the object, so Owner() is already null during
    // the destruction.
    m_owner.reset();
    g_running = nullptr;
    QCoreApplication::processEvents();
}

tovrelin::Program* Owner()
{
    return g_running != nullptr ? g_running->m_owner.get() : nullptr;
}

TickerWindow* Ticker()
{
    return Owner() != nullptr ? &Owner()->Ticker() : nullptr;
}

LogWindow* Log()
{
    return Owner() != nullptr ? &Owner()->Log() : nullptr;
}

SettingsDialog* Dialog()
{
    return Owner() != nullptr ? &Owner()->Dialog() : nullptr;
}

Settings& Record()
{
    // Copied from the defaults once, at the first call. A change made through the reference with
    // no program running stays for later tests in the same process.
    static Settings outsideARun = DefaultSettings;
    return Owner() != nullptr ? Owner()->Record() : outsideARun;
}

} // namespace tovrelin::test
