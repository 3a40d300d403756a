#pragma once
// The application's termination request: a part of the program that finds the
// run must end (an unreadable state file during start-up, a refused or
// cancelled password prompt) asks for it here. The owner of the running
// message loop ends that loop as soon as it takes the request; a loop that has
// not started yet does not start. Asking twice, or after the loop ended, does
// no harm.

#include <QObject>

class TAppTerminate : public QObject {
    Q_OBJECT
public:
    static TAppTerminate& Instance();

    // Asks the application to end: sets the flag and emits TerminateRequested.
    static void Request();
    // True once a request was made in this run.
    static bool Requested();
    // Clears the flag, for a new run (used by tests).
    static void Reset();

signals:
    void TerminateRequested();

private:
    TAppTerminate() = default;
    bool FRequested = false;
};
