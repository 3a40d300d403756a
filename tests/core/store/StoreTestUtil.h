#pragma once
// Helpers of the stored-document tests: folder listings, a write limit that
// makes file writes fail part-way, and the check for a user whom file
// permissions do not stop.

#include "TFileSizeLimit.h"

#include <QDir>
#include <QStringEncoder>
#include <QStringList>

#include <unistd.h>

// The text in Windows-1251, the encoding of stored documents.
inline QByteArray Cp1251(const QString& text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// The names in a folder, hidden ones included, sorted.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Root may write read-only files; tests of that refusal need another user.
inline bool PermissionsBindUs()
{
    return geteuid() != 0;
}
