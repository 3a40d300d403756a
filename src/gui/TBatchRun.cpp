#include "TBatchRun.h"

#include "TAppErrors.h"
#include "TAppTerminate.h"
#include "TfrmVolmark.h"
#include "log/TLogFile.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

struct TBatchState {
    int ExitCode = 0;
    bool QuitRequested = false;
    QPointer<QEventLoop> Loop; // the run's message loop while it runs
};

TBatchState& State()
{
    static TBatchState state;
    return state;
}

// Nobody can answer a message box in an unattended run: what would be shown
// in one goes to standard error.
void ReportToStandardError(const QString& message)
{
    std::fprintf(stderr, "volmark: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A log entry that must not stop the run's own error handling: when the log
// cannot be written, the text goes to standard error instead.
void EntryOrStandardError(const QString& tag, const QString& text)
{
    try {
        LogFile().AddEntry(tag, text);
    } catch (...) {
        ReportToStandardError(text);
        ReportToStandardError(TAppErrors::MessageOf(std::current_exception()));
    }
}

// The failure path of the run (an error while loading or starting it, a
// start-up that failed): the "ERROR" entry when there is a text for one, two
// beeps, exit code -1.
void Fail(const QString& message)
{
    if (!message.isEmpty())
        EntryOrStandardError(QStringLiteral("ERROR"), message);
    TBatchRun::FailureBeeps();
    TBatchRun::SetExitCode(TBatchRun::ExitFailure);
}

bool ScriptListed(const TfrmVolmark& window, const QString& fileName)
{
    return window.FScriptFiles.contains(fileName, Qt::CaseInsensitive);
}

void Shutdown(std::unique_ptr<TfrmVolmark>& window)
{
    Guarded([&] { window->CloseConnection(); });
    // The client may take a moment to report the connection closed.
    for (int step = 0; step < TBatchRun::CloseWaitSteps; ++step) {
        bool connected = false;
        Guarded([&] { connected = window->TelnetConnected(); });
        if (!connected)
            break;
        QThread::msleep(TBatchRun::CloseWaitStep);
    }
    window.reset(); // FormDestroy: disconnects once more
    EntryOrStandardError(QStringLiteral("APP"), QStringLiteral("frmVolmark.Free"));
}

QtMessageHandler gToolkitHandler = nullptr;

void UnattendedMessageHandler(QtMsgType type, const QMessageLogContext& context,
                              const QString& message)
{
    // The toolkit picked a runtime folder of its own; the window-less run
    // does not use one.
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (gToolkitHandler) {
        gToolkitHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

void TBatchRun::QuietToolkitNotices()
{
    gToolkitHandler = qInstallMessageHandler(UnattendedMessageHandler);
}

int TBatchRun::ExitCode()
{
    return State().ExitCode;
}

void TBatchRun::SetExitCode(int code)
{
    State().ExitCode = code;
}

void TBatchRun::PostQuitRequest()
{
    State().QuitRequested = true;
    if (State().Loop)
        State().Loop->exit(0);
}

bool TBatchRun::QuitRequested()
{
    return State().QuitRequested;
}

void TBatchRun::Attach(TfrmVolmark& window)
{
    QObject::connect(&window, &TfrmVolmark::QuitRequested, &window,
                     [] { TBatchRun::PostQuitRequest(); });
}

void TBatchRun::RunMessageLoop()
{
    if (State().QuitRequested || TAppTerminate::Requested())
        return;
    QEventLoop loop;
    const QMetaObject::Connection terminate =
        QObject::connect(&TAppTerminate::Instance(), &TAppTerminate::TerminateRequested, &loop,
                         [&loop] { loop.exit(0); });
    State().Loop = &loop;
    // Anything the loop runs is guarded by its own handler: errors reach the
    // application's error handler, never this frame.
    loop.exec();
    State().Loop = nullptr;
    QObject::disconnect(terminate);
}

void TBatchRun::Beep()
{
    QApplication::beep();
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

void TBatchRun::Reset()
{
    State().ExitCode = 0;
    State().QuitRequested = false;
}

int RunBatch(const QString& name)
{
    TBatchRun::Reset();
    const QString fileName = name + QStringLiteral(".xml");

    // The window is made with the errors of its creation (an unreadable state
    // file) reported on standard error: nobody could answer a box.
    std::unique_ptr<TfrmVolmark> window;
    {
        TScopedErrorHandler creation(ReportToStandardError);
        window = std::make_unique<TfrmVolmark>(); // FormCreate; never shown
    }
    TBatchRun::Attach(*window);

    // From here on errors raised while a message is handled go to
    // AppException, as long as the window exists.
    TScopedErrorHandler batchErrors([](const QString& message) {
        if (frmVolmark)
            frmVolmark->AppException(message);
    });
    try {
        window->ApplySecurityKey(); // the script key from the stored digest, no prompt
        LogFile().AddEntry(QStringLiteral("APP"), "TfrmVolmark.Create");
        TBatchRun::SetExitCode(0);
        window->SetBatchMode(true);
        window->StartTimeout(); // covers loading, connecting and the first output
        LogFile().AddEntry(QStringLiteral("RUN"),
                           QStringLiteral("ScriptFileName \"") + fileName + QLatin1Char('"'));
        if (TAppTerminate::Requested()) {
            // Start-up failed (its error is logged and on standard error): the
            // script is not run, and the run has failed.
            Fail(QString());
        } else if (!ScriptListed(*window, fileName)) {
            Fail(QStringLiteral("Скрипт \"") + name + QStringLiteral("\" не существует!"));
        } else {
            window->LoadScript(name);
            window->RunScript(); // connects; the connected notification takes the first step
            TBatchRun::RunMessageLoop();
        }
    } catch (...) {
        Fail(TAppErrors::MessageOf(std::current_exception()));
    }
    Shutdown(window);
    return TBatchRun::ExitCode() & 0xFF;
}
