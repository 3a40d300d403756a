#pragma once
// The program's own key derivation. DeriveKey turns any text into key bytes:
// a 256-byte state (starting from a fixed table) absorbs the text, a 128-bit
// key absorbs it 8 bytes at a time, and at the end a small Feistel cipher
// (MixCipher) keyed with that key scrambles the state, whose first bytes are
// the result. With the build constants in TKeyDigestConstants.cpp this fixes
// every key bit for bit: a file written by one build is readable only by a
// build that derives the identical key, so nothing here may ever change.
//
// All arithmetic is on unsigned 32-bit words (wrapping additions, logical
// shifts). None of these functions can fail or keeps state between calls.

#include "protect/TCipherKey.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// Running state of one KeyDigest.
struct TKeyDigestContext {
    std::int32_t DigestIndex = 0;           // next position in Digest, 0..255
    std::array<std::uint8_t, 256> Digest{}; // becomes the output
    std::int32_t KeyIndex = 0;              // next position in Key, 0..7
    std::array<std::uint8_t, 16> Key{};     // words K0..K3, little-endian
};

// Set-up state of MixCipher.
struct TMixCipherContext {
    bool Encrypt = true;
    std::int32_t Rounds = 8; // 4..16
    // Each round key is (low word, high word).
    std::array<std::array<std::uint32_t, 2>, 16> RoundKeys{};
};

// One mixing pass over four words (eight steps of three assignments).
void MixWords(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d);

// Round keys from a 16-byte key; `rounds` is clamped to 4..16. For decryption
// the first `rounds` round keys are reversed.
TMixCipherContext MixCipherSetup(const std::uint8_t* key, int rounds, bool encrypt);

// Runs the Feistel rounds over one 16-byte block in place.
void MixCipherBlock(const TMixCipherContext& context, std::uint8_t* block);

void KeyDigestInit(TKeyDigestContext& context);
void KeyDigestUpdate(TKeyDigestContext& context, const std::uint8_t* buffer, qsizetype count);
// Writes min(size, 256) bytes (none for size <= 0) and returns how many.
int KeyDigestFinal(TKeyDigestContext& context, std::uint8_t* output, int size);

// KeyDigestInit, KeyDigestUpdate with every byte of the text, KeyDigestFinal
// with `size`: min(size, 256) key bytes.
QByteArray DeriveKey(const QByteArray& text, int size);

// DeriveKey(text, 16) as a cipher key.
TCipherKey DeriveCipherKey(const QByteArray& text);

// The key of protected script files for a SecurityID: DeriveKey(SecurityID, 16).
TCipherKey DeriveScriptKey(const QString& securityID);
