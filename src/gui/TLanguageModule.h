#pragma once
// Language modules (lang/TLanguageModule.h) and what the windows add to a
// switch: every open window sets its texts again.

#include "lang/TLanguageModule.h"

// Sends every open window a LanguageChange event, so each sets its texts from
// the installed module again (its retranslate()). Nothing else in a window
// changes.
void ReloadAllForms();
