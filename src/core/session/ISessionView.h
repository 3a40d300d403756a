#pragma once
// What the Telnet session needs of the main window. The window implements it;
// tests implement it with plain fields.

#include <QString>

#include <exception>

// Where a script run stands, as the command pane shows it (ShowRunProgress).
enum class TRunMark {
    Started,      // a run begins: the marks of an earlier run go
    Waiting,      // the runner waits for this line's expected text
    Sent,         // this line's command has been sent
    Terminator,   // the run ended on this line's terminator
    StopLine,     // the run ended on this stop line
    Completed,    // every line has been sent; the index is the line count
    Disconnected, // the connection ended while the run stood at this line
    Stopped       // the run was stopped (Stop script, Connect) at this line
};

class ISessionView {
public:
    virtual ~ISessionView() = default;

    // Output pane (mmLog): the session keeps the output in its store
    // (TTelnetSession::Output()); this follows every received chunk and the
    // clearing at a connect. A view shows the store's new state at its own
    // pace; a view that shows nothing ignores it.
    virtual void OutputChanged() {}

    // Status bar panels: 0 the connection state, 1 the last received piece
    // (its first StatusPieceChars characters: a status bar shows no more).
    virtual void SetStatusPanel(int index, const QString& text) = 0;
    static constexpr qsizetype StatusPieceChars = 1024;

    // acConnect enabled when not connected; acDisconnect and acSendCommand
    // enabled when connected.
    virtual void SetConnectedActions(bool connected) = 0;

    // Command pane (mmCommand): its lines, numbered from 0, as they are now.
    virtual int CommandLineCount() const = 0;
    virtual QString CommandLine(int index) const = 0;
    // A number that changes whenever the pane's text does, so the runner may
    // keep the lines it has read until then; -1: no such number, the runner
    // reads the pane at every step.
    virtual qint64 CommandPaneRevision() const { return -1; }

    // Command field (edtSendCommand).
    virtual QString CommandText() const = 0;
    virtual void SetCommandText(const QString& text) = 0;

    // Host field (edtServer), port field (spnedtPort), script box (cbScripts),
    // and the divider of script lines (EchoDevider).
    virtual QString HostText() const = 0;
    virtual int PortValue() const = 0;
    virtual QString ScriptBoxText() const = 0;
    virtual QString EchoDevider() const = 0;

    // Inactivity timer (tmTimeOut).
    virtual void StopTimeout() = 0;
    virtual void StartTimeout() = 0;
    virtual void SetTimeoutInterval(int milliseconds) = 0;

    // Asks the unattended run's message loop to end after the current message.
    virtual void PostQuitRequest() = 0;

    // A script run's progress at a line of the command pane (numbered from
    // 0). Told at every runner step of a run, so a view shows only changes.
    // A view without a command pane ignores it.
    virtual void ShowRunProgress(int index, TRunMark mark)
    {
        static_cast<void>(index);
        static_cast<void>(mark);
    }

    // Hands an error that has no caller to return to (one raised while a
    // received chunk was handled) to the application's error handler.
    virtual void ReportError(std::exception_ptr error) = 0;
};
