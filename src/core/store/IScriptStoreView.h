#pragma once
// What the script store (TScriptStore) needs of the main window: the script
// box, the fields a script fills and is saved from, and the questions it asks
// the user. The window implements it; a test can fake it.

#include "common/TCharset.h"

#include <QString>
#include <QStringList>

#include <optional>

class IScriptStoreView {
public:
    virtual ~IScriptStoreView() = default;

    // Script box (cbScripts): its items replaced by `names`, in this order,
    // with nothing selected; its items; the selected item's text (empty:
    // none); the item at `index` selected (-1: none), without a change event.
    virtual void SetScriptItems(const QStringList& names) = 0;
    virtual QStringList ScriptItems() const = 0;
    virtual QString ScriptBoxText() const = 0;
    virtual void SelectScript(int index) = 0;
    // acDeleteScript enabled when the script list is not empty.
    virtual void EnableScriptActions(bool haveScripts) = 0;

    // Host field (edtServer).
    virtual QString HostText() const = 0;
    virtual void SetHostText(const QString& host) = 0;
    // Port field (spnedtPort): the port a save stores (the text as typed,
    // kept within the field's range), and the value a load sets.
    virtual int PortToSave() const = 0;
    virtual void SetPortValue(int port) = 0;
    // Command pane (mmCommand): the lines it holds (a final line end starts
    // no further line), and its whole text replaced.
    virtual QStringList CommandPaneLines() const = 0;
    virtual void SetCommandPaneText(const QString& text) = 0;
    // The character set of the connection and of the script saved next.
    virtual TCharset Charset() const = 0;
    virtual void SetCharset(TCharset charset) = 0;

    // Asks for the name to save the script under, offering `suggested`;
    // nothing when the user cancels.
    virtual std::optional<QString> AskScriptName(const QString& suggested) = 0;
    // Asks whether the script may be deleted; true for yes.
    virtual bool ConfirmDeleteScript(const QString& name) = 0;
    // Asks whether another stored script may be replaced by the one being
    // saved; true for yes.
    virtual bool ConfirmOverwriteScript(const QString& name) = 0;
    // Tells the user that the state file cannot keep the selected script's
    // name, because of `character`.
    virtual void TellUnstorableScriptName(const QString& name, char32_t character) = 0;
};
