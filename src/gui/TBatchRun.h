#pragma once
// The unattended way of the program: with exactly one command-line argument
// the named script runs without a window being shown, and the process reports
// through its exit status whether the run met a failure (what cron jobs, CI
// pipelines and fleet tools look at).
//
// The run's message loop is a QEventLoop of its own. The quit request is a
// flag plus exit() on that loop: a request made before the loop starts keeps
// it from starting, a request made after it ended does nothing.

#include <QString>

class TfrmVolmark;

class TBatchRun {
public:
    // Exit code of a failed run; the process returns it as status 255.
    static constexpr int ExitFailure = -1;
    // Pause between the two beeps that signal a failure, in milliseconds.
    static constexpr int BeepPause = 500;
    // Step and longest wait for the connection to close at the shutdown.
    static constexpr int CloseWaitStep = 100;
    static constexpr int CloseWaitSteps = 100;

    // The exit code of the unattended run: 0 once the run begins, -1 after any
    // failure.
    static int ExitCode();
    static void SetExitCode(int code);

    // Asks the run's message loop to end after the message being handled.
    static void PostQuitRequest();
    // True once a quit request was made in this run.
    static bool QuitRequested();

    // Lets the window's quit request (TfrmVolmark::PostQuitRequest, made by
    // the runner, the disconnected notification and the inactivity timer)
    // reach the run's message loop.
    static void Attach(TfrmVolmark& window);

    // Runs the message loop until a quit request or the application's
    // termination request (TAppTerminate) ends it; returns at once when one of
    // them was made already.
    static void RunMessageLoop();

    // The system's default beep; also the bell on standard error when that is
    // a terminal, since a window-less run may have no sound of its own.
    static void Beep();
    // How a failure is signalled: beep, 500 ms, beep.
    static void FailureBeeps();

    // For the unattended way, before the application object exists: keeps
    // the toolkit's notice about a missing XDG_RUNTIME_DIR (usual under cron)
    // off standard error, so that a run that met no failure prints nothing.
    // Every other message of the toolkit goes through as before.
    static void QuietToolkitNotices();

    // Exit code 0, no quit request: a fresh run (RunBatch does it; tests too).
    static void Reset();
};

// Runs the script `name` unattended and returns the process exit status (0,
// or 255 after a failure). Creates the main window without showing it, runs
// the script in the run's message loop, then closes the connection and
// destroys the window. Called by the program entry between the opening and
// the closing log lines.
int RunBatch(const QString& name);
