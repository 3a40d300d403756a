#pragma once
// The interface language of a run: the identifier last asked for (what the
// state file keeps as LangID) and the switch to its language module.

#include <functional>

class TLanguageSwitch {
public:
    // `switched` runs after every switch; the window's makes every open
    // window set its texts again.
    explicit TLanguageSwitch(std::function<void()> switched = {});

    // Records `langID` whether or not a module for it exists, installs its
    // module (LoadLanguageModule; the module installed before stays when none
    // loads), then runs `switched`.
    void SetLanguage(int langID);
    // The identifier of the last SetLanguage; 0 before the first.
    int LangID() const { return FLangID; }

private:
    std::function<void()> FSwitched;
    int FLangID = 0;
};
