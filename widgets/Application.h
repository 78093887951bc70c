#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

namespace tovrelin {

class Form;

// The application object: title, main form, event loop and the default error handler.
// Every event handler runs through it: an exception that escapes one is shown in the
// "Tovrelin" message box and processing goes on; none ever crosses Qt's event loop.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* Instance();

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title);

    // The first form whose creation completes; its close ends the application.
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

    // Runs a handler; an exception that escapes it goes to the default error handler.
    template <typename F> static void Guard(F&& handler)
    {
        try {
            handler();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    // The default error handler: a message box captioned with the title, an error icon and
    // one OK button, showing the message with a "." appended by the usual rule.
    static void HandleException(std::exception_ptr error);

    // Test seam: when set, receives the caption and text instead of a modal message box.
    using MessageBoxHook = std::function<void(const std::string& caption, const std::string& text)>;
    static void SetMessageBoxHook(MessageBoxHook hook);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void OnFocusWindowChanged(QWindow* window);

    std::string m_title;
    Form* m_mainForm = nullptr;
    Form* m_lastActive = nullptr;
    bool m_terminated = false;
};

} // namespace tovrelin
