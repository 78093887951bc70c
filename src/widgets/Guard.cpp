// Guard: the default error handler, through which every event handler runs, and the one way the
// kit's signals are connected to their handlers.
#include "widgets/Guard.h"

#include "core/Errors.h"
#include "desktop/X11Chrome.h"
#include "widgets/QtValues.h"

#include <QEvent>
#include <QMessageBox>
#include <QScreen>

namespace tovrelin {

namespace {

std::string g_caption;
ErrorBoxAnswer* g_answer = nullptr;
// The innermost living HandlerFailures (handlers run on the UI thread only).
HandlerFailures* g_failures = nullptr;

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

} // namespace

HandlerFailures::HandlerFailures(const QObject* sender) : m_sender(sender), m_outer(g_failures)
{
    g_failures = this;
}

HandlerFailures::~HandlerFailures()
{
    g_failures = m_outer;
}

void NoteHandlerFailure(const QObject* sender)
{
    for (HandlerFailures* scope = g_failures; scope != nullptr; scope = scope->m_outer)
        if (scope->m_sender == sender) {
            ++scope->m_count;
            return;
        }
}

void SetErrorCaption(const std::string& caption)
{
    g_caption = caption;
}

void ErrorBoxAnswer::Set(ErrorBoxAnswer* answer)
{
    g_answer = answer;
}

void HandleException(std::exception_ptr error)
{
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    const std::string text = ErrorBoxText(message);
    if (g_answer != nullptr) {
        g_answer->Shown(g_caption, text);
        return;
    }
    ErrorBox box(FromBytes(g_caption), FromBytes(text));
    box.exec();
}

} // namespace tovrelin
