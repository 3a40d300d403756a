#pragma once
// A 16-byte AES key and the two process-wide keys of the program.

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
