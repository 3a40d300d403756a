#pragma once
// The version block: the version data of a program file (product name,
// versions, legal notice, ...) as the build stores it in the ELF section
// ".volmark_version" of the executable (cmake/VolmarkVersionBlock.cmake writes
// it; TgsFileVersionInfo reads it from any file).
//
// Layout, every integer little-endian, no alignment padding:
//
//   offset  size  content
//   0       4     magic "VMVB"
//   4       2     format version, 1
//   6       2     T, number of translation entries
//   8       2     S, number of string tables
//   10      2     reserved, 0
//   12      4*T   translation table: T entries of language identifier (2)
//                 and code page (2), in order of preference
//   ...           S string tables, one after the other, each:
//                   2  language identifier
//                   2  code page
//                   4  N, size in bytes of the entries that follow
//                   N  entries "key" NUL "value" NUL, one after the other
//
// Keys and values are UTF-8 whatever code page the translation names; the
// code page is kept only as the translation's identification. The string table
// of a translation is the one with the same language identifier and code page.
// Keys are matched without regard to ASCII letter case; the first entry of a
// key wins. Bytes after the last string table are ignored.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct TVersionTranslation {
    uint16_t LangID = 0;
    uint16_t CodePage = 0;
    bool operator==(const TVersionTranslation&) const = default;
};

class TVersionBlock {
public:
    static constexpr char Magic[4] = {'V', 'M', 'V', 'B'};
    static constexpr uint16_t FormatVersion = 1;

    // Reads a block. Returns nothing when the bytes are not a well-formed
    // block: wrong magic or format version, or a count or size that runs past
    // the end of the bytes, or an entry without its terminating NUL.
    static std::optional<TVersionBlock> Parse(QByteArrayView bytes);

    // The block in the layout above.
    QByteArray Serialize() const;

    const QList<TVersionTranslation>& Translations() const { return FTranslations; }
    void AddTranslation(TVersionTranslation translation) { FTranslations.append(translation); }

    // Adds a key to the string table of the translation, making the table when
    // the block has none for it yet.
    void AddString(TVersionTranslation translation, const QByteArray& key, const QByteArray& value);
    // Adds an empty string table (a table with no entries).
    void AddTable(TVersionTranslation translation);

    // The value of a key in the string table of the translation; nothing when
    // there is no such table or no such key.
    std::optional<QString> Value(TVersionTranslation translation, QByteArrayView key) const;

private:
    struct TEntry {
        QByteArray Key;
        QByteArray Value;
    };
    struct TStringTable {
        TVersionTranslation Translation;
        QList<TEntry> Entries;
    };

    TStringTable& Table(TVersionTranslation translation);

    QList<TVersionTranslation> FTranslations;
    QList<TStringTable> FTables;
};
