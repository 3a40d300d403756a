// Language switching and the dialogs of the main window: SetLanguage, the
// About box and the settings dialog.
#include "TfrmVolmark.h"

#include "TLanguageModule.h"
#include "TSettingsHost.h"
#include "TfrmAbout.h"
#include "TfrmProperty.h"

#include <QComboBox>

namespace {

// The main window as the settings dialog sees it.
class TMainWindowSettings : public TSettingsHost {
public:
    TMainWindowSettings(TfrmVolmark& window, TKeyRing& keys) : FWindow(window), FKeys(keys) {}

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
        QStringList scriptNames;
        for (int i = 0; i < FWindow.cbScripts->count(); ++i)
            scriptNames.append(FWindow.cbScripts->itemText(i));
        // The state file changes with the scripts: the settings as they are
        // now, with the new SecurityID.
        TAppStateValues state;
        state.CurrentScriptName = FWindow.CurrentScript();
        state.EchoDevider = FWindow.EchoDevider();
        state.LangID = static_cast<quint32>(FWindow.FLangID);
        const TProtectionResult result =
            FKeys.ChangeProtection(protect, password1, password2, scriptNames, state);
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

private:
    TfrmVolmark& FWindow;
    TKeyRing& FKeys;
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
    TMainWindowSettings settings(*this, FKeys);
    dialog.ShowSettings(settings);
}
