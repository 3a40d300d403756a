/*
 * Delivers Unix signals to the main thread. The process-level handler writes each signal's number
 * as one byte into a non-blocking pipe. A QSocketNotifier on the pipe's read end calls Dispatch,
 * which reads the bytes and runs the handler stored in Handlers() for each one. Watch and
 * WatchEnding create the pipe the first time either is called. For signals marked in gEnding, a
 * second arrival ends the process inside the signal handler.
 */
#include "startup/TUnixSignals.h"

#include "common/TErrors.h"

#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end [0], write end [1]; both stay -1 until EnsurePipe succeeds, and Dispatch does nothing
// while they are.
int gPipe[2] = {-1, -1};

// Set from the main thread before the signal's handler is installed, read by
// the handler: which signals end the process, and whether one has come.
volatile sig_atomic_t gEnding[NSIG] = {};
volatile sig_atomic_t gEndingSeen = 0;
volatile sig_atomic_t gEndingStatus = 255;

extern "C" void WriteSignalToPipe(int signo)
{
    // The first ending signal is recorded and passed on like any other. On a later one, the
    // handler calls _exit with the WatchEnding status right here, so no registered handler runs.
    if (signo > 0 && signo < NSIG && gEnding[signo]) {
        if (gEndingSeen)
            ::_exit(gEndingStatus);
        gEndingSeen = signo;
    }
    // The interrupted code may be reading errno, and write can change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // The pipe is non-blocking, so when it is full the write fails at once and that byte is lost,
    // rather than the handler hanging.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

QHash<int, std::function<void(int)>>& Handlers()
{
    static QHash<int, std::function<void(int)>> handlers;
    return handlers;
}

void RunHandler(int signo) noexcept
{
    try {
        // value() returns a copy, so a handler that calls Watch or Unwatch for its own signal does
        // not destroy the function while it runs.
        const auto handler = Handlers().value(signo);
        if (handler)
            handler(signo);
    } catch (...) {
        // noexcept is needed because an exception must not escape into the event loop that called
        // Dispatch.
        std::fprintf(stderr, "volmark: %s\n",
                     ErrorMessageOf(std::current_exception()).toLocal8Bit().constData());
    }
}

void Dispatch()
{
    if (gPipe[0] < 0)
        return;
    unsigned char buf[64];
    for (;;) {
        // Reads until the pipe is empty (EAGAIN) or closed, so one notifier activation handles
        // every byte that has piled up.
        const ssize_t n = ::read(gPipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            RunHandler(buf[i]);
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

void Install(int signo)
{
    struct sigaction sa = {};
    sa.sa_handler = WriteSignalToPipe;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes most system calls that the signal interrupts resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(signo, &sa, nullptr);
}

} // namespace

void TUnixSignals::Watch(int signo, std::function<void()> handler)
{
    EnsurePipe();
    Handlers().insert(signo, [handler = std::move(handler)](int) { handler(); });
    // Clears a mark that an earlier WatchEnding left, so this signal no longer ends the process on
    // a repeat.
    gEnding[signo] = 0;
    Install(signo);
}

void TUnixSignals::WatchEnding(std::initializer_list<int> signalNumbers,
                               const std::function<void(int)>& handler, int exitStatus)
{
    EnsurePipe();
    // One status is shared by all ending signals; a later call replaces it.
    gEndingStatus = exitStatus;
    for (const int signo : signalNumbers) {
        Handlers().insert(signo, handler);
        gEnding[signo] = 1;
        Install(signo);
    }
}

int TUnixSignals::EndingSignal()
{
    return gEndingSeen;
}

void TUnixSignals::DispatchPending()
{
    Dispatch();
}

void TUnixSignals::Unwatch(int signo)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signo, &sa, nullptr);
    Handlers().remove(signo);
    gEnding[signo] = 0;
    bool anyEnding = false;
    for (int s = 1; s < NSIG; ++s)
        anyEnding = anyEnding || gEnding[s];
    if (!anyEnding)
        gEndingSeen = 0; // a later run of the same process starts afresh
}

const char* TUnixSignals::Name(int signo)
{
    switch (signo) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGUSR1:
        return "SIGUSR1";
    default:
        return "";
    }
}
