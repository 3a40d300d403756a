// AES-128 against FIPS-197 Appendix B and C.1, in both directions.
#include "protect/TAes.h"

#include "common/TErrors.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector turns into
// shorter bytes rather than an error.
QByteArray FromHex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Sets up a context for one direction, checks its direction flag and round count, then transforms
// a copy of the block in place; the caller's block is left as it was.
QByteArray RunBlock(const QByteArray& key, const QByteArray& block, bool encrypt)
{
    TAesContext aes = AesSetup(reinterpret_cast<const std::uint8_t*>(key.constData()),
                               static_cast<int>(key.size()), encrypt);
    EXPECT_EQ(aes.Encrypt, encrypt);
    // The round count follows the key length: a 16-byte key gives 6 + 16 / 4 = 10 rounds.
    EXPECT_EQ(aes.Rounds, 6 + key.size() / 4);
    QByteArray data = block;
    // AesBlock works in place on the buffer, so data must hold a whole block; every vector here is
    // 16 bytes.
    AesBlock(aes, reinterpret_cast<std::uint8_t*>(data.data()));
    return data;
}

TEST(Aes, Fips197VectorsHoldInBothDirections)
{
    struct Case {
        const char* name;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"Appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each vector is run forward with an encrypting set-up and backward with a separate
        // decrypting one, so both key schedules are pinned.
        EXPECT_EQ(RunBlock(FromHex(c.key), FromHex(c.plain), true).toHex(), QByteArray(c.cipher));
        EXPECT_EQ(RunBlock(FromHex(c.key), FromHex(c.cipher), false).toHex(), QByteArray(c.plain));
    }
}

// The same context gives the same answer three times over, so AesBlock keeps no chaining state in
// it.
TEST(Aes, OneContextCiphersBlockAfterBlockIndependently)
{
    const QByteArray key = FromHex("000102030405060708090a0b0c0d0e0f");
    TAesContext aes = AesSetup(reinterpret_cast<const std::uint8_t*>(key.constData()), 16, true);
    for (int i = 0; i < 3; ++i) {
        QByteArray block = FromHex("00112233445566778899aabbccddeeff");
        AesBlock(aes, reinterpret_cast<std::uint8_t*>(block.data()));
        EXPECT_EQ(block.toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    }
}

TEST(Aes, UnsupportedKeyLengthIsRefused)
{
    const std::uint8_t key[20] = {};
    // 20 bytes is not a length AesSetup accepts, so it throws instead of returning a context.
    EXPECT_THROW(AesSetup(key, 20, true), ECipherException);
}

} // namespace
