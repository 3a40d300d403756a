#pragma once
// Unix signals delivered to the main thread. The process-level handler only
// writes the signal's number into a pipe; the event loop reads the pipe and
// runs the handler registered for that signal, like any other event. A signal
// that arrives before the event loop runs is kept in the pipe and handled as
// soon as the loop starts, or when DispatchPending() is called.
//
// Signals that end the process (WatchEnding) are delivered the same way the
// first time; once one of them has arrived, any further one ends the process
// at once, from the signal handler itself, with the status given: a user who
// presses Ctrl+C twice, or a supervisor that repeats its SIGTERM, is not kept
// waiting by a shutdown that is slow or stuck.

#include <functional>
#include <initializer_list>

class TUnixSignals {
public:
    // Runs `handler` on the main thread each time the process receives
    // `signo`, replacing an earlier handler for that signal. An exception
    // leaving `handler` is reported on standard error and goes no further.
    static void Watch(int signo, std::function<void()> handler);

    // Watches each of `signalNumbers` with `handler` (given the signal's number).
    // After the first of them has arrived, the next one ends the process at
    // once with `exitStatus`, without running any handler.
    static void WatchEnding(std::initializer_list<int> signalNumbers,
                            const std::function<void(int)>& handler, int exitStatus);

    // The number of the first ending signal received, 0 while none has come.
    static int EndingSignal();

    // Runs the handlers of signals that have arrived and were not handled
    // yet, for a caller that is not going to run the event loop again.
    static void DispatchPending();

    // Restores the default action of `signo` and forgets its handler.
    static void Unwatch(int signo);

    // The signal's conventional name ("SIGTERM"), or its number for others.
    static const char* Name(int signo);
};
