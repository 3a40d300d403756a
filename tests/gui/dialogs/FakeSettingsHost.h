/*
 * Implements TSettingsHost for settings-dialog tests without a real main window. Each override
 * stores its argument in a public field or counts the call, and the public flags FSaveFails,
 * FProtectionThrows, FOutcome and FRealSwitch choose failures and results. SetLanguage also resets
 * the enabled state of all four actions, so a test can see whether the dialog puts those states
 * back afterwards.
 */
#pragma once
// A stand-in for the main window as the settings dialog sees it: records what
// the dialog does to it.

#include "TLanguageModule.h"
#include "TSettingsHost.h"
#include "common/TErrors.h"

#include <QAction>
#include <QWidget>
#include <functional>

class TFakeSettingsHost : public TSettingsHost {
public:
    TFakeSettingsHost()
    {
        // The four actions are children of FWindow, so they are deleted together with the host.
        for (const char* name :
             {"acLoadscriptList", "acConnect", "acDisconnect", "acSendCommand"}) {
            auto* action = new QAction(QLatin1String(name), &FWindow);
            action->setObjectName(QLatin1String(name));
            FActions.append(action);
        }
    }

    QWidget* SettingsWindow() override { return &FWindow; }
    QString EchoDevider() const override { return FEchoDevider; }
    void SetEchoDevider(const QString& devider) override
    {
        FEchoDevider = devider;
        // Writes are counted, so a test can tell the same separator written back apart from no
        // write at all.
        ++FDeviderWrites;
    }
    QString SecurityID() const override { return FSecurityID; }
    int LangID() const override { return FLangID; }
    void SetLanguage(int langID) override
    {
        FLangID = langID;
        FLanguageCalls.append(langID);
        // A switch as the old form reader did it: every action back to its
        // stored flag. The dialog must undo this.
        for (QAction* action : FActions)
            action->setEnabled(action->objectName() != QLatin1String("acDisconnect") &&
                               action->objectName() != QLatin1String("acSendCommand"));
        // Off by default, so language calls are only recorded. When on, the call loads the module
        // for the ID and retranslates every open form, as a real switch does.
        if (FRealSwitch) {
            LoadLanguageModule(langID);
            ReloadAllForms();
        }
    }
    QList<QAction*> ActionList() const override { return FActions; }
    void AppSaveState() override
    {
        ++FSaves;
        // The count goes up before the throw, so FSaves includes a save that failed.
        if (FSaveFails)
            throw EInOutError(QStringLiteral("Error AppSaveState"));
    }
    TProtectionReport ApplyProtection(bool protect, const QString& password1,
                                      const QString& password2) override
    {
        // The call is recorded before the throw check, so a failing call shows up in
        // FProtectionCalls too.
        FProtectionCalls.append({protect, password1, password2});
        if (FProtectionThrows)
            throw ECipherException(QStringLiteral("Invalid file format"));
        // The report carries only FOutcome; its other two members are built empty.
        return {FOutcome, {}, {}};
    }

    struct TProtectionCall {
        bool Protect;
        QString Password1;
        QString Password2;
    };

    QWidget FWindow;
    QList<QAction*> FActions;
    QString FEchoDevider = QStringLiteral("<?>");
    QString FSecurityID;
    int FLangID = 1033;
    bool FRealSwitch = false;
    bool FSaveFails = false;
    bool FProtectionThrows = false;
    TProtectionOutcome FOutcome = TProtectionOutcome::Applied;
    int FDeviderWrites = 0;
    int FSaves = 0;
    QList<int> FLanguageCalls;
    QList<TProtectionCall> FProtectionCalls;
};
