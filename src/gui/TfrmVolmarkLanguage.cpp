// Language switching and the dialogs of the main window. Placeholder bodies
// until the language modules and dialogs land: the program's own Russian
// texts stay whatever language is asked for.
#include "TfrmVolmark.h"

void TfrmVolmark::SetLanguage(int langId)
{
    FLangID = langId;
}

void TfrmVolmark::acAboutExecute() {}

void TfrmVolmark::acPropertyExecute() {}
