#pragma once
// The main window as the settings dialog sees it: the settings of the script
// store, the key ring and the language switch, the window's action list, and
// the protection step over the script box's scripts. The script box stays as
// it is while the modal dialog is open: its items and selected script are
// taken when the settings are made.

#include "TSettingsHost.h"

#include <functional>

class TKeyRing;
class TLanguageSwitch;
class TScriptStore;

class TMainWindowSettings : public TSettingsHost {
public:
    // Every part must outlive the settings.
    // `saveState` writes the state file as the window does (telling what it
    // cannot keep) and raises as TScriptStore::AppSaveState does.
    TMainWindowSettings(QWidget& window, QList<QAction*> actions, TScriptStore& store,
                        TKeyRing& keys, TLanguageSwitch& language, QStringList scriptNames,
                        QString currentScript, std::function<void()> saveState);

    QWidget* SettingsWindow() override { return &FWindow; }
    QString EchoDevider() const override;
    void SetEchoDevider(const QString& devider) override;
    QString SecurityID() const override;
    int LangID() const override;
    void SetLanguage(int langID) override;
    QList<QAction*> ActionList() const override { return FActions; }
    void AppSaveState() override;
    TProtectionReport ApplyProtection(bool protect, const QString& password1,
                                      const QString& password2) override;

private:
    QWidget& FWindow;
    QList<QAction*> FActions;
    TScriptStore& FStore;
    TKeyRing& FKeys;
    TLanguageSwitch& FLanguage;
    QStringList FScriptNames;
    QString FCurrentScript;
    std::function<void()> FSaveState;
};
