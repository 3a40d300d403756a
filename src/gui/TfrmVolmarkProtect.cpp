// Password protection: operations of the main window. Placeholder bodies
// until the protection lands: without a password the program is unlocked; a
// stored password cannot be checked yet, so the run ends.
#include "TfrmVolmark.h"

#include "TAppTerminate.h"

void TfrmVolmark::CheckPassword()
{
    FUnlocked = SecurityID().isEmpty();
    if (!FUnlocked)
        TAppTerminate::Request();
}

void TfrmVolmark::ApplySecurityKey() {}
