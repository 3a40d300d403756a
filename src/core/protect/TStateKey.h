#pragma once
// The key of the protected state file and the text it is made from.

#include "protect/TCipherKey.h"

#include <QByteArray>

// The built-in state key text: a build setting (the CMake cache variable
// VOLMARK_STATE_KEY_TEXT). Changing it makes existing protected state files
// unreadable.
QByteArray StateKeyText();

// The 16-byte state key derived from StateKeyText(); the static start-up
// assigns it to StateKey once.
TCipherKey MakeStateKey();
