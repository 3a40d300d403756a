/*
 * Turns Unix signals into calls on the Qt event loop: the signal handler only writes the signal
 * number as one byte to a non-blocking pipe, and a socket notifier on the read end runs the
 * handler registered for each byte. Watch makes the pipe on first use and parents the notifier to
 * the application object, which must already exist.
 */
#include "TUnixSignals.h"

#include "TAppErrors.h"
#include "common/TErrors.h"

#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signo)
{
    // write() may set errno; restoring it hides that change from the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

QHash<int, std::function<void()>>& Handlers()
{
    static QHash<int, std::function<void()>> handlers;
    return handlers;
}

void Dispatch()
{
    unsigned char buf[64];
    for (;;) {
        // The read end is non-blocking, so the loop drains every queued byte and returns on EAGAIN
        // or end of file.
        const ssize_t n = ::read(gPipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            // A byte whose handler Unwatch has removed yields an empty function and is skipped.
            const auto handler = Handlers().value(buf[i]);
            if (handler)
                Guarded(handler);
        }
    }
}

void EnsurePipe()
{
    if (gPipe[0] >= 0)
        return;
    if (::pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) < 0)
        throw EInOutError(
            QStringLiteral("Cannot create the signal pipe: %1").arg(qt_error_string(errno)));
    auto* notifier =
        new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Dispatch(); });
}

} // namespace

void TUnixSignals::Watch(int signo, std::function<void()> handler)
{
    EnsurePipe();
    Handlers().insert(signo, std::move(handler));
    struct sigaction sa = {};
    sa.sa_handler = WriteSignalToPipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(signo, &sa, nullptr);
}

void TUnixSignals::Unwatch(int signo)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signo, &sa, nullptr);
    Handlers().remove(signo);
}
