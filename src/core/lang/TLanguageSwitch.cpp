/*
 * Records the identifier, asks LoadLanguageModule to install its module, then calls the optional
 * switched callback.
 */
#include "lang/TLanguageSwitch.h"

#include "lang/TLanguageModule.h"

#include <utility>

TLanguageSwitch::TLanguageSwitch(std::function<void()> switched) : FSwitched(std::move(switched)) {}

void TLanguageSwitch::SetLanguage(int langID)
{
    FLangID = langID;
    LoadLanguageModule(langID);
    if (FSwitched)
        FSwitched();
}
