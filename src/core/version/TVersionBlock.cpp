/*
 * Turns the version block layout into a TVersionBlock and back. Parse pulls the header, the
 * translation table and each string table through one TByteReader, whose failed reads are sticky,
 * so a group of reads is checked once. Serialize writes the same fields in the same order with
 * PutU16 and PutU32. AddString and AddTable both go through Table, which finds or appends a string
 * table by translation, and Value searches only the first table whose translation matches.
 */
#include "TVersionBlock.h"

#include <cstring>

namespace {

// Reads little-endian integers and byte runs from outside bytes; every read
// checks the bounds first and turns the reader bad instead of running past.
class TByteReader {
public:
    explicit TByteReader(QByteArrayView bytes) : FBytes(bytes) {}

    bool Ok() const { return FOk; }
    qsizetype Remaining() const { return FBytes.size() - FPos; }

    uint16_t U16()
    {
        if (!Take(2))
            return 0;
        // Byte returns the byte as unsigned, so 0x34 then 0x12 gives 0x1234 with no sign extension
        // from char.
        return static_cast<uint16_t>(Byte(FPos - 2) | (Byte(FPos - 1) << 8));
    }

    uint32_t U32()
    {
        if (!Take(4))
            return 0;
        // Each byte is widened to uint32_t before its shift, so the top byte shifted by 24 stays
        // unsigned.
        return static_cast<uint32_t>(Byte(FPos - 4)) |
               (static_cast<uint32_t>(Byte(FPos - 3)) << 8) |
               (static_cast<uint32_t>(Byte(FPos - 2)) << 16) |
               (static_cast<uint32_t>(Byte(FPos - 1)) << 24);
    }

    QByteArrayView Bytes(qsizetype count)
    {
        // A negative count gives an empty view but leaves the reader good; a count past the end
        // turns it bad.
        if (count < 0 || !Take(count))
            return {};
        return FBytes.sliced(FPos - count, count);
    }

private:
    bool Take(qsizetype count)
    {
        // Once bad, the reader stays bad and moves no further, so later reads give 0 or an empty
        // view and one Ok check after several reads covers them all.
        if (!FOk || count > Remaining()) {
            FOk = false;
            return false;
        }
        FPos += count;
        return true;
    }
    unsigned Byte(qsizetype at) const { return static_cast<unsigned char>(FBytes[at]); }

    QByteArrayView FBytes;
    qsizetype FPos = 0;
    bool FOk = true;
};

void PutU16(QByteArray& out, uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void PutU32(QByteArray& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

bool SameKey(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<TVersionBlock> TVersionBlock::Parse(QByteArrayView bytes)
{
    TByteReader in(bytes);
    const QByteArrayView magic = in.Bytes(4);
    const uint16_t format = in.U16();
    const uint16_t translationCount = in.U16();
    const uint16_t tableCount = in.U16();
    in.U16(); // reserved
    // The four reads above are checked together; memcmp runs only when Ok, so magic then holds
    // four bytes.
    if (!in.Ok() || std::memcmp(magic.data(), Magic, 4) != 0 || format != FormatVersion)
        return std::nullopt;

    TVersionBlock block;
    for (uint16_t i = 0; i < translationCount; ++i) {
        TVersionTranslation t;
        t.LangID = in.U16();
        t.CodePage = in.U16();
        if (!in.Ok())
            return std::nullopt;
        block.FTranslations.append(t);
    }
    for (uint16_t i = 0; i < tableCount; ++i) {
        TStringTable table;
        table.Translation.LangID = in.U16();
        table.Translation.CodePage = in.U16();
        const uint32_t size = in.U32();
        // The size is compared in 64 bits before the cast, so a huge stored size cannot wrap into
        // a small qsizetype.
        if (!in.Ok() || size > static_cast<uint64_t>(in.Remaining()))
            return std::nullopt;
        QByteArrayView entries = in.Bytes(static_cast<qsizetype>(size));
        // Example: entries "A", NUL, "b", NUL give keyEnd 1 and valueEnd 1 (counted from after the
        // key's NUL), the entry A=b, and a step of 1+1+1+1 = 4 bytes, which leaves nothing. A
        // repeated key is kept as a second entry.
        while (!entries.isEmpty()) {
            const qsizetype keyEnd = entries.indexOf('\0');
            if (keyEnd < 0)
                return std::nullopt;
            const qsizetype valueEnd = entries.sliced(keyEnd + 1).indexOf('\0');
            if (valueEnd < 0)
                return std::nullopt;
            table.Entries.append({entries.first(keyEnd).toByteArray(),
                                  entries.sliced(keyEnd + 1, valueEnd).toByteArray()});
            entries = entries.sliced(keyEnd + 1 + valueEnd + 1);
        }
        block.FTables.append(std::move(table));
    }
    return block;
}

QByteArray TVersionBlock::Serialize() const
{
    QByteArray out(Magic, 4);
    PutU16(out, FormatVersion);
    PutU16(out, static_cast<uint16_t>(FTranslations.size()));
    PutU16(out, static_cast<uint16_t>(FTables.size()));
    PutU16(out, 0);
    for (const TVersionTranslation& t : FTranslations) {
        PutU16(out, t.LangID);
        PutU16(out, t.CodePage);
    }
    for (const TStringTable& table : FTables) {
        // The entries are built first because their byte count is written before them.
        QByteArray entries;
        for (const TEntry& e : table.Entries) {
            entries.append(e.Key).append('\0');
            entries.append(e.Value).append('\0');
        }
        PutU16(out, table.Translation.LangID);
        PutU16(out, table.Translation.CodePage);
        PutU32(out, static_cast<uint32_t>(entries.size()));
        out.append(entries);
    }
    return out;
}

TVersionBlock::TStringTable& TVersionBlock::Table(TVersionTranslation translation)
{
    // The reference points into FTables and holds only until the list changes, since an append may
    // move its items.
    for (TStringTable& table : FTables)
        if (table.Translation == translation)
            return table;
    FTables.append({translation, {}});
    return FTables.last();
}

void TVersionBlock::AddString(TVersionTranslation translation, const QByteArray& key,
                              const QByteArray& value)
{
    Table(translation).Entries.append({key, value});
}

void TVersionBlock::AddTable(TVersionTranslation translation)
{
    Table(translation);
}

std::optional<QString> TVersionBlock::Value(TVersionTranslation translation,
                                            QByteArrayView key) const
{
    for (const TStringTable& table : FTables) {
        if (!(table.Translation == translation))
            continue;
        for (const TEntry& e : table.Entries)
            if (SameKey(e.Key, key))
                return QString::fromUtf8(e.Value);
        // Only the first table with this translation is searched; a later table that Parse kept
        // for the same translation is never reached.
        return std::nullopt;
    }
    return std::nullopt;
}
