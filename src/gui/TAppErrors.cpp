/*
 * Keeps the installed error handler in a function-local static. Handle passes messages to it, or
 * to ShowErrorBox when it is empty, and SetHandler swaps it.
 */
#include "TAppErrors.h"

#include "common/TErrors.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

TErrorHandler& InstalledHandler()
{
    static TErrorHandler handler;
    return handler;
}

} // namespace

QString TAppErrors::MessageOf(const std::exception_ptr& error)
{
    return ErrorMessageOf(error);
}

void TAppErrors::Handle(const QString& message) noexcept
{
    try {
        // The copy keeps running even if the handler replaces itself through SetHandler.
        const TErrorHandler handler = InstalledHandler();
        if (handler)
            handler(message);
        else
            ShowErrorBox(message);
    } catch (...) {
        // An exception from the handler or the box ends here, on standard error, together with the
        // message that was being reported.
        const QString failure = MessageOf(std::current_exception());
        std::fprintf(stderr, "volmark: %s\n(while reporting: %s)\n", qPrintable(failure),
                     qPrintable(message));
    }
}

void TAppErrors::HandleCurrentException() noexcept
{
    Handle(MessageOf(std::current_exception()));
}

TErrorHandler TAppErrors::SetHandler(TErrorHandler handler)
{
    TErrorHandler previous = std::move(InstalledHandler());
    InstalledHandler() = std::move(handler);
    return previous;
}

void TAppErrors::ShowErrorBox(const QString& message)
{
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Volmark"), message);
}
