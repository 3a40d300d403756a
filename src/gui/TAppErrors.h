#pragma once
// The one application-wide error handler. No exception ever crosses a Qt
// frame: every slot and event handler of the program runs its body through
// Guarded(), which catches whatever leaves it and hands the message here.
// Interactively the handler shows the standard error box and the program goes
// on; the unattended run installs a handler of its own (SetHandler).

#include <QString>

#include <exception>
#include <functional>

using TErrorHandler = std::function<void(const QString& message)>;

class TAppErrors {
public:
    // Hands the message to the installed handler (the standard error box when
    // none is installed). Never throws: a failing handler is reported on
    // standard error.
    static void Handle(const QString& message) noexcept;

    // Handles the exception currently being caught; call from a catch block.
    static void HandleCurrentException() noexcept;

    // The text of an error: Message() of the program's own errors, what() of
    // any other standard exception, a fixed text for anything else.
    static QString MessageOf(const std::exception_ptr& error);

    // Installs `handler` and returns the previous one. An empty handler
    // stands for the standard error box.
    static TErrorHandler SetHandler(TErrorHandler handler);

    // The standard error box: a modal message box with the message, over the
    // active window. The caller's window stays open and usable.
    static void ShowErrorBox(const QString& message);
};

// Runs `body`; an exception leaving it goes to the application's handler and
// no further. Returns true when the body returned normally.
template <class F> bool Guarded(F&& body) noexcept
{
    try {
        body();
        return true;
    } catch (...) {
        TAppErrors::HandleCurrentException();
        return false;
    }
}

// Installs a handler for the length of a scope and puts the previous one back.
class TScopedErrorHandler {
public:
    explicit TScopedErrorHandler(TErrorHandler handler)
        : FPrevious(TAppErrors::SetHandler(std::move(handler)))
    {
    }
    ~TScopedErrorHandler() { TAppErrors::SetHandler(std::move(FPrevious)); }
    TScopedErrorHandler(const TScopedErrorHandler&) = delete;
    TScopedErrorHandler& operator=(const TScopedErrorHandler&) = delete;

private:
    TErrorHandler FPrevious;
};
