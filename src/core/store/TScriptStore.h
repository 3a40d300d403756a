#pragma once
// The stored scripts and the state file as the window uses them: the sorted
// list of the folder's scripts, a script read into a TScript and saved from
// one (with the check whether the save replaces another stored script),
// deleting one, and the state file read at the start and written at the
// close. The files are the script library's and the state file's
// (TScriptLibrary, TAppStateFile), read and written with the key ring's keys.
// The store shows nothing and asks nobody: the window's handlers ask the user
// and move values between its controls and these verbs. The script box, and
// so the selected script, is the window's; the verbs take its name.
//
// The state file keeps four settings, each owned where it is used: the
// selected script (the window's script box), the echo divider (here), the
// language (TLanguageSwitch) and the password digest (TKeyRing).

#include "store/TAppStateFile.h"
#include "store/TScript.h"

#include <QString>
#include <QStringList>

#include <optional>

class TKeyRing;
class TLanguageSwitch;

class TScriptStore {
public:
    // `keys` and `language` must outlive the store.
    TScriptStore(TKeyRing& keys, TLanguageSwitch& language);
    TScriptStore(const TScriptStore&) = delete;
    TScriptStore& operator=(const TScriptStore&) = delete;

    // ---- The script list ----------------------------------------------------
    // Reads the folder's list of script files. False, the list kept as it
    // was, when the folder does not exist.
    bool ListScripts();
    // The scripts of the list last read, in the order of
    // TScriptLibrary::SortedScriptNames (the script box's order).
    QStringList ScriptNames() const;
    // Whether the list last read holds any script (Delete script is offered
    // only then).
    bool HaveScripts() const { return !FScriptFiles.isEmpty(); }
    // The index in `names` of the item that `name` selects: the exact spelling
    // first (two listed files may differ only in letter case), then
    // regardless of letter case; -1 when none matches.
    static int ScriptIndex(const QStringList& names, const QString& name);

    // ---- Scripts --------------------------------------------------------------
    // The stored script, read with the script key; std::nullopt when it has
    // no file. A file that does not read raises (TScriptLibrary::ReadScript).
    std::optional<TScript> LoadScript(const QString& name) const;
    // Whether saving under `name` would replace another stored script than
    // `current`, the selected one (empty: none), which only the user's yes
    // allows. Saving the selected script itself (letter case ignored) or
    // under a new name replaces nothing else.
    bool ReplacesAnotherScript(const QString& current, const QString& name) const;
    // Writes the script under its name, encrypted while protection is on.
    void SaveScript(const TScript& script) const;
    // Deletes the script's file; false when there was none.
    bool DeleteScript(const QString& name) const;

    // ---- The state file -------------------------------------------------------
    // The divider of expected echo and command in script lines.
    const QString& EchoDevider() const { return FEchoDevider; }
    void SetEchoDevider(const QString& divider) { FEchoDevider = divider; }
    // The four settings as they stand, with `currentScript` as the selected
    // script, as the state file keeps them.
    TAppStateValues StateValues(const QString& currentScript) const;
    // Reads the state file into the settings and gives the selected script's
    // name it stores (none when it stores none). On failure: "ERROR" / "Error
    // AppLoadState", the application's termination request, and the error
    // passes on.
    std::optional<QString> AppLoadState();
    // Writes the state file with `currentScript` as the selected script; on
    // failure "ERROR" / "Error AppSaveState" and the error passes on. A name
    // the file cannot hold (a control character in it) is stored as no
    // selection; the character that stands in the way is given back the first
    // time for that name, so the user is told once.
    std::optional<char32_t> AppSaveState(const QString& currentScript);

private:
    TKeyRing& FKeys;
    TLanguageSwitch& FLanguage;
    QStringList FScriptFiles;
    QString FEchoDevider = QStringLiteral("<?>");
    // The selected script name that the state file could not keep and that
    // has been given back to be told (AppSaveState).
    QString FUnstorableNameTold;
};
