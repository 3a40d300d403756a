#pragma once
// The encrypted file envelope: a text's bytes encrypted with AES-128, block by
// block, the last block carrying the count of data bytes it holds. A stored
// file whose first five bytes are "<?xml" is plain; any other is an envelope.

#include "protect/TCipherKey.h"

#include <QByteArray>
#include <QString>

// Creates or replaces the file with the envelope of `text`. Returns 0; every
// failure raises (EInOutError for the file, ECipherException for the format).
int EncryptTextToFile(const QByteArray& text, const QString& fileName, const TCipherKey& key);

// Reads the whole envelope file and sets `text` to the decrypted bytes. `text`
// is only assigned after the decryption succeeded. Returns 0; failures raise
// ECipherException "Invalid file format" or EInOutError.
int DecryptFileToText(const QString& fileName, QByteArray& text, const TCipherKey& key);

// True when the file's first bytes equal `text` exactly; a shorter file does
// not start with it. A missing file raises EInOutError.
bool FileStartsWith(const QString& fileName, const QByteArray& text);
