#pragma once
// The protection step of the settings save: turns protection on, changes the
// password or turns protection off, and rewrites the listed script files to
// match, together with the state file that stores the new SecurityID. It is
// all or nothing, against errors and against a crash alike: every listed file
// is read and its new content prepared, and the scripts and the state file
// are then replaced as one transaction (common/TFileTransaction.h). On any
// failure before its commit no file, no SecurityID and no key changes (the
// error names the file); a crash leaves the old or the new set, which the
// next start completes.
//
// Envelopes need the old key. When protection was off as the dialog opened,
// there is no key for a listed file that is not plain XML: such a file is
// left untouched and reported in FilesLeft, never replaced by a guess. With
// protection on, an envelope whose decryption under the old key is not an XML
// document is refused as "Invalid file format" (it was written under another
// key), again without changing anything.

#include "protect/TCipherKey.h"
#include "store/TAppStateFile.h"

#include <QString>
#include <QStringList>

#include <optional>

class TKeyRing;

struct TProtectionInput {
    bool SecurityOn = false; // the dialog's "protection on" box is ticked
    QString Password1;       // the new password
    QString Password2;       // the new password again
    QString SecurityID;      // the main window's SecurityID as the dialog opened
    TCipherKey ScriptKey{};  // the current ScriptKey (the old key)
    QStringList ScriptNames; // the items of the script box, in list order
    QString ScriptFolder = QStringLiteral("Script");
    // The state file written with the new SecurityID in the same transaction
    // (its SecurityID is replaced by the new one); none: scripts only.
    std::optional<TAppStateValues> State;
    QString StateFile = QStringLiteral("State/AppState.xml");
    TCipherKey StateKey{};
    // Where the transaction keeps its journal.
    QString JournalFolder = QStringLiteral("State");
};

enum class TProtectionRefusal {
    None,             // the step completed; apply SecurityID and ScriptKey
    PasswordTooShort, // 65062 "Пароль меньше 3-х символов!"
    PasswordsDiffer,  // 65061 "Пароли не совпадают, повторите ввод!"
};

struct TProtectionResult {
    TProtectionRefusal Refusal = TProtectionRefusal::None;
    QString SecurityID;     // the new SecurityID (empty: protection off)
    TCipherKey ScriptKey{}; // the new ScriptKey
    QStringList FilesLeft;  // script files left as they were: envelopes without a known key
    // Empty, or: the change is committed but not every file could be renamed
    // yet; the next start completes it. The text says what failed.
    QString Incomplete;

    bool Accepted() const { return Refusal == TProtectionRefusal::None; }
};

// Shortest password accepted, in characters.
inline constexpr int MinPasswordLength = 3;

// Runs the step. A refusal changes nothing and is checked in this order:
// too short, then differing entries. Any file error raises (EInOutError,
// ECipherException) with nothing changed; a refusal or an exception leaves
// the caller's SecurityID and ScriptKey to keep their values.
TProtectionResult RunProtectionStep(const TProtectionInput& input);

// The step from the key ring's SecurityID and keys, for the listed scripts
// and the state file that keeps `state`. When it completes, the ring takes the
// new SecurityID and script key; a refusal or an error (which passes on)
// changes nothing.
TProtectionResult ChangeProtection(TKeyRing& keys, bool securityOn, const QString& password1,
                                   const QString& password2, const QStringList& scriptNames,
                                   const TAppStateValues& state);
