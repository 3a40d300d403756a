#include "batch/TBatchRun.h"

#include "common/TErrors.h"
#include "log/TLogFile.h"
#include "output/TOutputStore.h"
#include "protect/TKeyRing.h"
#include "session/TScriptLine.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "startup/TUnixSignals.h"
#include "store/IAppStateTarget.h"
#include "store/TAppStateFile.h"
#include "store/TScriptLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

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

// The "ERROR" entry of a script whose file stores no host.
QString NoHostMessage(const QString& name)
{
    return QCoreApplication::translate("TBatchRun", "В скрипте \"%1\" не сохранён сервер")
        .arg(name);
}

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

TBatchRun::TBatchRun(TKeyRing& keys) : FKeys(keys)
{
    FEngine.SetTimeoutInterval(TimeoutInterval);
    // What the run does with what the engine tells. No error leaves these:
    // the entries they write are guarded.
    QObject::connect(&FEngine, &TRunEngine::TimedOut, &FEngine,
                     [this](int interval) { tmTimeOutTimer(interval); });
    QObject::connect(&FEngine, &TRunEngine::RunEnded, &FEngine, [this] { PostQuitRequest(); });
    QObject::connect(&FEngine, &TRunEngine::Failure, &FEngine,
                     [this](const QString& message) { AppException(message); });
    QObject::connect(&FEngine, &TRunEngine::ConnectFailed, &FEngine,
                     [this](const QString& message) {
                         // The run cannot start: it ends as one whose connect
                         // raised.
                         PostQuitRequest();
                         Fail(message, message);
                     });
    // A failure text ends the run as the time-out does; a close before the
    // script's end that the script requires is a failure of the run.
    QObject::connect(
        &FEngine, &TRunEngine::FailTextArrived, &FEngine, [this](int, const QString& text) {
            if (FQuitRequested)
                return;
            FExitCode = ExitFailure;
            PostQuitRequest();
            FReport.AddReason(
                QStringLiteral("failure text %1 received").arg(TFailureReport::Quoted(text)));
        });
    QObject::connect(&FEngine, &TRunEngine::EndMissing, &FEngine, [this](int) {
        FExitCode = ExitFailure;
        FReport.AddReason(
            QStringLiteral("the server closed the connection before the end of the script"));
    });
    QObject::connect(&FEngine, &TRunEngine::ConnectionChanged, &FEngine,
                     [this](TConnectionState state) {
                         FEverConnected = FEverConnected || state == TConnectionState::Connected;
                     });
    QObject::connect(&FEngine, &TRunEngine::PauseEnded, &FEngine, [this] {
        if (const int signo = std::exchange(FSignalOwed, 0))
            SignalReceived(signo);
    });
    // As in the main window: SIGUSR1 disconnects the client unconditionally
    // (the disconnected notification follows).
    TUnixSignals::Watch(SIGUSR1, [this] { Guarded([this] { FEngine.Disconnect(); }); });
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
            if (!FScriptLoaded) {
                // Gone between the listing and the load.
                Fail(QStringLiteral("Скрипт \"") + name + QStringLiteral("\" не существует!"),
                     QStringLiteral("no script %1 in the folder %2")
                         .arg(TFailureReport::Quoted(name),
                              QDir(QStringLiteral("Script")).absolutePath()));
            } else if (!FScript.HasHost()) {
                // Nothing to connect to: the run must not guess a server.
                Fail(NoHostMessage(name), QStringLiteral("no host stored"));
            } else if (const QString missing = TakeSecrets(); !missing.isEmpty()) {
                // Without every secret the run cannot do its work: it ends
                // before it connects anywhere.
                Fail(QCoreApplication::translate(
                         "TBatchRun", "Не задана переменная окружения \"%1\" (секрет скрипта)")
                         .arg(missing),
                     QStringLiteral("the environment variable %1 is not set (a secret of the "
                                    "script)")
                         .arg(missing));
            } else {
                RunScript(); // connects; the connected notification takes the first step
                RunMessageLoop();
            }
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
    // A signal that came while no loop ran ends the run as one that comes
    // during the loop does.
    TUnixSignals::DispatchPending();
    if (const int signo = std::exchange(FSignalOwed, 0))
        SignalReceived(signo);
    FShuttingDown = true;
    Guarded([this] { CloseConnection(); });
    WaitForPauseEnd();
    // The client may take a moment to report the connection closed.
    for (int step = 0; step < CloseWaitSteps && FEngine.Connected(); ++step)
        Wait(CloseWaitStep);
    Guarded([this] { FormDestroy(); }); // disconnects once more, as the window's destruction does
    WaitForPauseEnd();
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
        if (FEngine.Running())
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
    FReport.Host = FEngine.Host();
    FReport.Port = FEngine.Port();
    FReport.LineIndex = FEngine.CommandIndex();
    FReport.LineCount = FEngine.LineCount();
    if (FReport.LineIndex < FReport.LineCount) {
        const TScriptLine line = TScriptLine::Parse(FEngine.Line(FReport.LineIndex), FEchoDevider);
        FReport.ExpectedEcho = line.ExpectedEcho;
        FReport.CommandLength = line.Command.toUcs4().size(); // never the command itself
    }
    FReport.Connected = FEverConnected;
    FReport.LastReceived = LastReceivedLine();
}

QString TBatchRun::LastReceivedLine() const
{
    return FEngine.LastReceivedLine().right(kShownLine);
}

void TBatchRun::Wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void TBatchRun::WaitForPauseEnd()
{
    if (!FEngine.Pausing())
        return;
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&FEngine, &TRunEngine::PauseEnded, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(ended);
}

// ---------------------------------------------------------------- the window's part

void TBatchRun::FormCreate()
{
    FScriptFiles.clear();
    FEngine.ClearHistory();
    FLanguage.SetLanguage(1033);
    LoadScriptList();
    AppLoadState();
    SetBatchMode(false);
}

void TBatchRun::FormDestroy()
{
    FScriptFiles.clear();
    FEngine.ClearHistory();
    FEngine.Disconnect();
}

void TBatchRun::LoadScriptList()
{
    if (TScriptLibrary().ListScriptFiles(FScriptFiles)) {
        FScriptNames = TScriptLibrary::ScriptNamesOf(FScriptFiles);
        FCurrentScript.clear(); // the list starts without a selection
    }
}

void TBatchRun::LoadScript(const QString& name)
{
    std::optional<TScript> script = TScriptLibrary().ReadScript(name, FKeys.ScriptKey());
    if (!script)
        return;
    FScript = std::move(*script);
    FEngine.LoadScript(FScript);
    // The script's own inactivity time-out replaces the 15 s from here on.
    if (FScript.Settings.TimeoutSeconds > 0)
        FEngine.SetTimeoutInterval(FScript.Settings.TimeoutSeconds * 1000);
    SetCurrentScript(name);
    FScriptLoaded = true;
}

QString TBatchRun::TakeSecrets()
{
    QHash<QString, QString> values;
    for (const QString& name : FScript.Settings.Secrets) {
        const QByteArray variable = name.toLatin1();
        if (!qEnvironmentVariableIsSet(variable.constData()))
            return name;
        values.insert(name, QString::fromLocal8Bit(qgetenv(variable.constData())));
    }
    FEngine.SetSecretValues(values);
    return QString();
}

void TBatchRun::AppLoadState()
{
    TRunStateTarget target(*this);
    TAppStateFile().LoadAtStart(target, FKeys.StateKey(),
                                [this](const QString& message) { NoteFailure(message); });
}

void TBatchRun::SetCurrentScript(const QString& name)
{
    FCurrentScript = TScriptLibrary::ListedName(FScriptNames, name);
    FEngine.SetScriptName(FCurrentScript); // the script box's text, which the run's entry names
}

void TBatchRun::RunScript()
{
    FEngine.SetEchoDevider(FEchoDevider);
    FEngine.Run();
}

void TBatchRun::CloseConnection()
{
    // As the window's CloseConnection: only a connection that is open; a
    // connect still under way ends with the disconnect of the destruction.
    if (FEngine.Connected())
        FEngine.Disconnect();
}

// ---------------------------------------------------------------- the unattended run's own

void TBatchRun::SetBatchMode(bool batchMode)
{
    FEngine.SetBatchMode(batchMode);
}

void TBatchRun::StartTimeout()
{
    FEngine.StartTimeout();
}

void TBatchRun::tmTimeOutTimer(int interval)
{
    // Once the run is ending, the loop would have ended before the timer
    // fired again.
    if (!FEngine.BatchMode() || FQuitRequested)
        return;
    FExitCode = ExitFailure;
    // The quit first: the entry may fail, the run must end all the same.
    PostQuitRequest();
    FReport.AddReason(QStringLiteral("no output for %1 ms (time-out)").arg(interval));
    TryEntry(QStringLiteral("App"), QStringLiteral("Close app on timeout %1").arg(interval));
}

void TBatchRun::SignalReceived(int signo)
{
    if (FEngine.Pausing() && !FShuttingDown) {
        FSignalOwed = FSignalOwed ? FSignalOwed : signo; // taken once the pause is over
        return;
    }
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
    if (!FEngine.Running())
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
    // Nothing the loop runs lets an error out: the engine hands its errors to
    // the run, the timer and the signals handle theirs.
    loop.exec();
    FLoop = nullptr;
    QObject::disconnect(terminate);
    // A pause that was under way is one step of the loop: it ends first.
    WaitForPauseEnd();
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
