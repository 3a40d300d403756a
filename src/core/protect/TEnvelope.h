#pragma once
// The encrypted file envelope: a text's bytes encrypted with AES-128, block by
// block (ECB), the last block carrying the count of data bytes it holds:
//
//   for L plaintext bytes, floor(L / 16) + 1 blocks of 16 bytes; every full
//   16 bytes of plaintext is one block; the final block holds the remaining
//   r = L mod 16 bytes, zeros, and r in its byte 15.
//
// There is no header, IV, chaining or checksum: a wrong key is not detected
// here (the result is meaningless bytes that the caller's XML parsing
// rejects). A stored file whose first five bytes are "<?xml" is plain; any
// other is an envelope.

#include "protect/TCipherKey.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

// The whole input, from its start, written to the output as an envelope
// (encrypt) or as the plaintext of an envelope (decrypt). The number of blocks
// comes from the input's size; trailing bytes after the last whole block of an
// envelope are ignored. Raises ECipherException "Invalid file format" when an
// envelope is shorter than one block or its count byte is above 15 (only a
// wrong key or a damaged file gives one); nothing of that block is written.
// A failed write raises EInOutError.
void CipherStream(QIODevice& input, QIODevice& output, const std::uint8_t* key, int keyLength,
                  bool encrypt);

// The same on memory: the envelope of `text`, and the plaintext of `envelope`.
QByteArray EncryptText(const QByteArray& text, const TCipherKey& key);
QByteArray DecryptText(const QByteArray& envelope, const TCipherKey& key);

// Creates or replaces the file with the envelope of `text`. Returns 0; every
// failure raises (EInOutError for the file). The new content is written beside
// the file and renamed over it, so a failure leaves an existing file as it was.
int EncryptTextToFile(const QByteArray& text, const QString& fileName, const TCipherKey& key);

// Reads the whole envelope file and sets `text` to the decrypted bytes. `text`
// is only assigned after the decryption succeeded. Returns 0; failures raise
// ECipherException "Invalid file format" or EInOutError.
int DecryptFileToText(const QString& fileName, QByteArray& text, const TCipherKey& key);

// True when the file's first bytes equal `text` exactly; a shorter file does
// not start with it. A missing file raises EInOutError, and so do a symbolic
// link and a file that is not regular (as for DecryptFileToText: read
// files are the program's own, common/TOwnFile.h).
bool FileStartsWith(const QString& fileName, const QByteArray& text);

// The message of ECipherException for an unreadable envelope.
inline constexpr char InvalidFileFormatText[] = "Invalid file format";
