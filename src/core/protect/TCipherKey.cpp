/*
 * Holds the program-wide script and state keys. MakeStateKey derives the state key from a fixed
 * text.
 */
#include "protect/TCipherKey.h"

#include "protect/TKeyDigest.h"

TCipherKey ScriptKey{};
TCipherKey StateKey{};

QByteArray StateKeyText()
{
    return QByteArrayLiteral(VOLMARK_STATE_KEY_TEXT);
}

void MakeStateKey()
{
    StateKey = DeriveCipherKey(StateKeyText());
}
