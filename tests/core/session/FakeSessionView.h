#pragma once
// The window as the session sees it, kept in plain fields: the output pane as
// a list of lines, the panels, the action flags, the
// command pane and field, the timer and the quit requests.

#include "common/TErrors.h"
#include "session/ISessionView.h"
#include "session/TOutputStore.h"

#include <QStringList>

class TFakeSessionView : public ISessionView {
public:
    // Output pane: the lines of the session's output store (Output, set by
    // the fixture), read at every change.
    const TOutputStore* Output = nullptr;
    QStringList Pane;
    int PaneFlushes = 0;
    void OutputChanged() override
    {
        ++PaneFlushes;
        Pane.clear();
        for (qsizetype i = 0; Output && i < Output->LineCount(); ++i)
            Pane << Output->LineText(i);
    }

    QString Panel[2];
    void SetStatusPanel(int index, const QString& text) override { Panel[index] = text; }

    bool ConnectEnabled = true;
    bool DisconnectEnabled = false;
    bool SendCommandEnabled = false;
    void SetConnectedActions(bool connected) override
    {
        ConnectEnabled = !connected;
        DisconnectEnabled = connected;
        SendCommandEnabled = connected;
    }

    // Command pane; every runner step asks for the line count once.
    QStringList Script;
    mutable int Steps = 0;
    int CommandLineCount() const override
    {
        ++Steps;
        return static_cast<int>(Script.size());
    }
    QString CommandLine(int index) const override
    {
        ++LineReads;
        return Script.at(index);
    }
    mutable int LineReads = 0;
    // -1: the view cannot tell when the pane changes (the runner reads it at
    // every step); otherwise bumped with every edit of Script.
    qint64 Revision = -1;
    qint64 CommandPaneRevision() const override { return Revision; }

    QString Command;
    QString CommandText() const override { return Command; }
    void SetCommandText(const QString& text) override { Command = text; }

    QString Host = QStringLiteral("127.0.0.1");
    int Port = 23;
    QString ScriptBox;
    QString Divider = QStringLiteral("<?>");
    QString HostText() const override { return Host; }
    int PortValue() const override { return Port; }
    QString ScriptBoxText() const override { return ScriptBox; }
    QString EchoDevider() const override { return Divider; }

    bool TimerActive = false;
    int TimerInterval = 15000;
    int TimerStarts = 0;
    void StopTimeout() override { TimerActive = false; }
    void StartTimeout() override
    {
        TimerActive = true;
        ++TimerStarts;
    }
    void SetTimeoutInterval(int milliseconds) override { TimerInterval = milliseconds; }

    int QuitRequests = 0;
    void PostQuitRequest() override { ++QuitRequests; }

    QStringList Errors;
    void ReportError(std::exception_ptr error) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const EVolmarkError& e) {
            Errors << e.Message();
        } catch (const std::exception& e) {
            Errors << QString::fromLocal8Bit(e.what());
        }
    }
};
