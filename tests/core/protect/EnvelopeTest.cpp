// The file envelope: its exact layout, its edge cases, and clean errors for
// every damaged or foreign input.
#include "ProtectTestSupport.h"
#include "TestSupport.h"

#include "common/TErrors.h"
#include "protect/TAes.h"
#include "protect/TEnvelope.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// One fixed 16-byte key for every test, so envelopes are reproducible; AesRaw uses it too.
const TCipherKey Key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                        0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Deterministic filler: byte i is (i * 31 + seed * 17) mod 256, so seed 1 starts 17, 48, 79.
// Another seed shifts the whole sequence.
QByteArray Pattern(int size, int seed = 1)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((i * 31 + seed * 17) & 0xFF));
    return bytes;
}

// A single raw AES block under Key with no envelope framing, used to read envelope blocks or to
// forge them.
QByteArray AesRaw(QByteArray block, bool encrypt)
{
    TAesContext aes = AesSetup(Key.data(), 16, encrypt);
    AesBlock(aes, reinterpret_cast<std::uint8_t*>(block.data()));
    return block;
}

TEST(Envelope, LayoutOfEveryLengthClass)
{
    for (const int length : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        SCOPED_TRACE(length);
        const QByteArray text = Pattern(length);
        const QByteArray envelope = EncryptText(text, Key);
        // There is always one block more than the text has full blocks. 16 bytes give 2 blocks,
        // the last holding only a count of 0; 15 bytes give 1.
        const int blocks = length / 16 + 1;
        ASSERT_EQ(envelope.size(), 16 * blocks);
        // Each full block of text is one AES block by itself (ECB).
        for (int i = 0; i + 1 < blocks; ++i)
            EXPECT_EQ(AesRaw(envelope.mid(16 * i, 16), false), text.mid(16 * i, 16));
        // The final block: the remaining bytes, zeros, and their count in byte 15.
        const int rest = length % 16;
        // For length 17, rest is 1: the final block is the 17th byte, 14 zeros, then the byte 1.
        QByteArray final = text.right(rest) + QByteArray(15 - rest, '\0');
        final.append(static_cast<char>(rest));
        EXPECT_EQ(AesRaw(envelope.right(16), false), final);
        EXPECT_EQ(DecryptText(envelope, Key), text);
    }
}

TEST(Envelope, EqualBlocksOfTextGiveEqualBlocksOfEnvelope)
{
    const QByteArray block = Pattern(16, 5);
    // 33 bytes give 3 blocks. The two equal text blocks encrypt alike; the third holds "x" with
    // its padding and differs.
    const QByteArray envelope = EncryptText(block + block + "x", Key);
    ASSERT_EQ(envelope.size(), 48);
    EXPECT_EQ(envelope.mid(0, 16), envelope.mid(16, 16));
    EXPECT_NE(envelope.mid(16, 16), envelope.mid(32, 16));
}

TEST(Envelope, EveryByteValueComesBack)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(DecryptText(EncryptText(all, Key), Key), all);
}

TEST(Envelope, DecryptingDamagedInput)
{
    const QByteArray twenty = Pattern(20);
    // 20 bytes are one full block plus a final block holding 4 bytes and their count.
    const QByteArray envelope = EncryptText(twenty, Key); // 32 bytes
    QByteArray countTooBig(15, 'z');
    // 16 is one past the largest count a final block can carry, which is 15.
    countTooBig.append(char(16));
    QByteArray countMax(15, 'z');
    countMax.append(char(15));

    struct Case {
        const char* name;
        QByteArray input;
        bool fails;
        QByteArray text; // when it does not fail
    };
    // Bytes past the last whole block are ignored. A count of 16 is refused even after a good
    // block. A count of 15 still decrypts to 15 bytes.
    QList<Case> cases = {
        {"37-byte file: the 5 trailing bytes are ignored", envelope + "12345", false, twenty},
        {"count byte 16", AesRaw(countTooBig, true), true, {}},
        {"count byte 16 after a full block",
         envelope.left(16) + AesRaw(countTooBig, true),
         true,
         {}},
        {"count byte 15", AesRaw(countMax, true), false, QByteArray(15, 'z')},
    };
    // Every size from 0 to 15, the empty input included, is shorter than one block and must fail.
    for (int size = 0; size < 16; ++size)
        cases.append({"shorter than one block", envelope.left(size), true, {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.input.size()) + " bytes");
        if (c.fails) {
            try {
                DecryptText(c.input, Key);
                ADD_FAILURE() << "no error";
            } catch (const ECipherException& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format"));
            }
        } else {
            EXPECT_EQ(DecryptText(c.input, Key), c.text);
        }
    }
}

TEST(Envelope, WrongKeyTamperingAndTruncationNeverCrash)
{
    // An XML document, so a wrong-key result can be checked for not starting like one.
    const QByteArray text = PlainDocument("<TISParam Name=\"ServerName\" Value=\"10.0.0.1\"/>");
    const QByteArray envelope = EncryptText(text, Key);

    // A wrong key gives either the format error or meaningless bytes that
    // never pass for the document.
    for (int i = 0; i < 64; ++i) {
        TCipherKey wrong = Key;
        // The mask 1 + i runs from 1 to 64 and is never zero, so each of the 64 keys differs from
        // Key in one byte.
        wrong[i % 16] ^= static_cast<std::uint8_t>(1 + i);
        try {
            const QByteArray out = DecryptText(envelope, wrong);
            // The count byte of the final block never appears in the output, so a successful
            // decryption is at least one byte shorter than the envelope.
            EXPECT_LE(out.size(), envelope.size() - 1);
            EXPECT_FALSE(out.startsWith("<?xml"));
        } catch (const ECipherException&) {
        }
    }
    // Every truncation and every single flipped byte: an error or other bytes.
    for (int size = 0; size < envelope.size(); ++size) {
        // Sizes run from 0 up to one byte short of the envelope, so every truncation is tried.
        try {
            EXPECT_NE(DecryptText(envelope.left(size), Key), text);
        } catch (const ECipherException&) {
            // shorter than a block, or a damaged count byte
        }
    }
    for (int at = 0; at < envelope.size(); ++at) {
        QByteArray tampered = envelope;
        // XOR with 0x40 always changes the byte, so each position is really tampered with.
        tampered[at] = static_cast<char>(tampered[at] ^ 0x40);
        try {
            EXPECT_NE(DecryptText(tampered, Key), text);
        } catch (const ECipherException&) {
        }
    }
}

TEST(EnvelopeFile, RoundTripThroughAFile)
{
    TTempWorkDir work;
    for (const int length : {0, 15, 16, 17, 4000}) {
        const QByteArray text = Pattern(length, length);
        // Success is reported as 0.
        ASSERT_EQ(EncryptTextToFile(text, "a.xml", Key), 0);
        // The file holds exactly the envelope bytes, nothing more.
        EXPECT_EQ(ReadFileBytes("a.xml"), EncryptText(text, Key));
        // A non-empty starting value shows the result replaces the text rather than being appended
        // to it.
        QByteArray back = "previous";
        ASSERT_EQ(DecryptFileToText("a.xml", back, Key), 0);
        EXPECT_EQ(back, text);
    }
}

TEST(EnvelopeFile, FailedDecryptionKeepsTheOutputText)
{
    TTempWorkDir work;
    WriteFileBytes("short.xml", "0123456789");
    QByteArray text = "previous";
    // A bad format and a missing file raise different exception types; neither touches the text.
    EXPECT_THROW(DecryptFileToText("short.xml", text, Key), ECipherException);
    EXPECT_THROW(DecryptFileToText("missing.xml", text, Key), EInOutError);
    EXPECT_EQ(text, QByteArray("previous"));
}

TEST(EnvelopeFile, FailedEncryptionLeavesTheOldFile)
{
    TTempWorkDir work;
    WriteFileBytes("a.xml", "old content");
    {
        TFileSizeLimit limit(100); // the new file cannot be written whole
        EXPECT_THROW(EncryptTextToFile(Pattern(1000), "a.xml", Key), EInOutError);
    }
    EXPECT_EQ(ReadFileBytes("a.xml"), QByteArray("old content"));
    // No temporary file is left beside the target after the failed write.
    EXPECT_EQ(QDir(".").entryList(QDir::Files | QDir::Hidden), QStringList{"a.xml"});

    // A missing folder is the platform's file error, naming the file.
    try {
        EncryptTextToFile("x", "nofolder/b.xml", Key);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        // The message names the path as it was given.
        EXPECT_TRUE(e.Message().contains("nofolder/b.xml")) << e.what();
    }
}

TEST(EnvelopeFile, FileStartsWith)
{
    TTempWorkDir work;
    WriteFileBytes("plain.xml", "<?xml version=\"1.0\"?><a/>");
    WriteFileBytes("upper.xml", "<?XML version=\"1.0\"?><a/>");
    WriteFileBytes("short.xml", "<?x");
    WriteFileBytes("empty.xml", "");
    struct Case {
        const char* file;
        QByteArray text;
        bool expected;
    };
    // The comparison is case-sensitive. A file shorter than the prefix gives false, while an empty
    // prefix gives true even for an empty file.
    const Case cases[] = {
        {"plain.xml", "<?xml", true},
        {"upper.xml", "<?xml", false},
        {"short.xml", "<?xml", false},
        {"empty.xml", "<?xml", false},
        {"short.xml", "", true},
        {"empty.xml", "", true},
        {"plain.xml", "<?xml version=\"1.0\"?><a/>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileStartsWith(c.file, c.text), c.expected) << c.file << " / " << c.text.data();
    // A missing file is an error, not a false answer.
    EXPECT_THROW(FileStartsWith("missing.xml", "<?xml"), EInOutError);
}

} // namespace
