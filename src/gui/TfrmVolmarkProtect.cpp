// Password protection: operations of the main window. The work is in core
// (protect/): the digest and the key derivation; here are the start-up prompt
// and the window's fields. (The protection step of the settings save is
// RunProtectionStep, protect/TProtectionStep.h, called by the settings
// dialog's view of the window in TfrmVolmarkLanguage.cpp.)
#include "TfrmVolmark.h"

#include "TfrmPassword.h"
#include "log/TLogFile.h"
#include "startup/TAppTerminate.h"

void TfrmVolmark::CheckPassword()
{
    if (SecurityID().isEmpty()) {
        FUnlocked = true;
        return;
    }
    TfrmPassword prompt(this);
    if (prompt.exec() != QDialog::Accepted) {
        TAppTerminate::Request(); // cancelled: nothing is logged
        return;
    }
    if (FKeys.Unlock(prompt.GetPassword())) {
        FUnlocked = true;
    } else {
        LogFile().AddEntry(QStringLiteral("ERROR"), QStringLiteral("Password incorrect"));
        TAppTerminate::Request();
    }
}
