#include "store/TScriptStore.h"

#include "lang/TLanguageSwitch.h"
#include "log/TLogFile.h"
#include "protect/TKeyRing.h"
#include "startup/TAppTerminate.h"
#include "store/IAppStateTarget.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"
#include "store/TScriptLibrary.h"

namespace {

// Where a state file load puts the four settings.
class TStoreStateTarget : public IAppStateTarget {
public:
    TStoreStateTarget(TScriptStore& store, TKeyRing& keys, TLanguageSwitch& language)
        : FStore(store), FKeys(keys), FLanguage(language)
    {
    }
    void SetSecurityID(const QString& securityID) override { FKeys.SetSecurityID(securityID); }
    void SetLanguage(int langID) override { FLanguage.SetLanguage(langID); }
    void SetEchoDevider(const QString& echoDevider) override { FStore.SetEchoDevider(echoDevider); }
    void SetCurrentScript(const QString& name) override { FStore.SetCurrentScript(name); }

private:
    TScriptStore& FStore;
    TKeyRing& FKeys;
    TLanguageSwitch& FLanguage;
};

// Writes the error entry; a log that cannot be written must not hide the
// error being reported.
void LogError(const QString& text) noexcept
{
    try {
        LogFile().AddEntry(QStringLiteral("ERROR"), text);
    } catch (...) {
    }
}

} // namespace

TScriptStore::TScriptStore(IScriptStoreView& view, TKeyRing& keys, TLanguageSwitch& language)
    : FView(view), FKeys(keys), FLanguage(language)
{
}

void TScriptStore::LoadScriptList()
{
    if (TScriptLibrary().ListScriptFiles(FScriptFiles))
        FView.SetScriptItems(TScriptLibrary::SortedScriptNames(FScriptFiles));
    FView.EnableScriptActions(!FScriptFiles.isEmpty());
}

QString TScriptStore::CurrentScript() const
{
    return FView.ScriptBoxText();
}

void TScriptStore::SetCurrentScript(const QString& name)
{
    FView.SelectScript(static_cast<int>(TScriptLibrary::ListedIndex(FView.ScriptItems(), name)));
}

void TScriptStore::LoadScript(const QString& name)
{
    FView.SetCommandPaneText(QString());
    const std::optional<TScript> script = TScriptLibrary().ReadScript(name, FKeys.ScriptKey());
    if (!script)
        return;
    if (script->ServerName)
        FView.SetHostText(*script->ServerName);
    FView.SetCharset(script->Charset);
    if (const std::optional<int> port = script->Port())
        FView.SetPortValue(*port);
    FView.SetCommandPaneText(TScriptLibrary::CommandPaneText(script->Lines));
    FSettings = script->Settings;
    SetCurrentScript(name);
}

void TScriptStore::cbScriptsChange()
{
    LoadScript(CurrentScript());
}

void TScriptStore::acSaveScriptExecute()
{
    const QString current = CurrentScript();
    const std::optional<QString> name = FView.AskScriptName(current);
    if (!name)
        return;
    // Another stored script than the selected one is replaced only when the
    // user says so (a name typed over the suggested one, Enter pressed).
    const TScriptLibrary library;
    const bool another = library.ScriptExists(*name) &&
                         (current.isEmpty() || TScriptLibrary::EscapesFolder(current) ||
                          library.ScriptPath(current) != library.ScriptPath(*name));
    if (another && !FView.ConfirmOverwriteScript(*name))
        return;
    TScript script;
    script.Name = *name;
    script.ServerName = FView.HostText();
    script.ServerPort = QString::number(FView.PortToSave());
    script.Charset = FView.Charset();
    script.Lines = FView.CommandPaneLines();
    script.Settings = FSettings;
    library.SaveScript(script, FKeys.Protected(), FKeys.ScriptKey());
    LoadScriptList();
    SetCurrentScript(*name);
}

void TScriptStore::acLoadscriptListExecute()
{
    const QString previous = CurrentScript();
    LoadScriptList();
    LoadScript(previous);
}

void TScriptStore::acDeleteScriptExecute()
{
    const QString name = CurrentScript();
    if (!FView.ConfirmDeleteScript(name))
        return;
    if (TScriptLibrary().DeleteScript(name))
        acLoadscriptListExecute();
}

TAppStateValues TScriptStore::StateValues() const
{
    TAppStateValues values;
    values.CurrentScriptName = CurrentScript();
    values.EchoDevider = FEchoDevider;
    values.LangID = static_cast<quint32>(FLanguage.LangID());
    values.SecurityID = FKeys.SecurityID();
    return values;
}

void TScriptStore::AppLoadState()
{
    TStoreStateTarget target(*this, FKeys, FLanguage);
    TAppStateFile().LoadAtStart(target, FKeys.StateKey());
}

void TScriptStore::AppSaveState()
{
    // A script's file name may hold a character that no stored document can
    // (a control character): then the state keeps no selected script rather
    // than nothing at all, so that closing the window is never blocked.
    TAppStateValues values = StateValues();
    const QString scriptName = values.CurrentScriptName;
    const std::optional<char32_t> unstorable = TISParamsXml::UnstorableCharacter(scriptName);
    if (unstorable)
        values.CurrentScriptName.clear();
    try {
        TAppStateFile().Save(values, FKeys.StateKey());
    } catch (...) {
        LogError(QStringLiteral("Error AppSaveState"));
        throw;
    }
    // Told once per name, after the save: the window may be closing.
    if (unstorable && FUnstorableNameTold != scriptName) {
        FUnstorableNameTold = scriptName;
        FView.TellUnstorableScriptName(scriptName, *unstorable);
    }
}
