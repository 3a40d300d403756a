#pragma once
// The session's view in the unattended run: what the main window's controls
// hold for the session (host, port, the script box, the command pane's lines,
// the command field), kept in plain fields, with no pane and no panel. The
// received output is not kept; only the last line of it, which the failure
// report quotes. The timer, the quit request and the errors go to the run.

#include "session/ISessionView.h"

#include <QString>
#include <QStringList>

class TBatchRun;
class TOutputStore;

class TBatchView : public ISessionView {
public:
    explicit TBatchView(TBatchRun& run);

    // The command pane's lines for a script's lines, as the window's pane
    // holds them once the script is loaded into it: a line end inside a line
    // (CR, LF, CR LF or a paragraph separator) starts a further line, and an
    // empty last line stays unless a line end inside the last line made it.
    static QStringList PaneLines(const QStringList& scriptLines);

    void SetCommandLines(const QStringList& lines)
    {
        FLines = lines;
        ++FLinesRevision;
    }
    const QStringList& CommandLines() const { return FLines; }
    void SetHostText(const QString& host) { FHost = host; }
    // The session's output, which LastReceivedLine() reads.
    void SetOutput(const TOutputStore* output) { FOutput = output; }
    void SetPortValue(int port) { FPort = port; }

    // The last line of the received output that was not empty (the current
    // line when it holds text, such as a prompt), at most kShownLine of its
    // last characters.
    QString LastReceivedLine() const;
    static constexpr qsizetype kShownLine = 200;
    // Whether a connection came up since the view was made.
    bool EverConnected() const { return FEverConnected; }

    // ISessionView
    void SetStatusPanel(int, const QString&) override {}
    void SetConnectedActions(bool connected) override
    {
        FEverConnected = FEverConnected || connected;
    }
    int CommandLineCount() const override { return static_cast<int>(FLines.size()); }
    QString CommandLine(int index) const override { return FLines.at(index); }
    qint64 CommandPaneRevision() const override { return FLinesRevision; }
    QString CommandText() const override { return FCommandText; }
    void SetCommandText(const QString& text) override { FCommandText = text; }
    QString HostText() const override { return FHost; }
    int PortValue() const override { return FPort; }
    QString ScriptBoxText() const override;
    QString EchoDevider() const override;
    void StopTimeout() override;
    void StartTimeout() override;
    void SetTimeoutInterval(int milliseconds) override;
    void PostQuitRequest() override;
    void ReportError(std::exception_ptr error) override;

private:
    TBatchRun& FRun;
    QStringList FLines;
    qint64 FLinesRevision = 0;
    QString FHost = QStringLiteral("192.168.1.1"); // the window's host field at creation
    int FPort = 23;
    QString FCommandText;
    const TOutputStore* FOutput = nullptr;
    bool FEverConnected = false;
};
