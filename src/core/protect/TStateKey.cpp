#include "protect/TStateKey.h"

QByteArray StateKeyText()
{
    return QByteArrayLiteral(VOLMARK_STATE_KEY_TEXT);
}

TCipherKey MakeStateKey()
{
    // Placeholder until the key derivation lands: it becomes
    // DeriveKey(StateKeyText(), 16). Sixteen zero bytes meanwhile.
    return TCipherKey{};
}
