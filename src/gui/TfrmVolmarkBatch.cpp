// The unattended run's operations of the main window. Placeholder bodies until
// the unattended run lands.
#include "TfrmVolmark.h"

#include <QTimer>

void TfrmVolmark::SetBatchMode(bool batchMode)
{
    Session().SetBatchMode(batchMode);
}

void TfrmVolmark::StartTimeout()
{
    tmTimeOut->start();
}

void TfrmVolmark::tmTimeOutTimer() {}
