/*
 * Encrypts or decrypts a whole device as the block envelope, one 16-byte block at a time through
 * AesBlock. CipherStream is the single path: the text and file helpers only wrap QBuffer or QFile
 * devices around it. Stored files are opened through OpenOwnFile, and envelopes are written to
 * disk through WriteFileReplacing.
 */
#include "protect/TEnvelope.h"

#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "common/TOwnFile.h"
#include "protect/TAes.h"

#include <QBuffer>
#include <QFile>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using TBlock = std::array<std::uint8_t, 16>;

[[noreturn]] void RaiseInvalidFormat()
{
    throw ECipherException(QString::fromLatin1(InvalidFileFormatText));
}

// Reads exactly `count` bytes into `block`, or raises "Invalid file format".
void ReadExactly(QIODevice& input, TBlock& block, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        // read may return fewer bytes than asked, so the loop keeps going. A result of 0 (end of
        // input) or -1 (error) before count is reached means the envelope is cut short.
        const qint64 n = input.read(reinterpret_cast<char*>(block.data()) + done, count - done);
        if (n <= 0)
            RaiseInvalidFormat();
        done += n;
    }
}

void WriteBytes(QIODevice& output, const std::uint8_t* bytes, qint64 count)
{
    // A count of 0 writes nothing, as for a last block whose count byte is 0.
    if (count > 0 && output.write(reinterpret_cast<const char*>(bytes), count) != count)
        throw EInOutError(QStringLiteral("Cannot write: ") + output.errorString());
}

// Opens a stored file for reading into `file`: never through a symbolic
// link, never a FIFO or a device (common/TOwnFile.h).
void OpenStoredFile(const QString& fileName, QFile& file)
{
    const int fd = OpenOwnFile(fileName, O_RDONLY);
    if (fd < 0)
        throw EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, qt_error_string(errno)));
    // When open fails, QFile has not taken the descriptor, so it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    }
}

} // namespace

void CipherStream(QIODevice& input, QIODevice& output, const std::uint8_t* key, int keyLength,
                  bool encrypt)
{
    TAesContext aes = AesSetup(key, keyLength, encrypt);
    // Rewinding makes the result cover the whole input even if part of it was read before.
    if (!input.isSequential())
        input.seek(0);
    const qint64 size = input.size();
    TBlock block{};

    if (encrypt) {
        // Example: 35 bytes give 2 full blocks here, then a last block with 3 data bytes, 12 zeros
        // and 3 in byte 15, for 48 bytes out. With 32 bytes the last block is all zeros.
        for (qint64 n = size / 16; n > 0; --n) {
            ReadExactly(input, block, 16);
            AesBlock(aes, block.data());
            WriteBytes(output, block.data(), 16);
        }
        block.fill(0);
        const qint64 rest = size % 16;
        ReadExactly(input, block, rest);
        block[15] = static_cast<std::uint8_t>(rest);
        AesBlock(aes, block.data());
        WriteBytes(output, block.data(), 16);
        return;
    }

    // Every block but the last is passed straight through. Under 16 bytes the count is negative,
    // the loop does not run, and the read below raises Invalid file format. With 40 bytes, one
    // block passes here, the second is the last, and 8 bytes are never read.
    for (qint64 n = size / 16 - 1; n > 0; --n) {
        ReadExactly(input, block, 16);
        AesBlock(aes, block.data());
        WriteBytes(output, block.data(), 16);
    }
    ReadExactly(input, block, 16);
    AesBlock(aes, block.data());
    // A count above 15 cannot come from the encryptor: the key is wrong or the
    // file is damaged. Refuse rather than guess how much of the block is data.
    if (block[15] > 15)
        RaiseInvalidFormat();
    WriteBytes(output, block.data(), block[15]);
}

QByteArray EncryptText(const QByteArray& text, const TCipherKey& key)
{
    QBuffer input;
    input.setData(text);
    input.open(QIODevice::ReadOnly);
    QByteArray envelope;
    envelope.reserve(text.size() + 16);
    QBuffer output(&envelope);
    output.open(QIODevice::WriteOnly);
    CipherStream(input, output, key.data(), static_cast<int>(key.size()), true);
    return envelope;
}

QByteArray DecryptText(const QByteArray& envelope, const TCipherKey& key)
{
    QBuffer input;
    input.setData(envelope);
    input.open(QIODevice::ReadOnly);
    QByteArray text;
    text.reserve(envelope.size());
    QBuffer output(&text);
    output.open(QIODevice::WriteOnly);
    CipherStream(input, output, key.data(), static_cast<int>(key.size()), false);
    return text;
}

int EncryptTextToFile(const QByteArray& text, const QString& fileName, const TCipherKey& key)
{
    WriteFileReplacing(fileName, EncryptText(text, key));
    return 0;
}

int DecryptFileToText(const QString& fileName, QByteArray& text, const TCipherKey& key)
{
    QFile file;
    OpenStoredFile(fileName, file);
    QByteArray plain;
    QBuffer output(&plain);
    output.open(QIODevice::WriteOnly);
    CipherStream(file, output, key.data(), static_cast<int>(key.size()), false);
    output.close();
    text = plain;
    return 0;
}

bool FileStartsWith(const QString& fileName, const QByteArray& text)
{
    QFile file;
    OpenStoredFile(fileName, file);
    const QByteArray head = file.read(text.size());
    return head.size() == text.size() && head == text;
}
