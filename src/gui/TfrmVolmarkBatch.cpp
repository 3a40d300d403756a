// The unattended run's operations of the main window: the batch mode flag,
// the inactivity timer and the error handler of the run.
#include "TfrmVolmark.h"

#include "TBatchRun.h"
#include "log/TLogFile.h"

#include <QTimer>

void TfrmVolmark::SetBatchMode(bool batchMode)
{
    Session().SetBatchMode(batchMode);
}

void TfrmVolmark::StartTimeout()
{
    tmTimeOut->start(); // (re)starts with the current interval
}

void TfrmVolmark::tmTimeOutTimer()
{
    if (!Session().BatchMode())
        return;
    TBatchRun::SetExitCode(TBatchRun::ExitFailure);
    LogFile().AddEntry(QStringLiteral("App"),
                       QStringLiteral("Close app on timeout %1").arg(tmTimeOut->interval()));
    // The timer keeps running: the loop ends before it fires again.
    PostQuitRequest();
}

void TfrmVolmark::AppException(const QString& message)
{
    // Outside a run there is nobody to tell: the error is dropped.
    if (!Session().Running())
        return;
    TBatchRun::SetExitCode(TBatchRun::ExitFailure);
    LogFile().AddEntry(QStringLiteral("ERROR"), message);
    TBatchRun::FailureBeeps();
}
