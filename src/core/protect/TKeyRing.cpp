/*
 * Derives the state key once at construction; the script key follows the SecurityID only when
 * ApplySecurityKey runs.
 */
#include "protect/TKeyRing.h"

#include "protect/TKeyDigest.h"
#include "protect/TPasswordCheck.h"

TKeyRing::TKeyRing() : FStateKey(DeriveCipherKey(StateKeyText())) {}

QByteArray TKeyRing::StateKeyText()
{
    return QByteArrayLiteral(VOLMARK_STATE_KEY_TEXT);
}

void TKeyRing::ApplySecurityKey()
{
    FScriptKey = DeriveScriptKey(FSecurityID);
}

bool TKeyRing::Unlock(const QString& password)
{
    // Compared exactly: a SecurityID stored in lowercase matches no password.
    if (!PasswordMatches(password, FSecurityID))
        return false;
    // A wrong password returns before this, so the old script key stays in place.
    ApplySecurityKey();
    return true;
}
