/*
 * Adapts the main window to the settings host the dialog talks to: each setting is forwarded to
 * the script store, key ring or language switch it belongs to, and state saving goes through the
 * callback the window supplies. Protection is delegated to ChangeProtection over the script names
 * and selected script taken at construction, so later changes to the script box do not reach it.
 * The protection result is then mapped onto the report the dialog receives.
 */
#include "TMainWindowSettings.h"

#include "lang/TLanguageSwitch.h"
#include "protect/TKeyRing.h"
#include "store/TProtectionStep.h"
#include "store/TScriptStore.h"

#include <utility>

TMainWindowSettings::TMainWindowSettings(QWidget& window, QList<QAction*> actions,
                                         TScriptStore& store, TKeyRing& keys,
                                         TLanguageSwitch& language, QStringList scriptNames,
                                         QString currentScript, std::function<void()> saveState)
    : FWindow(window), FActions(std::move(actions)), FStore(store), FKeys(keys),
      FLanguage(language), FScriptNames(std::move(scriptNames)),
      FCurrentScript(std::move(currentScript)), FSaveState(std::move(saveState))
{
}

QString TMainWindowSettings::EchoDevider() const
{
    return FStore.EchoDevider();
}

void TMainWindowSettings::SetEchoDevider(const QString& devider)
{
    FStore.SetEchoDevider(devider);
}

QString TMainWindowSettings::SecurityID() const
{
    return FKeys.SecurityID();
}

int TMainWindowSettings::LangID() const
{
    return FLanguage.LangID();
}

void TMainWindowSettings::SetLanguage(int langID)
{
    FLanguage.SetLanguage(langID);
}

void TMainWindowSettings::AppSaveState()
{
    FSaveState();
}

TProtectionReport TMainWindowSettings::ApplyProtection(bool protect, const QString& password1,
                                                       const QString& password2)
{
    // The state file changes with the scripts, in one transaction: the
    // settings as they are now, with the new SecurityID.
    const TProtectionResult result = ChangeProtection(
        FKeys, protect, password1, password2, FScriptNames, FStore.StateValues(FCurrentScript));
    // A refusal yields a report with the file and incomplete parts left empty; only an accepted
    // change carries the files left and the incomplete set from the result.
    switch (result.Refusal) {
    case TProtectionRefusal::PasswordTooShort:
        return {TProtectionOutcome::PasswordTooShort, {}, {}};
    case TProtectionRefusal::PasswordsDiffer:
        return {TProtectionOutcome::PasswordsDiffer, {}, {}};
    case TProtectionRefusal::None:
        break;
    }
    return {TProtectionOutcome::Applied, result.FilesLeft, result.Incomplete};
}
