#pragma once
// The unattended way of the program: with exactly one command-line argument
// the named script runs without any window, and the process reports through
// its exit status whether the run met a failure (what cron jobs, CI pipelines
// and fleet tools look at).
//
// The run observes the same engine as the main window (TRunEngine: the
// connection, the output and the runner) and uses the same script library,
// state file, session log, language modules and key ring (the script key
// from the state file's SecurityID, no password asked). It writes the log
// entries the window would: its creation, its destruction and the disconnect
// that destruction makes. It needs QtCore only.
//
// The run's message loop is a QEventLoop of its own. The quit request is a
// flag plus exit() on that loop: a request made before the loop starts keeps
// it from starting, a request made after it ended does nothing. Every way of
// ending the run asks for the quit before it writes its log entry, so a log
// that cannot be written never keeps the run going.

#include "batch/TFailureReport.h"
#include "engine/TRunEngine.h"
#include "lang/TLanguageSwitch.h"
#include "store/TScript.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QEventLoop;
class TKeyRing;

class TBatchRun {
public:
    // Exit code of a failed run; the process returns it as status 255.
    static constexpr int ExitFailure = -1;
    // Pause between the two beeps that signal a failure, in milliseconds.
    static constexpr int BeepPause = 500;
    // Step and longest wait for the connection to close at the shutdown.
    static constexpr int CloseWaitStep = 100;
    static constexpr int CloseWaitSteps = 100;
    // The inactivity timer's interval until the end of the script.
    static constexpr int TimeoutInterval = 15000;

    // The run reads and writes protected files with `keys`, which must outlive
    // it.
    explicit TBatchRun(TKeyRing& keys);
    ~TBatchRun();
    TBatchRun(const TBatchRun&) = delete;
    TBatchRun& operator=(const TBatchRun&) = delete;

    // Runs the script `name` (without ".xml") and returns the process exit
    // status, 0 or 255: the creation (language, script list, state file;
    // its errors go to standard error), the "APP" / "TfrmVolmark.Create"
    // entry, the script run in the message loop, then the shutdown: the
    // connection closed, the disconnect of the destruction, "APP" /
    // "frmVolmark.Free". Called between the log's opening and closing lines.
    int Run(const QString& name);

    // ---- The window's operations that the run takes over ----
    // FormCreate: language 1033, the script list, the state file.
    void FormCreate();
    // FormDestroy: forgets the lists and disconnects (the disconnected
    // notification follows in every case).
    void FormDestroy();
    void LoadScriptList();
    // Loads the script from the library into the engine; a script without a
    // file leaves everything as it was.
    void LoadScript(const QString& name);
    // The script loaded last.
    const TScript& Script() const { return FScript; }
    // Hands the engine the values of the loaded script's secrets, each from
    // the environment variable of its name. Returns the first name that has
    // no variable (nothing is handed then); empty when all have one.
    QString TakeSecrets();
    // Reads the state file (TAppStateFile::LoadAtStart).
    void AppLoadState();
    // Selects the listed script of that name (exact spelling first, then
    // regardless of letter case); no match selects nothing.
    void SetCurrentScript(const QString& name);
    const QString& CurrentScript() const { return FCurrentScript; }
    void RunScript();
    void CloseConnection();

    // ---- The unattended run's own operations ----
    void SetBatchMode(bool batchMode);
    // Starts tmTimeOut with its current interval (a running timer starts over).
    void StartTimeout();
    // tmTimeOut ran out (the engine's TimedOut, with its interval): the run
    // has failed (exit code -1, the "Close app on timeout" entry) and ends.
    void tmTimeOutTimer(int interval);
    // SIGTERM, SIGINT or SIGHUP: the run has failed and ends as on a
    // time-out, with the entry "App" / "Close app on signal N". Once the
    // shutdown has begun only the exit code and the report take it. During
    // one of the engine's pauses it is taken once the pause is over, as if
    // the pause had blocked; during a connect, at once.
    void SignalReceived(int signo);
    // The error handler of the run: while a run is in progress the error is
    // logged, signalled by two beeps and sets the exit code to -1, and the
    // run goes on; otherwise it is dropped.
    void AppException(const QString& message);

    int ExitCode() const { return FExitCode; }
    void SetExitCode(int code) { FExitCode = code; }
    // Asks the run's message loop to end after the message being handled.
    void PostQuitRequest();
    bool QuitRequested() const { return FQuitRequested; }
    // Runs the message loop until a quit request or the application's
    // termination request ends it; returns at once when one was made.
    void RunMessageLoop();

    // A failure met outside the run's own handlers (a log line that could not
    // be written at the start or the end): exit code -1, and the report says
    // why.
    void NoteFailure(const QString& reason);

    // The system's beep, as a window-less run has it: the bell on standard
    // error when that is a terminal. How a failure is signalled: beep,
    // 500 ms, beep.
    static void Beep();
    static void FailureBeeps();

    TRunEngine& Engine() { return FEngine; }
    // The failure report as it stands; complete once Run() has returned.
    const TFailureReport& Report() const { return FReport; }

    // The run's keys and password digest (the state file's SecurityID).
    TKeyRing& Keys() { return FKeys; }
    // The run's language (the state file's LangID). Qt's own texts (a
    // refused connection's message) follow its module.
    TLanguageSwitch& Language() { return FLanguage; }

    // The window's published properties and fields that the run keeps.
    QString EchoDevider() const { return FEchoDevider; }
    void SetEchoDevider(const QString& divider) { FEchoDevider = divider; }
    QStringList FScriptFiles; // script file names; looked up case-insensitively

    // The last line of the received output that was not empty (the current
    // line when it holds text, such as a prompt), at most kShownLine of its
    // last characters.
    QString LastReceivedLine() const;
    static constexpr qsizetype kShownLine = 200;

private:
    // The failure path of the run: the "ERROR" entry when there is a text
    // for one, two beeps, exit code -1.
    void Fail(const QString& message, const QString& reason);
    void Shutdown();
    // Runs a step of the shutdown; an error is the run's error while a run is
    // in progress, and a failure of its own otherwise.
    template <class F> void Guarded(F&& step);
    // A log entry that must not stop the run's own handling: a failure to
    // write it is noted for the report instead.
    void TryEntry(const QString& tag, const QString& text);
    void CompleteReport();
    // Lets the event loop run until the engine's pause is over.
    void WaitForPauseEnd();
    // Lets the event loop run for `milliseconds`.
    static void Wait(int milliseconds);

    TKeyRing& FKeys;
    TLanguageSwitch FLanguage;
    TRunEngine FEngine;
    int FExitCode = 0;
    bool FQuitRequested = false;
    bool FShuttingDown = false;
    bool FFailureNoted = false; // a failure outside the run's handlers
    bool FScriptLoaded = false;
    bool FEverConnected = false; // a connection came up
    int FSignalOwed = 0;         // a signal that came during a pause
    TScript FScript;
    QPointer<QEventLoop> FLoop;
    QString FEchoDevider = QStringLiteral("<?>");
    QString FCurrentScript;
    QStringList FScriptNames; // the script box's items
    QString FCreationError;
    TFailureReport FReport;
};

// The unattended way of the program entry: SIGTERM, SIGINT and SIGHUP
// watched (a second one ends the process at once with status 255), the log's
// separator line and "App" / "Started", the run of script `name`, "APP" /
// "Terminated" and the separator line; on a failure the report on standard
// error. Returns the process exit status, 0 or 255.
int RunUnattended(const QString& name);
