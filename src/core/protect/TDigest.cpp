/*
 * Computes the MD5 of a byte string through an OpenSSL digest context and turns bytes into
 * uppercase hex. MakeSecurityID chains the two.
 */
#include "protect/TDigest.h"

#include "protect/TOpenSsl.h"

QString BytesToHexText(const std::uint8_t* buffer, qsizetype count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * count);
    for (qsizetype i = 0; i < count; ++i) {
        // The high four bits come first: the byte 0x3F gives '3' then 'F'.
        text += QLatin1Char(Digits[buffer[i] >> 4]);
        text += QLatin1Char(Digits[buffer[i] & 0x0F]);
    }
    return text;
}

TMD5Digest TextMD5(const QByteArray& text)
{
    TEvpMdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        RaiseOpenSslError("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        RaiseOpenSslError("EVP_DigestInit_ex(MD5)");
    if (EVP_DigestUpdate(ctx.get(), text.constData(), static_cast<size_t>(text.size())) != 1)
        RaiseOpenSslError("EVP_DigestUpdate");
    TMD5Digest digest{};
    unsigned int length = 0;
    // A length other than 16 is treated as an OpenSSL failure, so a partly filled digest is never
    // returned.
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        RaiseOpenSslError("EVP_DigestFinal_ex");
    return digest;
}

QString MakeSecurityID(const QByteArray& password)
{
    const TMD5Digest digest = TextMD5(password);
    return BytesToHexText(digest.data(), static_cast<qsizetype>(digest.size()));
}
