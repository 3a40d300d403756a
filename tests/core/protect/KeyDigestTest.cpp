// The key derivation is fixed for good: every stored envelope depends on it.
// These answers were computed once and checked against a separate plain
// re-implementation of the algorithm; any change to the code or to the build
// constants shows up here.
#include "protect/TDigest.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"

#include <gtest/gtest.h>

namespace {

// Copies raw bytes into a QByteArray so they can be compared and printed.
QByteArray Bytes(const std::uint8_t* data, int size)
{
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

// Uppercase hex MD5 of the bytes, used to pin a 256-byte output with one short string.
QByteArray Md5Hex(const QByteArray& bytes)
{
    const TMD5Digest d = TextMD5(bytes);
    return BytesToHexText(d.data(), 16).toLatin1();
}

// 300 bytes, byte i being (i * 7 + 3) mod 256. Being longer than 256, it makes the digest index
// wrap.
QByteArray Text300()
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text.append(static_cast<char>((i * 7 + 3) & 0xFF));
    return text;
}

TEST(KeyDigest, DeriveKeyKnownAnswers)
{
    struct Case {
        QByteArray text;
        const char* key16;  // DeriveKey(text, 16)
        const char* md5All; // MD5 of the 256 bytes that DeriveKey(text, 300) gives
    };
    // Lengths 7, 8 and 9 straddle the key index's modulus of 8, and 300 straddles 256.
    const Case cases[] = {
        {"", "385D88584591F88383FAE1EB68C4AB92", "46C793C97536C21ACF9A5EEAD5015744"},
        {"ABCDEFG", "C3FF9F6BD5DCC0FAE7F2BFB188B75F08", "865E363EDD3EF64765BFD376201BCA82"},
        {"ABCDEFGH", "80752DEA59BA28A6A76B0C87077C74A1", "EA86789E97A65C228DCFBDC0D38211B3"},
        {"ABCDEFGHI", "52F7E4471B08E9CFC8164036B1E460AB", "4611CF5F37437D3CC7CD29AE0DC7FA87"},
        {Text300(), "BB0167D4AD12DC3FF1DEC400D7B49DF1", "82264E214F33B9657CB61F75D6115FFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const QByteArray key16 = DeriveKey(c.text, 16);
        EXPECT_EQ(key16.toHex().toUpper(), QByteArray(c.key16));
        // A shorter derivation is a prefix of a longer one, so only one 16-byte answer is stored
        // per text.
        EXPECT_EQ(DeriveKey(c.text, 8), key16.left(8));
        const QByteArray all = DeriveKey(c.text, 300);
        // Asking for 300 bytes gives the 256-byte maximum.
        ASSERT_EQ(all.size(), 256);
        EXPECT_EQ(all.left(16), key16);
        EXPECT_EQ(Md5Hex(all), QByteArray(c.md5All));
        EXPECT_EQ(DeriveKey(c.text, 16), key16) << "not deterministic";
    }
}

TEST(KeyDigest, ScriptKeyOfASecurityID)
{
    const QString id = MakeSecurityID("abc");
    // The key is derived from the ID's text, so its letter case matters.
    const TCipherKey key = DeriveScriptKey(id);
    EXPECT_EQ(Bytes(key.data(), 16).toHex().toUpper(),
              QByteArray("5B80B83272CBF3990F5292DAD8107BFC"));
    // A lowercase SecurityID is another text and gives another key.
    EXPECT_NE(DeriveScriptKey(id.toLower()), key);
}

TEST(KeyDigest, AbsorbingInPiecesEqualsAbsorbingAtOnce)
{
    const QByteArray text = Text300();
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.constData());
    // Splits at the very start, around the 8 and 256 boundaries, and near the end; every split
    // must match the one-shot result.
    for (const int split : {0, 1, 7, 8, 9, 255, 256, 257, 299}) {
        TKeyDigestContext context;
        KeyDigestInit(context);
        KeyDigestUpdate(context, data, split);
        KeyDigestUpdate(context, data + split, text.size() - split);
        // After 300 bytes, the indexes are 300 mod 256 = 44 and 300 mod 8 = 4, whatever the split.
        EXPECT_EQ(context.DigestIndex, 300 % 256);
        EXPECT_EQ(context.KeyIndex, 300 % 8);
        std::uint8_t out[16];
        EXPECT_EQ(KeyDigestFinal(context, out, 16), 16);
        EXPECT_EQ(Bytes(out, 16), DeriveKey(text, 16)) << "split at " << split;
    }
}

TEST(KeyDigest, FinalGivesAtMost256Bytes)
{
    TKeyDigestContext context;
    KeyDigestInit(context);
    std::uint8_t out[300];
    // Final gives at most 256 bytes, even with no input absorbed and a larger buffer.
    EXPECT_EQ(KeyDigestFinal(context, out, 300), 256);
    // A requested length of zero gives an empty result.
    EXPECT_EQ(DeriveKey("x", 0).size(), 0);
}

TEST(KeyDigest, MixWordsKnownAnswer)
{
    // Step 7 takes d shifted right by 15 into c; shifting c instead gives
    // other words, so this answer pins the step.
    std::uint32_t a = 1, b = 2, c = 3, d = 4;
    // The four words are changed in place through their references.
    MixWords(a, b, c, d);
    EXPECT_EQ(a, 0x03F37DC9u);
    EXPECT_EQ(b, 0xF96D90F7u);
    EXPECT_EQ(c, 0xFCF0EB44u);
    EXPECT_EQ(d, 0xC9E4E3BBu);
}

TEST(KeyDigest, MixCipherKnownAnswerAndInverse)
{
    std::uint8_t key[16], plain[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<std::uint8_t>(i);
        plain[i] = static_cast<std::uint8_t>(16 + i);
    }
    // 8 is within the allowed range, so it is kept as given.
    const TMixCipherContext enc = MixCipherSetup(key, 8, true);
    EXPECT_TRUE(enc.Encrypt);
    EXPECT_EQ(enc.Rounds, 8);
    std::uint8_t block[16];
    std::copy_n(plain, 16, block);
    MixCipherBlock(enc, block);
    EXPECT_EQ(Bytes(block, 16).toHex().toUpper(), QByteArray("5FD4538BCBA504DA170700A26124BE51"));

    // The decrypting set-up reverses the round keys, which undoes the block.
    const TMixCipherContext dec = MixCipherSetup(key, 8, false);
    MixCipherBlock(dec, block);
    EXPECT_EQ(Bytes(block, 16), Bytes(plain, 16));
}

TEST(KeyDigest, MixCipherRoundsAreClampedAndKeysDoNotDependOnThem)
{
    const std::uint8_t key[16] = {9, 8, 7};
    // 1 round is raised to the minimum of 4, and 40 is lowered to the maximum of 16.
    EXPECT_EQ(MixCipherSetup(key, 1, true).Rounds, 4);
    EXPECT_EQ(MixCipherSetup(key, 40, true).Rounds, 16);
    // The round keys are the same for 4 and 16 rounds; the round count only limits how many are
    // used.
    EXPECT_EQ(MixCipherSetup(key, 4, true).RoundKeys, MixCipherSetup(key, 16, true).RoundKeys);
    // The clamp edges 4 and 16, plus 5, each decrypt back to the original block.
    for (const int rounds : {4, 5, 16}) {
        std::uint8_t block[16] = {1, 2, 3, 4, 5};
        MixCipherBlock(MixCipherSetup(key, rounds, true), block);
        MixCipherBlock(MixCipherSetup(key, rounds, false), block);
        const std::uint8_t expected[16] = {1, 2, 3, 4, 5};
        EXPECT_EQ(Bytes(block, 16), Bytes(expected, 16)) << rounds << " rounds";
    }
}

TEST(KeyDigest, StateKeyDerivesFromTheBuiltInText)
{
    EXPECT_FALSE(TKeyRing::StateKeyText().isEmpty());
    // The state key is the ordinary cipher-key derivation of the built-in text, so both must
    // change together.
    EXPECT_EQ(TKeyRing().StateKey(), DeriveCipherKey(TKeyRing::StateKeyText()));
}

} // namespace
