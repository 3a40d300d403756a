#pragma once
// The application state file ("State/AppState.xml"): the selected script, the
// echo divider, the interface language and the password digest, kept from
// one run to the next. A parameter document without sections; plain XML when
// protection is off, an envelope encrypted with the state key when it is on.

#include "protect/TCipherKey.h"
#include "store/IAppStateTarget.h"

#include <QString>

#include <functional>

// The settings a save writes, in the file's order.
struct TAppStateValues {
    QString CurrentScriptName;
    QString EchoDevider;
    quint32 LangID = 0;
    QString SecurityID; // empty: protection off, the file is plain XML
};

class TAppStateFile {
public:
    explicit TAppStateFile(QString path = QStringLiteral("State/AppState.xml"));

    const QString& Path() const { return FPath; }

    // Reads the file into `target`: SecurityID (trimmed; empty when absent),
    // LangID (converted with StrToInt and passed to SetLanguage; not called
    // when absent), EchoDevider (trimmed; "<?>" when absent, an empty value
    // stays empty), CurrentScriptName (unchanged; not called when absent).
    // A missing file is created empty and gives the defaults; a file of
    // length 0 counts as an empty plain document. A file that does not begin
    // with "<?xml" is decrypted with `key`. Errors go on to the caller; the
    // file is never changed by a load that fails.
    void Load(IAppStateTarget& target, const TCipherKey& key) const;
    // Load as the program's start makes it, in the window and the unattended
    // run alike: on failure the entry "ERROR" / "Error AppLoadState", the
    // application's termination request, and the error passes on. A log that
    // cannot be written does not hide the error: its own message goes to
    // `logFailed` when given.
    void LoadAtStart(IAppStateTarget& target, const TCipherKey& key,
                     const std::function<void(const QString&)>& logFailed = {}) const;

    // Writes the four settings, replacing the file only once the new content
    // is complete (a failed write leaves the old file as it was). Encrypted
    // with `key` when SecurityID is not empty. A read-only file or a missing
    // folder raises EInOutError naming the file.
    void Save(const TAppStateValues& values, const TCipherKey& key) const;

    // The SecurityID the file holds (trimmed; empty when it has none), read
    // as Load reads it, but a missing file is not created: it means
    // protection off. What a run without the password takes its script key
    // from.
    QString StoredSecurityID(const TCipherKey& key) const;
    // The bytes Save writes: the XML text, or its envelope under `key` when
    // SecurityID is not empty.
    static QByteArray Content(const TAppStateValues& values, const TCipherKey& key);

private:
    QString FPath;
};
