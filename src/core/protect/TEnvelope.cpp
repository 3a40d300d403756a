#include "protect/TEnvelope.h"

#include "common/TErrors.h"

// Placeholder until the envelope lands: every call fails loudly.
int EncryptTextToFile(const QByteArray&, const QString& fileName, const TCipherKey&)
{
    throw EInOutError(QStringLiteral("Encryption is not available: ") + fileName);
}

int DecryptFileToText(const QString& fileName, QByteArray&, const TCipherKey&)
{
    throw EInOutError(QStringLiteral("Decryption is not available: ") + fileName);
}

bool FileStartsWith(const QString& fileName, const QByteArray&)
{
    throw EInOutError(QStringLiteral("Cannot read ") + fileName);
}
