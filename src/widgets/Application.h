// Application: the application object: title, main form, event loop.
#pragma once

#include <QApplication>

#include <string>

namespace tovrelin {

class Form;

// Title, main form and event loop. Every event handler runs through the default error handler
// (Guard.h): an exception that escapes one is shown in the message box captioned with the title
// and processing goes on; an exception that reaches the event loop goes there too, so none ever
// crosses Qt's event loop.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* Instance();

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title);

    // The form Run shows when it is hidden; its close handler ends the application.
    Form* MainForm() const { return m_mainForm; }
    void SetMainForm(Form* form) { m_mainForm = form; }

    // Shows the main form if it is not shown, then dispatches events until Terminate.
    int Run();
    void Terminate();
    // Ends the event loop, and every loop nested in it, at once: unlike Terminate no window is
    // asked to close first, so no close handler runs.
    void TerminateWithoutClosing();
    bool Terminated() const { return m_terminated; }
    // Test seam: a new run of the start-up sequence in the same process.
    void ClearTerminated() { m_terminated = false; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void OnFocusWindowChanged(QWindow* window);

    std::string m_title;
    Form* m_mainForm = nullptr;
    Form* m_lastActive = nullptr;
    bool m_terminated = false;
};

} // namespace tovrelin
