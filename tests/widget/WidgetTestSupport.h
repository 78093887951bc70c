// What the widget tests share: a settings folder of their own, message boxes answered, bounded
// waits.
#pragma once

#include "widgets/Guard.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tovrelin {
class FramePacer;
class LogWindow;
class Program;
class SettingsDialog;
class TickerWindow;
struct Settings;
} // namespace tovrelin

namespace tovrelin::test {

// A fresh settings directory for one test: XDG_CONFIG_HOME points into a temporary folder
// for the fixture's lifetime.
class ConfigDir
{
public:
    ConfigDir();
    ~ConfigDir();
    std::string Root() const; // the program's own directory inside it
    void WriteSettings(const std::string& bytes) const;
    // Writes lines, each followed by CR LF.
    void WriteLines(const std::vector<std::string>& lines) const;
    std::string ReadSettings() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// The 21 lines of the default settings, for a test to change and write.
std::vector<std::string> DefaultLines();

// Collects what the default error handler would show, instead of a modal message box.
class MessageBoxes : private ErrorBoxAnswer
{
public:
    MessageBoxes();
    ~MessageBoxes();
    std::vector<std::string> texts;
    std::vector<std::string> captions;

private:
    void Shown(const std::string& caption, const std::string& text) override;
};

// The lines of a settings file's bytes, each ended by CR LF; bytes after the last CR LF are left
// out.
std::vector<std::string> CrLfLines(const std::string& bytes);

// Processes events until the condition holds or the deadline passes; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Processes events until none of the pacers has a run pending, then paints at once whatever the
// window still has to paint; false when a run is still pending at the deadline.
bool Settle(std::initializer_list<const FramePacer*> pacers, QWidget* window);
// The same for pacers on a test's clock, which stands still between the test's steps: until no
// run is due at the clock's time (a run the clock has not reached yet stays pending).
bool SettleAtClock(std::initializer_list<const FramePacer*> pacers, QWidget* window);

// The program for one test: its owner built by the start-up sequence, destroyed after.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    friend tovrelin::Program* Owner();

private:
    std::unique_ptr<tovrelin::Program> m_owner;
};

// The parts of the test's running program; null (the record: its defaults) when none runs.
tovrelin::Program* Owner();
TickerWindow* Ticker();
LogWindow* Log();
SettingsDialog* Dialog();
Settings& Record();

// A test that starts the program from a settings file of its own. Unless told otherwise the
// listener takes a port of the system's choosing, never the default one.
class ProgramTest : public ::testing::Test
{
protected:
    void Start(std::vector<std::string> lines = DefaultLines(), bool systemPort = true)
    {
        if (systemPort)
            lines[10] = "";
        config.WriteLines(lines);
        program = std::make_unique<Program>();
    }

    ConfigDir config;
    MessageBoxes boxes;
    std::unique_ptr<Program> program;
};

} // namespace tovrelin::test
