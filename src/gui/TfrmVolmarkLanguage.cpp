// Language switching and the dialogs of the main window: SetLanguage, the
// About box and the settings dialog.
#include "TfrmVolmark.h"

#include "TLanguageModule.h"
#include "TSettingsHost.h"
#include "TfrmAbout.h"
#include "TfrmProperty.h"
#include "protect/TCipherKey.h"
#include "protect/TProtectionStep.h"

#include <QComboBox>

namespace {

// The main window as the settings dialog sees it.
class TMainWindowSettings : public TSettingsHost {
public:
    explicit TMainWindowSettings(TfrmVolmark& window) : FWindow(window) {}

    QWidget* SettingsWindow() override { return &FWindow; }
    QString EchoDevider() const override { return FWindow.EchoDevider(); }
    void SetEchoDevider(const QString& devider) override { FWindow.SetEchoDevider(devider); }
    QString SecurityID() const override { return FWindow.SecurityID(); }
    int LangID() const override { return FWindow.FLangID; }
    void SetLanguage(int langID) override { FWindow.SetLanguage(langID); }
    QList<QAction*> ActionList() const override { return FWindow.alTelnet; }
    void AppSaveState() override { FWindow.AppSaveState(); }

    TProtectionReport ApplyProtection(bool protect, const QString& password1,
                                      const QString& password2) override
    {
        TProtectionInput input;
        input.SecurityOn = protect;
        input.Password1 = password1;
        input.Password2 = password2;
        input.SecurityID = FWindow.SecurityID();
        input.ScriptKey = ScriptKey;
        for (int i = 0; i < FWindow.cbScripts->count(); ++i)
            input.ScriptNames.append(FWindow.cbScripts->itemText(i));
        // The state file changes with the scripts, in one transaction: the
        // settings as they are now, with the new SecurityID.
        TAppStateValues state;
        state.CurrentScriptName = FWindow.CurrentScript();
        state.EchoDevider = FWindow.EchoDevider();
        state.LangID = static_cast<quint32>(FWindow.FLangID);
        input.State = state;
        input.StateKey = StateKey;

        const TProtectionResult result = RunProtectionStep(input);
        switch (result.Refusal) {
        case TProtectionRefusal::PasswordTooShort:
            return {TProtectionOutcome::PasswordTooShort, {}, {}};
        case TProtectionRefusal::PasswordsDiffer:
            return {TProtectionOutcome::PasswordsDiffer, {}, {}};
        case TProtectionRefusal::None:
            break;
        }
        FWindow.SetSecurityID(result.SecurityID);
        ScriptKey = result.ScriptKey;
        return {TProtectionOutcome::Applied, result.FilesLeft, result.Incomplete};
    }

private:
    TfrmVolmark& FWindow;
};

} // namespace

void TfrmVolmark::SetLanguage(int langId)
{
    // The request is recorded whether or not a module for it exists.
    FLangID = langId;
    LoadLanguageModule(langId);
    // Texts only: every open window sets its captions, hints and menu texts
    // again; host, port, timer, place and status bar stay as they are.
    ReloadAllForms();
}

void TfrmVolmark::acAboutExecute()
{
    TfrmAbout about(this);
    about.exec();
}

void TfrmVolmark::acPropertyExecute()
{
    TfrmProperty dialog(this);
    TMainWindowSettings settings(*this);
    dialog.ShowSettings(settings);
}
