#include "batch/TBatchRun.h"

#include "common/TErrors.h"
#include "log/TLogFile.h"
#include "protect/TKeyRing.h"
#include "session/TScriptLine.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "startup/TUnixSignals.h"
#include "store/IAppStateTarget.h"
#include "store/TAppStateFile.h"
#include "store/TScriptLibrary.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Nobody can answer a message box in an unattended run: what would be shown
// in one goes to standard error.
void ReportToStandardError(const QString& message)
{
    std::fprintf(stderr, "volmark: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The run as the target of a state file load.
class TRunStateTarget : public IAppStateTarget {
public:
    explicit TRunStateTarget(TBatchRun& run) : FRun(run) {}
    void SetSecurityID(const QString& securityID) override
    {
        FRun.Keys().SetSecurityID(securityID);
    }
    void SetLanguage(int langID) override { FRun.Language().SetLanguage(langID); }
    void SetEchoDevider(const QString& echoDevider) override { FRun.SetEchoDevider(echoDevider); }
    void SetCurrentScript(const QString& name) override { FRun.SetCurrentScript(name); }

private:
    TBatchRun& FRun;
};

// The absolute path of the file the script `name` is looked for in.
QString ScriptFilePath(const QString& name)
{
    QString path;
    try {
        path = TScriptLibrary().ScriptPath(name);
    } catch (const EVolmarkError&) {
        path = QStringLiteral("Script/") + name + QStringLiteral(".xml");
    }
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

TBatchRun::TBatchRun(TKeyRing& keys) : FKeys(keys), FView(*this), FSession(FView)
{
    FView.SetOutput(&FSession.Output());
    tmTimeOut.setInterval(TimeoutInterval);
    QObject::connect(&tmTimeOut, &QTimer::timeout, &tmTimeOut, [this] { tmTimeOutTimer(); });
    // As in the main window: SIGUSR1 disconnects the client unconditionally
    // (the disconnected notification follows).
    TUnixSignals::Watch(SIGUSR1, [this] { Guarded([this] { FSession.Disconnect(); }); });
}

TBatchRun::~TBatchRun()
{
    // Left watched with nothing to do: a late signal must not end the process
    // the way the default action would.
    TUnixSignals::Watch(SIGUSR1, [] {});
}

// ---------------------------------------------------------------- the run

int TBatchRun::Run(const QString& name)
{
    const QString fileName = name + QStringLiteral(".xml");
    FReport.ScriptName = name;
    FReport.ScriptPath = ScriptFilePath(name);

    // The creation's errors (an unreadable state file) are reported on
    // standard error: nobody could answer a box.
    try {
        FormCreate();
    } catch (...) {
        FCreationError = ErrorMessageOf(std::current_exception());
        ReportToStandardError(FCreationError);
    }

    try {
        FKeys.ApplySecurityKey(); // the script key from the stored digest, no prompt
        LogFile().AddEntry(QStringLiteral("APP"), "TfrmVolmark.Create");
        FExitCode = 0;
        SetBatchMode(true);
        StartTimeout(); // covers loading, connecting and the first output
        LogFile().AddEntry(QStringLiteral("RUN"),
                           QStringLiteral("ScriptFileName \"") + fileName + QLatin1Char('"'));
        if (TAppTerminate::Requested()) {
            // Start-up failed (its error is logged and on standard error): the
            // script is not run, and the run has failed.
            Fail(QString(), QStringLiteral("the state file could not be read: ") + FCreationError);
        } else if (!FScriptFiles.contains(fileName, Qt::CaseInsensitive)) {
            Fail(QStringLiteral("Скрипт \"") + name + QStringLiteral("\" не существует!"),
                 QStringLiteral("no script %1 in the folder %2")
                     .arg(TFailureReport::Quoted(name),
                          QDir(QStringLiteral("Script")).absolutePath()));
        } else {
            LoadScript(name);
            RunScript(); // connects; the connected notification takes the first step
            RunMessageLoop();
        }
    } catch (...) {
        const QString message = ErrorMessageOf(std::current_exception());
        Fail(message, message);
    }
    Shutdown();
    return FFailureNoted || FExitCode != 0 ? 255 : 0;
}

void TBatchRun::Fail(const QString& message, const QString& reason)
{
    FExitCode = ExitFailure;
    FReport.AddReason(reason);
    if (!message.isEmpty())
        TryEntry(QStringLiteral("ERROR"), message);
    FailureBeeps();
}

void TBatchRun::Shutdown()
{
    // A signal that came while no loop ran (during the connect, say) ends the
    // run as one that comes during the loop does.
    TUnixSignals::DispatchPending();
    FShuttingDown = true;
    Guarded([this] { CloseConnection(); });
    // The client may take a moment to report the connection closed.
    for (int step = 0; step < CloseWaitSteps && FSession.Connected(); ++step)
        QThread::msleep(CloseWaitStep);
    Guarded([this] { FormDestroy(); }); // disconnects once more, as the window's destruction does
    TUnixSignals::Watch(SIGUSR1, [] {});
    TryEntry(QStringLiteral("APP"), QStringLiteral("frmVolmark.Free"));
    CompleteReport();
}

template <class F> void TBatchRun::Guarded(F&& step)
{
    try {
        step();
    } catch (...) {
        const QString message = ErrorMessageOf(std::current_exception());
        if (FSession.Running())
            AppException(message);
        else
            NoteFailure(message);
    }
}

void TBatchRun::TryEntry(const QString& tag, const QString& text)
{
    try {
        LogFile().AddEntry(tag, text);
    } catch (...) {
        NoteFailure(ErrorMessageOf(std::current_exception()));
    }
}

void TBatchRun::NoteFailure(const QString& reason)
{
    FExitCode = ExitFailure;
    FFailureNoted = true;
    FReport.AddReason(reason);
}

void TBatchRun::CompleteReport()
{
    FReport.Loaded = FScriptLoaded;
    FReport.Host = FView.HostText();
    FReport.Port = FView.PortValue();
    FReport.LineIndex = FSession.CommandIndex();
    FReport.LineCount = FView.CommandLineCount();
    if (FReport.LineIndex < FReport.LineCount) {
        const TScriptLine line =
            TScriptLine::Parse(FView.CommandLine(FReport.LineIndex), FEchoDevider);
        FReport.ExpectedEcho = line.ExpectedEcho;
        FReport.CommandLength = line.Command.toUcs4().size(); // never the command itself
    }
    FReport.Connected = FView.EverConnected();
    FReport.LastReceived = FView.LastReceivedLine();
}

// ---------------------------------------------------------------- the window's part

void TBatchRun::FormCreate()
{
    FScriptFiles.clear();
    FSession.ClearHistory();
    FLanguage.SetLanguage(1033);
    LoadScriptList();
    AppLoadState();
    SetBatchMode(false);
}

void TBatchRun::FormDestroy()
{
    FScriptFiles.clear();
    FSession.ClearHistory();
    FSession.Disconnect();
}

void TBatchRun::LoadScriptList()
{
    if (TScriptLibrary().ListScriptFiles(FScriptFiles)) {
        FScriptNames.clear();
        for (const QString& file : std::as_const(FScriptFiles))
            FScriptNames.append(TScriptLibrary::ScriptNameOf(file));
        FCurrentScript.clear(); // the list starts without a selection
    }
}

void TBatchRun::LoadScript(const QString& name)
{
    FView.SetCommandLines({});
    const std::optional<TScriptContent> content =
        TScriptLibrary().ReadScript(name, FKeys.ScriptKey());
    if (!content)
        return;
    if (content->ServerName)
        FView.SetHostText(*content->ServerName);
    if (content->ServerPort)
        FView.SetPortValue(TScriptLibrary::PortFromText(*content->ServerPort));
    FView.SetCommandLines(TBatchView::PaneLines(content->Lines));
    FSession.SetCharset(content->Charset); // the device's character set, as stored
    SetCurrentScript(name);
    FScriptLoaded = true;
}

void TBatchRun::AppLoadState()
{
    try {
        TRunStateTarget target(*this);
        TAppStateFile().Load(target, FKeys.StateKey());
    } catch (...) {
        try {
            LogFile().AddEntry(QStringLiteral("ERROR"), QStringLiteral("Error AppLoadState"));
        } catch (...) {
            NoteFailure(ErrorMessageOf(std::current_exception()));
        }
        TAppTerminate::Request();
        throw;
    }
}

void TBatchRun::SetCurrentScript(const QString& name)
{
    qsizetype index = FScriptNames.indexOf(name);
    if (index < 0) {
        for (qsizetype i = 0; i < FScriptNames.size() && index < 0; ++i)
            if (FScriptNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
                index = i;
    }
    FCurrentScript = index < 0 ? QString() : FScriptNames.at(index);
}

void TBatchRun::RunScript()
{
    FSession.RunScript();
}

void TBatchRun::CloseConnection()
{
    FSession.CloseConnection();
}

// ---------------------------------------------------------------- the unattended run's own

void TBatchRun::SetBatchMode(bool batchMode)
{
    FSession.SetBatchMode(batchMode);
}

void TBatchRun::StartTimeout()
{
    tmTimeOut.start();
}

void TBatchRun::tmTimeOutTimer()
{
    if (!FSession.BatchMode())
        return;
    FExitCode = ExitFailure;
    // The quit first: the entry may fail, the run must end all the same. The
    // timer keeps running; the loop ends before it fires again.
    PostQuitRequest();
    FReport.AddReason(QStringLiteral("no output for %1 ms (time-out)").arg(tmTimeOut.interval()));
    TryEntry(QStringLiteral("App"),
             QStringLiteral("Close app on timeout %1").arg(tmTimeOut.interval()));
}

void TBatchRun::SignalReceived(int signo)
{
    FExitCode = ExitFailure;
    PostQuitRequest();
    const QString name = QString::fromLatin1(TUnixSignals::Name(signo));
    FReport.AddReason(name.isEmpty() ? QStringLiteral("signal %1").arg(signo)
                                     : QStringLiteral("signal %1 (%2)").arg(signo).arg(name));
    // Once the shutdown writes its closing entries, no entry comes between.
    if (!FShuttingDown)
        TryEntry(QStringLiteral("App"), QStringLiteral("Close app on signal %1").arg(signo));
}

void TBatchRun::AppException(const QString& message)
{
    // Outside a run there is nobody to tell: the error is dropped.
    if (!FSession.Running())
        return;
    FExitCode = ExitFailure;
    FReport.AddReason(message);
    TryEntry(QStringLiteral("ERROR"), message);
    FailureBeeps();
}

void TBatchRun::PostQuitRequest()
{
    FQuitRequested = true;
    if (FLoop)
        FLoop->exit(0);
}

void TBatchRun::RunMessageLoop()
{
    if (FQuitRequested || TAppTerminate::Requested())
        return;
    QEventLoop loop;
    const QMetaObject::Connection terminate =
        QObject::connect(&TAppTerminate::Instance(), &TAppTerminate::TerminateRequested, &loop,
                         [&loop] { loop.exit(0); });
    FLoop = &loop;
    // Nothing the loop runs lets an error out: the client hands its errors to
    // the view, the timer and the signals handle theirs.
    loop.exec();
    FLoop = nullptr;
    QObject::disconnect(terminate);
}

void TBatchRun::Beep()
{
    if (::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void TBatchRun::FailureBeeps()
{
    Beep();
    QThread::msleep(BeepPause);
    Beep();
}

// ---------------------------------------------------------------- the program's way

int RunUnattended(const QString& name)
{
    TKeyRing keys;
    TBatchRun run(keys);
    TUnixSignals::WatchEnding(
        {SIGTERM, SIGINT, SIGHUP}, [&run](int signo) { run.SignalReceived(signo); }, 255);
    auto line = [&run](auto write) {
        try {
            write();
        } catch (...) {
            run.NoteFailure(ErrorMessageOf(std::current_exception()));
        }
    };
    line([] { LogFile().WriteLine(kSeparatorLine); });
    line([] { LogFile().AddEntry(QStringLiteral("App"), "Started"); });
    int status = run.Run(name);
    line([] { LogFile().AddEntry(QStringLiteral("APP"), "Terminated"); });
    line([] { LogFile().WriteLine(kSeparatorLine); });
    // A signal during the closing lines: the run has failed all the same.
    TUnixSignals::DispatchPending();
    TUnixSignals::WatchEnding(
        {SIGTERM, SIGINT, SIGHUP}, [](int) {}, 255);
    if (run.ExitCode() != 0)
        status = 255;
    if (status != 0) {
        const QByteArray report = run.Report().Text().toLocal8Bit();
        std::fwrite(report.constData(), 1, static_cast<size_t>(report.size()), stderr);
        std::fflush(stderr);
    }
    return status;
}
