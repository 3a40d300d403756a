#pragma once
// The window as it observes the engine, kept in plain fields: the output pane
// as a list of lines, the panels, the action flags, the run's end, the errors;
// and the command pane as the runner's lines (IRunLines), with the host,
// port, script box and divider that the window hands the engine before a
// connect or a run (Sync).

#include "common/TErrors.h"
#include "engine/IRunLines.h"
#include "engine/TRunEngine.h"
#include "output/TOutputStore.h"

#include <QStringList>

class TFakeSessionView : public IRunLines {
public:
    // Observes `engine` and gives it the command pane's lines.
    void Attach(TRunEngine& engine)
    {
        Engine = &engine;
        engine.SetLineSource(this);
        QObject::connect(&engine, &TRunEngine::OutputAppended, [this] { OutputChanged(); });
        QObject::connect(&engine, &TRunEngine::LastPieceChanged,
                         [this](const QString& text) { Panel[1] = text; });
        QObject::connect(&engine, &TRunEngine::ConnectionChanged, [this](TConnectionState s) {
            Panel[0] = s == TConnectionState::Connected    ? QStringLiteral("Connected")
                       : s == TConnectionState::Connecting ? QStringLiteral("connecting")
                                                           : QStringLiteral("DisConnected");
            ConnectEnabled = s == TConnectionState::Disconnected;
            DisconnectEnabled = s != TConnectionState::Disconnected;
            SendCommandEnabled = s == TConnectionState::Connected;
        });
        QObject::connect(&engine, &TRunEngine::RunEnded, [this] { ++QuitRequests; });
        QObject::connect(&engine, &TRunEngine::Failure,
                         [this](const QString& message) { Errors << message; });
        QObject::connect(&engine, &TRunEngine::ConnectFailed,
                         [this](const QString& message) { ConnectErrors << message; });
    }
    // What the window hands the engine before a connect or a run.
    void Sync() const
    {
        Engine->SetHost(Host);
        Engine->SetPort(Port);
        Engine->SetScriptName(ScriptBox);
        Engine->SetEchoDevider(Divider);
    }

    TRunEngine* Engine = nullptr;

    // Output pane: the lines of the engine's output store, read at every
    // change.
    QStringList Pane;
    int PaneFlushes = 0;
    void OutputChanged()
    {
        ++PaneFlushes;
        Pane.clear();
        const TOutputStore& output = Engine->Output();
        for (qsizetype i = 0; i < output.LineCount(); ++i)
            Pane << output.LineText(i);
    }

    QString Panel[2];
    bool ConnectEnabled = true;
    bool DisconnectEnabled = false;
    bool SendCommandEnabled = false;

    // Command pane; every runner step asks for the line count once.
    QStringList Script;
    mutable int Steps = 0;
    int Count() const override
    {
        ++Steps;
        return static_cast<int>(Script.size());
    }
    QString Line(int index) const override
    {
        ++LineReads;
        return Script.at(index);
    }
    mutable int LineReads = 0;
    // -1: the view cannot tell when the pane changes (the runner reads it at
    // every step); otherwise bumped with every edit of Script.
    qint64 PaneRevision = -1;
    qint64 Revision() const override { return PaneRevision; }

    // The command field.
    QString Command;

    QString Host = QStringLiteral("127.0.0.1");
    int Port = 23;
    QString ScriptBox;
    QString Divider = QStringLiteral("<?>");

    int QuitRequests = 0;
    QStringList Errors;
    QStringList ConnectErrors;
};
