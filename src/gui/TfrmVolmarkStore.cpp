// Script library and application state file: operations of the main window.
// The file work is done by TScriptLibrary and TAppStateFile (src/core/store);
// these methods move values between them and the window's controls.
#include "TfrmVolmark.h"

#include "TAppErrors.h"
#include "TSpinEdit.h"
#include "common/TConvert.h"
#include "common/TErrors.h"
#include "lang/TResourceStrings.h"
#include "log/TLogFile.h"
#include "startup/TAppTerminate.h"
#include "store/TAppStateFile.h"
#include "store/TISParams.h"
#include "store/TScriptLibrary.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// The window as the target of a state file load.
class TWindowStateTarget : public IAppStateTarget {
public:
    explicit TWindowStateTarget(TfrmVolmark& window) : FWindow(window) {}
    void SetSecurityID(const QString& securityID) override { FWindow.SetSecurityID(securityID); }
    void SetLanguage(int langID) override { FWindow.SetLanguage(langID); }
    void SetEchoDevider(const QString& echoDevider) override
    {
        FWindow.SetEchoDevider(echoDevider);
    }
    void SetCurrentScript(const QString& name) override { FWindow.SetCurrentScript(name); }

private:
    TfrmVolmark& FWindow;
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

void TfrmVolmark::LoadScriptList()
{
    if (TScriptLibrary().ListScriptFiles(FScriptFiles)) {
        cbScripts->clear();
        for (const QString& file : std::as_const(FScriptFiles))
            cbScripts->addItem(TScriptLibrary::ScriptNameOf(file));
        // Filling an empty box selects its first item; the list starts
        // without a selection.
        cbScripts->setCurrentIndex(-1);
    }
    EnableScriptActions(!FScriptFiles.isEmpty());
}

void TfrmVolmark::LoadScript(const QString& name)
{
    mmCommand->clear();
    const std::optional<TScriptContent> content =
        TScriptLibrary().ReadScript(name, FKeys.ScriptKey());
    if (!content)
        return;
    if (content->ServerName)
        SetHostText(*content->ServerName);
    SetCharset(content->Charset);
    if (content->ServerPort)
        SetPortValue(TScriptLibrary::PortFromText(*content->ServerPort));
    SetCommandPaneText(TScriptLibrary::CommandPaneText(content->Lines));
    SetCurrentScript(name);
}

void TfrmVolmark::cbScriptsChange()
{
    LoadScript(cbScripts->currentText());
}

void TfrmVolmark::acSaveScriptExecute()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, TResourceStrings::ScriptNameCaption(),
                                               TResourceStrings::ScriptNamePrompt(),
                                               QLineEdit::Normal, cbScripts->currentText(), &ok);
    if (!ok)
        return;

    // The port box's text as typed (it may not have been brought into its
    // range yet), its lower limit when the text is no number, kept within
    // the box's range.
    int port = spnedtPort->minimum();
    try {
        port = StrToInt(spnedtPort->text());
    } catch (const EConvertError&) {
    }
    port = std::clamp(port, spnedtPort->minimum(), spnedtPort->maximum());

    TScriptLibrary().WriteScript(name, HostText(), port, CommandPaneLines(), FKeys.Protected(),
                                 FKeys.ScriptKey(), Charset());
    LoadScriptList();
    SetCurrentScript(name);
}

void TfrmVolmark::acLoadscriptListExecute()
{
    const QString previous = cbScripts->currentText();
    LoadScriptList();
    LoadScript(previous);
}

void TfrmVolmark::acDeleteScriptExecute()
{
    const QString name = cbScripts->currentText();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Volmark"), TResourceStrings::ConfirmDeleteScript(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (TScriptLibrary().DeleteScript(name))
        acLoadscriptListExecute();
}

QString TfrmVolmark::CurrentScript() const
{
    return cbScripts->currentText();
}

void TfrmVolmark::SetCurrentScript(const QString& name)
{
    // Letter case ignored, the exact spelling first (two listed files may
    // differ only in case); no match leaves nothing selected. No change event.
    int index = cbScripts->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = cbScripts->findText(name, Qt::MatchFixedString);
    cbScripts->setCurrentIndex(index);
}

void TfrmVolmark::AppLoadState()
{
    try {
        TWindowStateTarget target(*this);
        TAppStateFile().Load(target, FKeys.StateKey());
    } catch (...) {
        LogError(QStringLiteral("Error AppLoadState"));
        TAppTerminate::Request();
        throw;
    }
}

void TfrmVolmark::AppSaveState()
{
    // A script's file name may hold a character that no stored document can
    // (a control character): then the state keeps no selected script rather
    // than nothing at all, so that closing the window is never blocked.
    const QString scriptName = CurrentScript();
    const std::optional<char32_t> unstorable = TISParams::UnstorableCharacter(scriptName);
    try {
        TAppStateValues values;
        values.CurrentScriptName = unstorable ? QString() : scriptName;
        values.EchoDevider = EchoDevider();
        values.LangID = static_cast<quint32>(FLangID);
        values.SecurityID = SecurityID();
        TAppStateFile().Save(values, FKeys.StateKey());
    } catch (...) {
        LogError(QStringLiteral("Error AppSaveState"));
        throw;
    }
    // Told once per name, after the save: the window may be closing.
    if (unstorable && FUnstorableNameTold != scriptName) {
        FUnstorableNameTold = scriptName;
        TAppErrors::Handle(
            tr("Имя скрипта \"%1\" содержит символ %2, который нельзя сохранить в файле "
               "состояния; выбранный скрипт не запоминается.")
                .arg(scriptName, TISParams::CodePointText(*unstorable)));
    }
}
