/*
 * Derives key bytes from a text. Each input byte is XORed into a byte table and into an eight-byte
 * key window, and the key is stirred with MixWords after every eight bytes. KeyDigestFinal closes
 * the key, builds a 16-byte-block Feistel cipher from it, and encrypts the table with it, giving
 * up to 256 output bytes. The calls must come in order: KeyDigestInit, any number of
 * KeyDigestUpdate, then one KeyDigestFinal. DeriveKey runs that sequence.
 */
#include "protect/TKeyDigest.h"

#include "common/TLocalText.h"
#include "protect/TKeyDigestConstants.h"

#include <algorithm>
#include <utility>

namespace {

std::uint32_t ReadWord(const std::uint8_t* p)
{
    // The word is little-endian: bytes 01 02 03 04 give 0x04030201. WriteWord is its inverse.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void WriteWord(std::uint8_t* p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

// The mix step of the ISAAC generator's seeding, over eight words.
// clang-format off
void MixEight(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
              std::uint32_t& e, std::uint32_t& f, std::uint32_t& g, std::uint32_t& h)
{
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}
// clang-format on

void MixKey(TKeyDigestContext& context)
{
    std::uint8_t* key = context.Key.data();
    // The words are read from the end of the key backwards and written from the start, so besides
    // the mixing their order is reversed each time.
    std::uint32_t a = ReadWord(key + 12);
    std::uint32_t b = ReadWord(key + 8);
    std::uint32_t c = ReadWord(key + 4);
    std::uint32_t d = ReadWord(key);
    for (int i = 0; i < 4; ++i)
        MixWords(a, b, c, d);
    WriteWord(key, a);
    WriteWord(key + 4, b);
    WriteWord(key + 8, c);
    WriteWord(key + 12, d);
}

} // namespace

// clang-format off
void MixWords(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d)
{
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15; // d, not c: this is how every stored key was made
    d += c; c += d; d ^= d << 11;
}
// clang-format on

TMixCipherContext MixCipherSetup(const std::uint8_t* key, int rounds, bool encrypt)
{
    TMixCipherContext context;
    context.Encrypt = encrypt;
    // Rounds outside 4..16 are clamped: 2 becomes 4, and 20 becomes 16.
    context.Rounds = std::clamp(rounds, 4, 16);
    const std::uint32_t k0 = ReadWord(key), k1 = ReadWord(key + 4), k2 = ReadWord(key + 8),
                        k3 = ReadWord(key + 12);
    std::size_t next = 0;
    // Each schedule constant, mixed eight times with the four key words, yields four two-word
    // round keys.
    for (const std::uint32_t s : MixCipherScheduleConstants) {
        std::uint32_t a = k0, b = s, c = k1, d = s, e = k2, f = s, g = k3, h = s;
        for (int i = 0; i < 8; ++i)
            MixEight(a, b, c, d, e, f, g, h);
        context.RoundKeys[next++] = {a, b};
        context.RoundKeys[next++] = {c, d};
        context.RoundKeys[next++] = {e, f};
        context.RoundKeys[next++] = {g, h};
    }
    // Decryption uses only the first Rounds keys, in reverse order; the later keys stay as they
    // were.
    if (!encrypt)
        std::reverse(context.RoundKeys.begin(), context.RoundKeys.begin() + context.Rounds);
    return context;
}

void MixCipherBlock(const TMixCipherContext& context, std::uint8_t* block)
{
    std::uint32_t r0 = ReadWord(block), r1 = ReadWord(block + 4);
    std::uint32_t l0 = ReadWord(block + 8), l1 = ReadWord(block + 12);
    // Each round mixes the right half with its round key, XORs the result into the left half, and
    // then swaps the halves. The block is read right half first and written left half first, so
    // the same rounds with reversed keys undo it.
    for (int r = 0; r < context.Rounds; ++r) {
        std::uint32_t a = r0, b = context.RoundKeys[r][0], c = r1, d = context.RoundKeys[r][1];
        MixWords(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        MixWords(a, b, c, d);
        const std::uint32_t w0 = l0 ^ a ^ b;
        const std::uint32_t w1 = l1 ^ c ^ d;
        l0 = r0;
        l1 = r1;
        r0 = w0;
        r1 = w1;
    }
    WriteWord(block, l0);
    WriteWord(block + 4, l1);
    WriteWord(block + 8, r0);
    WriteWord(block + 12, r1);
}

void KeyDigestInit(TKeyDigestContext& context)
{
    context.DigestIndex = 0;
    context.Digest = KeyDigestInitialTable;
    context.KeyIndex = 0;
    context.Key.fill(KeyDigestInitialKeyFill);
}

void KeyDigestUpdate(TKeyDigestContext& context, const std::uint8_t* buffer, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const std::uint8_t x = buffer[i];
        // The table index cycles through 256 positions and the key index through 8. After every 8
        // bytes the key is mixed and its window starts again at byte 0.
        context.Digest[static_cast<std::size_t>(context.DigestIndex)] ^= x;
        if (++context.DigestIndex == 256)
            context.DigestIndex = 0;
        context.Key[static_cast<std::size_t>(context.KeyIndex)] ^= x;
        if (++context.KeyIndex == 8) {
            MixKey(context);
            context.KeyIndex = 0;
        }
    }
}

int KeyDigestFinal(TKeyDigestContext& context, std::uint8_t* output, int size)
{
    // The fill always ends with a mixing of the key: 8 - KeyIndex bytes of
    // 01 00 00 00 00 00 00 00, all eight when KeyIndex is 0.
    static constexpr std::uint8_t Fill[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    KeyDigestUpdate(context, Fill, 8 - context.KeyIndex);

    const TMixCipherContext cipher = MixCipherSetup(context.Key.data(), 8, true);
    for (std::size_t offset = 0; offset < context.Digest.size(); offset += 16)
        MixCipherBlock(cipher, context.Digest.data() + offset);

    // Clamped to 0..256, so a negative size copies nothing.
    const int count = std::clamp(size, 0, 256);
    std::copy_n(context.Digest.begin(), count, output);
    return count;
}

QByteArray DeriveKey(const QByteArray& text, int size)
{
    TKeyDigestContext context;
    KeyDigestInit(context);
    KeyDigestUpdate(context, reinterpret_cast<const std::uint8_t*>(text.constData()), text.size());
    // The buffer uses the same clamp as KeyDigestFinal, so the copy never runs past it.
    QByteArray key(std::clamp(size, 0, 256), '\0');
    KeyDigestFinal(context, reinterpret_cast<std::uint8_t*>(key.data()), size);
    return key;
}

TCipherKey DeriveCipherKey(const QByteArray& text)
{
    const QByteArray bytes = DeriveKey(text, 16);
    TCipherKey key{};
    std::copy_n(bytes.constData(), key.size(), key.begin());
    return key;
}

TCipherKey DeriveScriptKey(const QString& securityID)
{
    // The security ID is turned into the program's 8-bit text before derivation.
    return DeriveCipherKey(ToLocal8(securityID));
}
