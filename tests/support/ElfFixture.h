#pragma once
// Writes small ELF files for tests of readers of ELF sections: a relocatable
// object holding the given sections and nothing else.

#include <QByteArray>
#include <QList>
#include <QString>

struct TElfFixtureSection {
    QByteArray Name;
    QByteArray Data;
};

// Writes a 64-bit little-endian ELF object with the sections (plus the
// section name table) to path. Throws std::runtime_error on failure.
void WriteElfFile(const QString& path, const QList<TElfFixtureSection>& sections);
