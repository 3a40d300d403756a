#pragma once
// Windows language identifiers and what the program needs of each: the
// three-letter abbreviated language name (1033 ENU, 1049 RUS) that names a
// language module, and the locale whose toolkit translations go with it.
// An identifier not in the table is not a known language.

#include <QString>

struct TLanguageInfo {
    int LangID = 0;
    // Three uppercase letters, as Windows abbreviates the language ("ENU").
    const char* Abbreviation = "";
    // The locale name Qt's own translations are looked up by ("en_US").
    const char* LocaleName = "";
};

// The entry of a language identifier; nullptr when the identifier is unknown.
const TLanguageInfo* FindLanguage(int langID);

// The three-letter abbreviation of a language identifier; empty when unknown.
QString LanguageAbbreviation(int langID);
