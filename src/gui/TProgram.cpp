#include "TProgram.h"

#include "TAppTerminate.h"
#include "TBatchRun.h"
#include "TUnixSignals.h"
#include "TfrmVolmark.h"
#include "log/TLogFile.h"

#include <QApplication>
#include <QThread>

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
    // SIGTERM and SIGINT close the window as its close box does, so the state
    // is saved on a session logout or Ctrl+C as well.
    TUnixSignals::Watch(SIGTERM, CloseMainWindow);
    TUnixSignals::Watch(SIGINT, CloseMainWindow);
    // A termination request ends the running message loop, and any modal
    // loop inside it. Before the loop runs there is nothing to end: the flag
    // keeps the loop from starting.
    const QMetaObject::Connection ending =
        QObject::connect(&TAppTerminate::Instance(), &TAppTerminate::TerminateRequested, [] {
            if (QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(0);
        });
    if (!TAppTerminate::Requested()) {
        frmVolmark->show(); // runs FormShow
        if (!TAppTerminate::Requested())
            QApplication::exec();
    }
    QObject::disconnect(ending);
    TUnixSignals::Unwatch(SIGTERM);
    TUnixSignals::Unwatch(SIGINT);
    return 0;
}

} // namespace

int RunProgram(const QStringList& arguments)
{
    int exitCode = 0;
    std::unique_ptr<TfrmVolmark> window;
    LogFile().WriteLine(kSeparatorLine);
    LogFile().AddEntry(QStringLiteral("App"), "Started");
    if (arguments.size() == 1) {
        exitCode = RunBatch(arguments.first());
    } else {
        window = std::make_unique<TfrmVolmark>(); // runs FormCreate
        frmVolmark = window.get();
        exitCode = RunInteractive();
    }
    LogFile().AddEntry(QStringLiteral("APP"), "Terminated");
    LogFile().WriteLine(kSeparatorLine);
    window.reset(); // FormDestroy: the last "DisConnect" entry
    frmVolmark = nullptr;
    return exitCode;
}
