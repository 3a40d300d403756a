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
    ApplySecurityKey();
    return true;
}

TProtectionResult TKeyRing::ChangeProtection(bool securityOn, const QString& password1,
                                             const QString& password2,
                                             const QStringList& scriptNames,
                                             const TAppStateValues& state)
{
    TProtectionInput input;
    input.SecurityOn = securityOn;
    input.Password1 = password1;
    input.Password2 = password2;
    input.SecurityID = FSecurityID;
    input.ScriptKey = FScriptKey;
    input.ScriptNames = scriptNames;
    // The state file changes with the scripts, in one transaction.
    input.State = state;
    input.StateKey = FStateKey;
    TProtectionResult result = RunProtectionStep(input);
    if (result.Accepted()) {
        FSecurityID = result.SecurityID;
        FScriptKey = result.ScriptKey;
    }
    return result;
}
