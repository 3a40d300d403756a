#pragma once
// Unix signals delivered to the GUI thread. The process-level handler only
// writes the signal's number into a pipe; the event loop reads the pipe and
// runs the handler registered for that signal, like any other event. A signal
// that arrives before the event loop runs is kept in the pipe and handled as
// soon as the loop starts.

#include <functional>

class TUnixSignals {
public:
    // Runs `handler` on the GUI thread each time the process receives `signo`,
    // replacing an earlier handler for that signal. Needs the application
    // object. An exception leaving `handler` goes to the application's error
    // handler.
    static void Watch(int signo, std::function<void()> handler);

    // Restores the default action of `signo` and forgets its handler.
    static void Unwatch(int signo);
};
