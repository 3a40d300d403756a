/*
 * Builds an OpenSSL AES-ECB context for one key and direction, then passes single 16-byte blocks
 * through it in place. AesSetup must come before every AesBlock on that context.
 */
#include "protect/TAes.h"

#include "common/TErrors.h"

TAesContext AesSetup(const std::uint8_t* key, int keyLength, bool encrypt)
{
    const EVP_CIPHER* cipher = nullptr;
    switch (keyLength) {
    case 16:
        cipher = EVP_aes_128_ecb();
        break;
    case 24:
        cipher = EVP_aes_192_ecb();
        break;
    case 32:
        cipher = EVP_aes_256_ecb();
        break;
    default:
        throw ECipherException(QStringLiteral("Invalid AES key length %1").arg(keyLength));
    }
    TAesContext context;
    context.Encrypt = encrypt;
    // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
    context.Rounds = 6 + keyLength / 4;
    context.Cipher.reset(EVP_CIPHER_CTX_new());
    if (!context.Cipher)
        RaiseOpenSslError("EVP_CIPHER_CTX_new");
    if (EVP_CipherInit_ex(context.Cipher.get(), cipher, nullptr, key, nullptr, encrypt ? 1 : 0) !=
        1)
        RaiseOpenSslError("EVP_CipherInit_ex");
    // Blocks are always whole; the envelope does its own framing.
    EVP_CIPHER_CTX_set_padding(context.Cipher.get(), 0);
    return context;
}

void AesBlock(TAesContext& context, std::uint8_t* block)
{
    int written = 0;
    // Padding is off, so decryption returns each block at once instead of holding the last one
    // back. Fewer than 16 bytes written counts as a failure.
    if (EVP_CipherUpdate(context.Cipher.get(), block, &written, block, 16) != 1 || written != 16)
        RaiseOpenSslError("EVP_CipherUpdate");
}
