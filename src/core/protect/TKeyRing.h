#pragma once
// The program's keys and its password: the key of the protected state file,
// the password digest (SecurityID) the state file keeps, the key of protected
// script files derived from that digest, and the check of a typed password.
//
// One key ring serves one run of the program: the window, the unattended run
// and volmark-script each make theirs and hand it to whatever reads or writes
// protected files, so no key lives outside it.

#include "protect/TCipherKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TKeyRing {
public:
    // The state key derived from the built-in text (cannot fail); no
    // SecurityID; the script key sixteen zero bytes until a digest is applied.
    TKeyRing();

    // The built-in state key text: a build setting (CMake cache variable
    // VOLMARK_STATE_KEY_TEXT). Installations that share state files share it.
    static QByteArray StateKeyText();

    // Key of the protected state file: DeriveKey(StateKeyText(), 16).
    const TCipherKey& StateKey() const { return FStateKey; }
    // Key of protected script files; see ApplySecurityKey.
    const TCipherKey& ScriptKey() const { return FScriptKey; }

    // The hex digest of the password; empty while protection is off.
    const QString& SecurityID() const { return FSecurityID; }
    bool Protected() const { return !FSecurityID.isEmpty(); }
    // Takes the digest as the state file keeps it; the script key stays as
    // it is until ApplySecurityKey.
    void SetSecurityID(const QString& securityID) { FSecurityID = securityID; }
    // ScriptKey = DeriveKey(SecurityID, 16): what the right password, or an
    // unattended run's stored digest, unlocks.
    void ApplySecurityKey();

    // True when the typed password is the one whose digest is SecurityID
    // (PasswordMatches, protect/TPasswordCheck.h). A right password applies
    // its key; a wrong one changes nothing.
    bool Unlock(const QString& password);

    // Takes the digest and script key a completed protection step made
    // (ChangeProtection, store/TProtectionStep.h).
    void TakeProtection(const QString& securityID, const TCipherKey& scriptKey)
    {
        FSecurityID = securityID;
        FScriptKey = scriptKey;
    }

private:
    TCipherKey FStateKey{};
    TCipherKey FScriptKey{};
    QString FSecurityID;
};
