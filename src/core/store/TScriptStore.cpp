#include "store/TScriptStore.h"

#include "lang/TLanguageSwitch.h"
#include "log/TLogFile.h"
#include "protect/TKeyRing.h"
#include "store/IAppStateTarget.h"
#include "store/TISParamsXml.h"
#include "store/TScriptLibrary.h"

namespace {

// Where a state file load puts the four settings; the selected script's name
// is kept for the caller.
class TStoreStateTarget : public IAppStateTarget {
public:
    TStoreStateTarget(TScriptStore& store, TKeyRing& keys, TLanguageSwitch& language)
        : FStore(store), FKeys(keys), FLanguage(language)
    {
    }
    void SetSecurityID(const QString& securityID) override { FKeys.SetSecurityID(securityID); }
    void SetLanguage(int langID) override { FLanguage.SetLanguage(langID); }
    void SetEchoDevider(const QString& echoDevider) override { FStore.SetEchoDevider(echoDevider); }
    void SetCurrentScript(const QString& name) override { CurrentScript = name; }

    std::optional<QString> CurrentScript;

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

TScriptStore::TScriptStore(TKeyRing& keys, TLanguageSwitch& language)
    : FKeys(keys), FLanguage(language)
{
}

bool TScriptStore::ListScripts()
{
    return TScriptLibrary().ListScriptFiles(FScriptFiles);
}

QStringList TScriptStore::ScriptNames() const
{
    return TScriptLibrary::SortedScriptNames(FScriptFiles);
}

int TScriptStore::ScriptIndex(const QStringList& names, const QString& name)
{
    return static_cast<int>(TScriptLibrary::ListedIndex(names, name));
}

std::optional<TScript> TScriptStore::LoadScript(const QString& name) const
{
    return TScriptLibrary().ReadScript(name, FKeys.ScriptKey());
}

bool TScriptStore::ReplacesAnotherScript(const QString& current, const QString& name) const
{
    const TScriptLibrary library;
    return library.ScriptExists(name) &&
           (current.isEmpty() || TScriptLibrary::EscapesFolder(current) ||
            library.ScriptPath(current) != library.ScriptPath(name));
}

void TScriptStore::SaveScript(const TScript& script) const
{
    TScriptLibrary().SaveScript(script, FKeys.Protected(), FKeys.ScriptKey());
}

bool TScriptStore::DeleteScript(const QString& name) const
{
    return TScriptLibrary().DeleteScript(name);
}

TAppStateValues TScriptStore::StateValues(const QString& currentScript) const
{
    TAppStateValues values;
    values.CurrentScriptName = currentScript;
    values.EchoDevider = FEchoDevider;
    values.LangID = static_cast<quint32>(FLanguage.LangID());
    values.SecurityID = FKeys.SecurityID();
    return values;
}

std::optional<QString> TScriptStore::AppLoadState()
{
    TStoreStateTarget target(*this, FKeys, FLanguage);
    TAppStateFile().LoadAtStart(target, FKeys.StateKey());
    return target.CurrentScript;
}

std::optional<char32_t> TScriptStore::AppSaveState(const QString& currentScript)
{
    // A script's file name may hold a character that no stored document can
    // (a control character): then the state keeps no selected script rather
    // than nothing at all, so that closing the window is never blocked.
    TAppStateValues values = StateValues(currentScript);
    const std::optional<char32_t> unstorable = TISParamsXml::UnstorableCharacter(currentScript);
    if (unstorable)
        values.CurrentScriptName.clear();
    try {
        TAppStateFile().Save(values, FKeys.StateKey());
    } catch (...) {
        LogError(QStringLiteral("Error AppSaveState"));
        throw;
    }
    // Told once per name, after the save: the window may be closing.
    if (!unstorable || FUnstorableNameTold == currentScript)
        return std::nullopt;
    FUnstorableNameTold = currentScript;
    return unstorable;
}
