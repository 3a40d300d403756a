#include "TProgram.h"

#include "TAppErrors.h"
#include "TfrmVolmark.h"
#include "batch/TBatchRun.h"
#include "log/TLogFile.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "startup/TUnixSignals.h"

#include <QApplication>

#include <csignal>
#include <memory>

namespace {

void CloseMainWindow()
{
    if (frmVolmark)
        frmVolmark->CloseFromSystem();
}

int RunInteractive()
{
    // A termination request ends the running message loop, and any modal
    // loop inside it. Before the loop runs there is nothing to end (and
    // QCoreApplication::exit() would make every later loop return at once):
    // the flag keeps the loop from starting instead.
    bool inLoop = false;
    const QMetaObject::Connection ending =
        QObject::connect(&TAppTerminate::Instance(), &TAppTerminate::TerminateRequested, [&inLoop] {
            if (inLoop)
                QCoreApplication::exit(0);
        });
    if (!TAppTerminate::Requested()) {
        frmVolmark->show(); // runs FormShow
        if (!TAppTerminate::Requested()) {
            inLoop = true;
            QApplication::exec();
            inLoop = false;
        }
    }
    QObject::disconnect(ending);
    return 0;
}

} // namespace

int RunProgram(const QStringList& arguments)
{
    if (arguments.size() == 1)
        return RunUnattended(arguments.first());
    // SIGTERM and SIGINT close the window as its close box does, so the state
    // is saved on a session logout or Ctrl+C as well. Watched from before the
    // first log line on: a signal that comes before the window is shown waits
    // until it is.
    TUnixSignals::Watch(SIGTERM, [] { Guarded(CloseMainWindow); });
    TUnixSignals::Watch(SIGINT, [] { Guarded(CloseMainWindow); });
    LogFile().WriteLine(kSeparatorLine);
    LogFile().AddEntry(QStringLiteral("App"), "Started");
    TKeyRing keys;
    auto window = std::make_unique<TfrmVolmark>(keys); // sets frmVolmark, runs FormCreate
    const int exitCode = RunInteractive();
    LogFile().AddEntry(QStringLiteral("APP"), "Terminated");
    LogFile().WriteLine(kSeparatorLine);
    window.reset(); // FormDestroy: the last "DisConnect" entry
    TUnixSignals::Unwatch(SIGTERM);
    TUnixSignals::Unwatch(SIGINT);
    return exitCode;
}
