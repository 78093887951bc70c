// Guard: the default error handler, through which every event handler runs, and the one way the
// kit's signals are connected to their handlers.
#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace tovrelin {

// The default error handler: a message box captioned with the application's title, with an error
// icon and one OK button, showing the exception's message with a "." appended when the message is
// not empty and its last byte's code is above that of ".".
void HandleException(std::exception_ptr error);

// Runs a handler; an exception that escapes it goes to the default error handler, and processing
// goes on.
template <typename F> void Guard(F&& handler)
{
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// Tells the innermost HandlerFailures of sender, if any, that one of its handlers failed.
void NoteHandlerFailure(const QObject* sender);

// Connects a signal of the kit (or of Qt) to a handler that runs under the error guard: an
// exception that escapes it goes to the default error handler, and processing goes on (the
// signal's next handler runs). Every event handler is connected this way; handlers run in the
// order they were connected. The handler takes the signal's arguments or none; context ends the
// connection when it is destroyed.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler)
{
    return QObject::connect(
        sender, signal, context, [sender, handler = std::move(handler)](const auto&... args) {
            try {
                if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                    handler(args...);
                else
                    handler();
            } catch (...) {
                NoteHandlerFailure(sender);
                HandleException(std::current_exception());
            }
        });
}

// Lets a sender learn whether a handler connected by ConnectGuarded to one of its signals failed
// while this scope lives (a close handler that fails abandons the close). Failures of other
// senders' handlers, also ones run meanwhile, are not counted. Scopes nest; the innermost scope
// of a sender counts.
class HandlerFailures
{
public:
    explicit HandlerFailures(const QObject* sender);
    ~HandlerFailures();
    HandlerFailures(const HandlerFailures&) = delete;
    HandlerFailures& operator=(const HandlerFailures&) = delete;

    bool Any() const { return m_count > 0; }

private:
    friend void NoteHandlerFailure(const QObject* sender);

    const QObject* m_sender;
    int m_count = 0;
    HandlerFailures* m_outer;
};

// The error box's caption: the application's title.
void SetErrorCaption(const std::string& caption);

// Stands in for the error box in tests: a test sets one, and the box's caption and text go to it
// instead of a modal box that would wait for a click.
class ErrorBoxAnswer
{
public:
    virtual ~ErrorBoxAnswer() = default;
    virtual void Shown(const std::string& caption, const std::string& text) = 0;

    // Null: the real box again.
    static void Set(ErrorBoxAnswer* answer);
};

} // namespace tovrelin
