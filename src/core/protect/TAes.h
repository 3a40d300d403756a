#pragma once
// AES (FIPS-197) on single 16-byte blocks, the cipher of the file envelope.
// The work is OpenSSL's; the context owns its OpenSSL handle.

#include "protect/TOpenSsl.h"

#include <cstdint>

class TAesContext {
public:
    bool Encrypt = true;     // the direction the context was set up for
    std::int32_t Rounds = 0; // 6 + key length in 32-bit words: 10 for 16-byte keys
    TEvpCipherCtx Cipher;    // the expanded key, held by OpenSSL
};

// A context for `key` (16, 24 or 32 bytes; the program always uses 16) and
// the given direction. Another key length raises ECipherException.
TAesContext AesSetup(const std::uint8_t* key, int keyLength, bool encrypt);

// Encrypts or decrypts one 16-byte block in place, as the context says.
void AesBlock(TAesContext& context, std::uint8_t* block);
