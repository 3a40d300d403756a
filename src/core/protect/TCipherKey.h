#pragma once
// A 16-byte AES key and the two process-wide keys of the program.

#include <QByteArray>

#include <array>
#include <cstdint>

using TCipherKey = std::array<std::uint8_t, 16>;

// Key of protected script files: derived from the password digest once the
// password is known (or, unattended, from the stored digest). Sixteen zero
// bytes until first set.
extern TCipherKey ScriptKey;

// Key of the protected state file: derived once at start-up from the built-in
// state key text.
extern TCipherKey StateKey;

// The built-in state key text: a build setting (CMake cache variable
// VOLMARK_STATE_KEY_TEXT). Installations that share state files share it.
QByteArray StateKeyText();

// Start-up: StateKey = DeriveKey(StateKeyText(), 16). Cannot fail.
void MakeStateKey();
