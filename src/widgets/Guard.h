// Guard: the default error handler, through which every event handler runs.
#pragma once

#include <exception>
#include <functional>
#include <string>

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
