#pragma once
// The stored scripts and the state file as the main window uses them: the
// script list behind the script box, loading a script into the window,
// saving the window's script, deleting one, and the state file read at the
// start and written at the close. The files are the script library's and the
// state file's (TScriptLibrary, TAppStateFile), read and written with the
// key ring's keys; what the window shows and asks goes through
// IScriptStoreView.
//
// The state file keeps four settings, each owned where it is used: the
// selected script (the script box), the echo divider (here), the language
// (TLanguageSwitch) and the password digest (TKeyRing).

#include "store/IScriptStoreView.h"
#include "store/TAppStateFile.h"
#include "store/TScriptSettings.h"

#include <QString>
#include <QStringList>

class TKeyRing;
class TLanguageSwitch;

class TScriptStore {
public:
    // `view`, `keys` and `language` must outlive the store.
    TScriptStore(IScriptStoreView& view, TKeyRing& keys, TLanguageSwitch& language);
    TScriptStore(const TScriptStore&) = delete;
    TScriptStore& operator=(const TScriptStore&) = delete;

    // ---- The script list ----------------------------------------------------
    // Lists the folder's script files into the script box in the order of
    // TScriptLibrary::SortedScriptNames (nothing selected), and enables
    // Delete script when there are any. A missing folder leaves the list and
    // the box as they were.
    void LoadScriptList();
    // The listed script files (looked up without regard to letter case).
    const QStringList& ScriptFiles() const { return FScriptFiles; }
    // The scripts of the script box, in its order.
    QStringList ScriptNames() const { return FView.ScriptItems(); }
    // The selected script's name; empty when none is selected.
    QString CurrentScript() const;
    // Selects the script box's item of that name, the exact spelling first
    // (two listed files may differ only in letter case), then regardless of
    // letter case; no match selects nothing. No change event.
    void SetCurrentScript(const QString& name);

    // ---- Scripts --------------------------------------------------------------
    // Empties the command pane, then fills host, character set, port and pane
    // from the script and selects it. A script without a file leaves the pane
    // empty and the rest as it was; a file that does not read raises.
    void LoadScript(const QString& name);
    // A script picked in the script box: loads it.
    void cbScriptsChange();
    // Asks for a name (the selected script offered) and saves the window's
    // host, port, character set and command pane under it, encrypted while
    // protection is on; the list is read again and the saved script selected.
    void acSaveScriptExecute();
    // The run settings of the script in the window: taken from a loaded
    // script, saved with the window's script, changed in "Script settings".
    const TScriptSettings& ScriptSettings() const { return FSettings; }
    void SetScriptSettings(const TScriptSettings& settings) { FSettings = settings; }
    // Reads the list again and loads the script that was selected.
    void acLoadscriptListExecute();
    // Asks, then deletes the selected script and reads the list again.
    void acDeleteScriptExecute();

    // ---- The state file -------------------------------------------------------
    // The divider of expected echo and command in script lines.
    const QString& EchoDevider() const { return FEchoDevider; }
    void SetEchoDevider(const QString& divider) { FEchoDevider = divider; }
    // The four settings as they stand, as the state file keeps them.
    TAppStateValues StateValues() const;
    // Reads the state file into the settings. On failure: "ERROR" / "Error
    // AppLoadState", the application's termination request, and the error
    // passes on.
    void AppLoadState();
    // Writes the state file; on failure "ERROR" / "Error AppSaveState" and the
    // error passes on. A selected script whose name the file cannot hold (a
    // control character in it) is stored as no selection, and the user is
    // told so once per name.
    void AppSaveState();

private:
    IScriptStoreView& FView;
    TKeyRing& FKeys;
    TLanguageSwitch& FLanguage;
    QStringList FScriptFiles;
    QString FEchoDevider = QStringLiteral("<?>");
    TScriptSettings FSettings;
    // The selected script name that the state file could not keep and that
    // the user has been told about (AppSaveState).
    QString FUnstorableNameTold;
};
