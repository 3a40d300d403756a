#include "protect/TCipherKey.h"

TCipherKey ScriptKey{};
TCipherKey StateKey{};
