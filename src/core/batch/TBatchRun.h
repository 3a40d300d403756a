#pragma once
// The unattended way of the program: with exactly one command-line argument
// the named script runs without any window, and the process reports through
// its exit status whether the run met a failure (what cron jobs, CI pipelines
// and fleet tools look at).
//
// The run drives the same pieces as the main window: the Telnet session and
// its runner, the session log, the script library, the state file, the
// language modules and the key ring (the script key from the state file's
// SecurityID, no password asked). It takes the main window's place for
// them, through a view that keeps no pane (TBatchView), and writes the log
// entries the window would: its creation, its destruction and the disconnect
// that destruction makes. It needs QtCore only.
//
// The run's message loop is a QEventLoop of its own. The quit request is a
// flag plus exit() on that loop: a request made before the loop starts keeps
// it from starting, a request made after it ended does nothing. Every way of
// ending the run asks for the quit before it writes its log entry, so a log
// that cannot be written never keeps the run going.

#include "batch/TBatchView.h"
#include "batch/TFailureReport.h"
#include "lang/TLanguageSwitch.h"
#include "session/TTelnetSession.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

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
    void LoadScript(const QString& name);
    // Reads the state file; on failure "ERROR" / "Error AppLoadState", the
    // application's termination request, and the error passes on.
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
    // tmTimeOut fired: in batch mode the run has failed (exit code -1, the
    // "Close app on timeout" entry) and ends.
    void tmTimeOutTimer();
    // SIGTERM, SIGINT or SIGHUP: the run has failed and ends as on a
    // time-out, with the entry "App" / "Close app on signal N". Once the
    // shutdown has begun only the exit code and the report take it.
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

    TTelnetSession& Session() { return FSession; }
    TBatchView& View() { return FView; }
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

    QTimer tmTimeOut; // inactivity timer: stopped, interval 15000 ms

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

    TKeyRing& FKeys;
    TLanguageSwitch FLanguage;
    TBatchView FView;
    TTelnetSession FSession;
    int FExitCode = 0;
    bool FQuitRequested = false;
    bool FShuttingDown = false;
    bool FFailureNoted = false; // a failure outside the run's handlers
    bool FScriptLoaded = false;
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
