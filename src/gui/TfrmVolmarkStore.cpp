// Script library and application state file: operations of the main window.
// Placeholder bodies until the stored documents land: no scripts are listed
// and no state is read or written.
#include "TfrmVolmark.h"

#include <QComboBox>

void TfrmVolmark::LoadScriptList()
{
    FScriptFiles.clear();
    cbScripts->clear();
    EnableScriptActions(!FScriptFiles.isEmpty());
}

void TfrmVolmark::LoadScript(const QString&) {}

void TfrmVolmark::cbScriptsChange()
{
    LoadScript(cbScripts->currentText());
}

void TfrmVolmark::acSaveScriptExecute() {}

void TfrmVolmark::acLoadscriptListExecute()
{
    const QString previous = cbScripts->currentText();
    LoadScriptList();
    LoadScript(previous);
}

void TfrmVolmark::acDeleteScriptExecute() {}

QString TfrmVolmark::CurrentScript() const
{
    return cbScripts->currentText();
}

void TfrmVolmark::SetCurrentScript(const QString& name)
{
    // Letter case ignored; no match leaves nothing selected.
    cbScripts->setCurrentIndex(cbScripts->findText(name, Qt::MatchFixedString));
}

void TfrmVolmark::AppLoadState() {}

void TfrmVolmark::AppSaveState() {}
