// MD5 against the RFC 1321 test suite, and the text form of digests.
#include "protect/TDigest.h"

#include <gtest/gtest.h>

namespace {

// Turns the text ID into Latin-1 bytes so it compares byte for byte with the expected C strings.
QByteArray Hex(const QString& text)
{
    return text.toLatin1();
}

TEST(Digest, Rfc1321TestSuiteGivesUppercaseSecurityIDs)
{
    struct Case {
        QByteArray message;
        const char* md5;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {QByteArray("1234567890").repeated(8), "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.constData());
        // The ID must equal the uppercase hex form of TextMD5's 16 bytes, so both paths are
        // checked against each other on every case.
        const QString id = MakeSecurityID(c.message);
        EXPECT_EQ(Hex(id), QByteArray(c.md5));
        const TMD5Digest digest = TextMD5(c.message);
        EXPECT_EQ(BytesToHexText(digest.data(), 16), id);
    }
}

TEST(Digest, DigestCoversEveryByteWithoutTerminator)
{
    // Bytes outside ASCII and an embedded zero are digested as they are.
    const QByteArray text("\xE0\xE1\xE2\x00z", 5);
    // The explicit size of 5 keeps the zero and the 'z' after it. A different ID from the first
    // three bytes alone shows digesting does not stop at the zero.
    EXPECT_NE(MakeSecurityID(text), MakeSecurityID(QByteArray("\xE0\xE1\xE2")));
    const QString id = MakeSecurityID(text);
    // 16 digest bytes give 32 hex digits, each checked below to be 0-9 or A-F.
    ASSERT_EQ(id.size(), 32);
    for (const QChar ch : id)
        EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F')) << Hex(id).data();
}

TEST(Digest, BytesToHexTextWritesTwoUppercaseDigitsPerByte)
{
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(BytesToHexText(bytes, 3), QStringLiteral("000AFF"));
    // A count of zero gives an empty string.
    EXPECT_EQ(BytesToHexText(bytes, 0), QString());
    const std::uint8_t more[] = {0x12, 0x9c, 0xbe};
    // Bytes such as 0x9c and 0xbe come out with uppercase letters.
    EXPECT_EQ(BytesToHexText(more, 3), QStringLiteral("129CBE"));
}

} // namespace
