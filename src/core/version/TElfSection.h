#pragma once
// Reads one named section of an ELF file with libelf.

#include <QByteArray>
#include <QString>

struct TElfSection {
    // The section was found (in an ELF file that could be read).
    bool Found = false;
    // Its size in bytes as the section header gives it.
    qint64 Size = 0;
    // Its bytes; empty when the size is above the limit given to the read,
    // or the section occupies no bytes in the file.
    QByteArray Data;
};

// Looks for the first section called name in the file. A file that cannot be
// opened, is not ELF or has no such section gives a section that was not
// found; nothing throws.
TElfSection ReadElfSection(const QString& fileName, const char* name, qint64 maxSize);
