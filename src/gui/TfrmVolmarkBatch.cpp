// The batch mode of the main window's session: its flag and the inactivity
// timer that the session restarts in batch mode. The unattended run itself
// needs no window (TBatchRun, src/core/batch); the window keeps these so its
// session can be driven in batch mode as well.
#include "TfrmVolmark.h"

#include <QTimer>

void TfrmVolmark::SetBatchMode(bool batchMode)
{
    Session().SetBatchMode(batchMode);
}

void TfrmVolmark::StartTimeout()
{
    tmTimeOut->start(); // (re)starts with the current interval
}
