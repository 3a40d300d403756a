/*
 * Builds version blocks with TVersionBlock and checks them two ways: parsed straight back from
 * bytes, or written into a dedicated section of a generated ELF file and read through
 * TgsFileVersionInfo::SetFileName. FullBlock, RawBlock and WriteProgram make those inputs, and
 * ErrorOf turns an expected exception into its message so error texts can be compared. The cases
 * cover round trips, malformed layouts, missing or empty keys, errors naming the file, clearing,
 * and the build part of FileVersion.
 */
#include "ElfFixture.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "version/TVersionBlock.h"
#include "version/TgsFileVersionInfo.h"

#include <gtest/gtest.h>

namespace {

// Each pair is a language id and a code page, and Translation() prints both as four hex digits:
// 0x0419 with 1251 (0x04E3) reads "041904E3", and 0x0409 with 1252 (0x04E4) reads "040904E4".
constexpr TVersionTranslation Russian{0x0419, 1251};
constexpr TVersionTranslation English{0x0409, 1252};

// Fills the nine keys that TgsFileVersionInfo has accessors for, under one translation that is
// also registered, so every accessor has a value.
TVersionBlock FullBlock(TVersionTranslation t = Russian)
{
    TVersionBlock block;
    block.AddTranslation(t);
    block.AddString(t, "CompanyName", "Volmark");
    block.AddString(t, "FileDescription", "Telnet client");
    block.AddString(t, "FileVersion", "1.2.3.45");
    block.AddString(t, "InternalName", "volmark");
    block.AddString(t, "LegalCopyright", "© 2026 Volmark");
    block.AddString(t, "OriginalFilename", "volmark.bin");
    block.AddString(t, "ProductName", "Volmark");
    block.AddString(t, "ProductVersion", "1.2.3");
    block.AddString(t, "Comments", "Комментарий");
    return block;
}

// A block with one translation whose string table holds the raw entry bytes.
QByteArray RawBlock(const QByteArray& entries)
{
    TVersionBlock block;
    block.AddTranslation(Russian);
    block.AddTable(Russian);
    QByteArray bytes = block.Serialize();
    // With an empty table, the serialized block ends in that table's four-byte size field. Only
    // its first, lowest byte is set, so entries must stay under 256 bytes, and they are appended
    // right after the field.
    const qsizetype sizeAt = bytes.size() - 4;
    bytes[sizeAt] = static_cast<char>(entries.size());
    return bytes + entries;
}

QString WriteProgram(const QString& name, const QByteArray& block)
{
    // The block goes unchanged into its own section beside a filler code section. Returning the
    // name lets a caller pass the call straight to SetFileName.
    WriteElfFile(name, {{".text", QByteArray(16, '\x90')}, {".volmark_version", block}});
    return name;
}

// Runs the read and returns the error's class and message.
template <typename E> QString ErrorOf(TgsFileVersionInfo& info, const QString& fileName)
{
    // An exception of any other class escapes and fails the test. No exception yields a sentinel
    // that matches no expected message.
    try {
        info.SetFileName(fileName);
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no error of the expected class>");
}

} // namespace

TEST(VersionBlock, SerializedBlockReadsBack)
{
    TVersionBlock block = FullBlock();
    // Keys match without regard to case, so "companyname" is a second entry for CompanyName, and
    // "comments" below finds "Comments".
    block.AddString(Russian, "Extra", "");
    block.AddString(Russian, "companyname", "second entry of the key");
    const QByteArray bytes = block.Serialize();
    ASSERT_EQ(bytes.left(4), QByteArray("VMVB"));

    // Trailing bytes (padding of the section) are ignored.
    const std::optional<TVersionBlock> read = TVersionBlock::Parse(bytes + QByteArray(8, '\0'));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->Translations(), QList<TVersionTranslation>{Russian});
    EXPECT_EQ(read->Value(Russian, "ProductName"), QStringLiteral("Volmark"));
    EXPECT_EQ(read->Value(Russian, "comments"), QStringLiteral("Комментарий"));
    EXPECT_EQ(read->Value(Russian, "CompanyName"), QStringLiteral("Volmark")); // first wins
    // An empty value reads as an empty string, while an absent key or an unregistered translation
    // reads as no value at all.
    EXPECT_EQ(read->Value(Russian, "Extra"), QString());
    EXPECT_FALSE(read->Value(Russian, "Trademarks").has_value());
    EXPECT_FALSE(read->Value(English, "ProductName").has_value());
}

TEST(VersionBlock, MalformedBytesAreRefused)
{
    const QByteArray good = FullBlock().Serialize();
    // Header 12 bytes, one translation (4), then the table header: 2+2+4.
    const qsizetype tableSizeAt = 12 + 4 + 4;
    QByteArray tooLongTable = good;
    // Adding one to the size's low byte claims one byte more than the block holds.
    tooLongTable[tableSizeAt] = static_cast<char>(tooLongTable[tableSizeAt] + 1);
    QByteArray manyTranslations = good;
    // Claims 0x40 = 64 translations, far more four-byte entries than the block contains.
    manyTranslations[6] = '\x40';
    QByteArray manyTables = good;
    manyTables[8] = '\x02';
    QByteArray hugeTable = good;
    // Setting the size's top byte makes it about two billion, so the parser must refuse it by
    // comparing against the bytes left.
    hugeTable[tableSizeAt + 3] = '\x7f';
    QByteArray wrongFormat = good;
    wrongFormat[4] = '\x02';

    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header cut short", good.left(11)},
        {"wrong magic", QByteArray("VMVX") + good.mid(4)},
        {"unknown format version", wrongFormat},
        {"translation table past the end", manyTranslations},
        {"string table count past the end", manyTables},
        {"table size past the end", tooLongTable},
        {"table size far past the end", hugeTable},
        {"key without its NUL", RawBlock(QByteArray("Key", 3))},
        {"value without its NUL", RawBlock(QByteArray("Key\0Value", 9))},
    };
    // Every malformed case must give no block at all, not a partly filled one.
    for (const auto& c : cases)
        EXPECT_FALSE(TVersionBlock::Parse(c.bytes).has_value()) << c.what;
    // The hand-made layout itself is sound: with both NULs it reads.
    const std::optional<TVersionBlock> raw =
        TVersionBlock::Parse(RawBlock(QByteArray("Key\0Value\0", 10)));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->Value(Russian, "Key"), QStringLiteral("Value"));
}

TEST(FileVersionInfo, ReadsEveryKeyOfTheFirstTranslation)
{
    TTempWorkDir dir;
    TVersionBlock block = FullBlock();
    // A second language in the same file is not consulted.
    block.AddTranslation(English);
    block.AddString(English, "ProductName", "English name");
    const QByteArray bytes = block.Serialize();
    const QString file = WriteProgram(dir.FilePath("prog"), bytes);

    TgsFileVersionInfo info;
    // Before any file is read, the info size is zero.
    EXPECT_EQ(info.InfoSize(), 0);
    info.SetFileName(file);
    EXPECT_EQ(info.FileName(), file);
    // The info size is the byte count of the parsed section, here the whole serialized block.
    EXPECT_EQ(info.InfoSize(), bytes.size());
    EXPECT_EQ(info.Translation(), QStringLiteral("041904E3"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Volmark"));
    EXPECT_EQ(info.FileDescription(), QStringLiteral("Telnet client"));
    EXPECT_EQ(info.FileVersion(), QStringLiteral("1.2.3.45"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("volmark"));
    EXPECT_EQ(info.LegalCopyright(), QStringLiteral("© 2026 Volmark"));
    EXPECT_EQ(info.OriginalFilename(), QStringLiteral("volmark.bin"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Volmark"));
    EXPECT_EQ(info.ProductVersion(), QStringLiteral("1.2.3"));
    EXPECT_EQ(info.Comments(), QStringLiteral("Комментарий"));
    EXPECT_EQ(info.GetBuildOnly(), QStringLiteral("45"));
}

TEST(FileVersionInfo, MissingOrEmptyKeysReadAsNotAvailable)
{
    TTempWorkDir dir;
    TVersionBlock block;
    block.AddTranslation(English);
    block.AddString(English, "ProductName", "Volmark");
    block.AddString(English, "FileVersion", "");
    TgsFileVersionInfo info;
    info.SetFileName(WriteProgram(dir.FilePath("prog"), block.Serialize()));
    EXPECT_EQ(info.Translation(), QStringLiteral("040904E4"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Volmark"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("n/a"));
    // Through the accessors, an empty value and a missing key both read "n/a", and so does the
    // build taken from an empty FileVersion.
    EXPECT_EQ(info.FileVersion(), QStringLiteral("n/a"));
    EXPECT_EQ(info.GetBuildOnly(), QStringLiteral("n/a"));

    // A translation without a string table of its own: every key is "n/a".
    TVersionBlock noTable;
    // The strings sit under English, but the only registered translation is Russian, so the lookup
    // finds no table.
    noTable.AddTranslation(Russian);
    noTable.AddString(English, "ProductName", "Volmark");
    info.SetFileName(WriteProgram(dir.FilePath("prog2"), noTable.Serialize()));
    EXPECT_EQ(info.ProductName(), QStringLiteral("n/a"));
    EXPECT_EQ(info.LegalCopyright(), QStringLiteral("n/a"));
}

TEST(FileVersionInfo, ErrorsNameTheFile)
{
    TTempWorkDir dir;
    TgsFileVersionInfo info;

    const QString missing = dir.FilePath("nothing-here");
    EXPECT_EQ(ErrorOf<EFilerError>(info, missing), "File not found: " + missing);
    // A directory path is reported the same way as a path that does not exist.
    EXPECT_EQ(ErrorOf<EFilerError>(info, dir.Path()), "File not found: " + dir.Path());

    const QString noSection = dir.FilePath("plain-elf");
    WriteElfFile(noSection, {{".text", QByteArray(16, '\x90')}});
    EXPECT_EQ(ErrorOf<EReadError>(info, noSection),
              "Invalid version info record in file " + noSection);
    // A failed section read leaves the info size at zero.
    EXPECT_EQ(info.InfoSize(), 0);

    const QString text = dir.FilePath("readme.txt");
    WriteFileBytes(text, "not a program\n");
    EXPECT_EQ(ErrorOf<EReadError>(info, text), "Invalid version info record in file " + text);

    const QString empty = WriteProgram(dir.FilePath("empty-section"), QByteArray());
    EXPECT_EQ(ErrorOf<EReadError>(info, empty), "Invalid version info record in file " + empty);

    const QByteArray good = FullBlock().Serialize();
    const QString broken = WriteProgram(dir.FilePath("broken"), good.left(good.size() - 3));
    EXPECT_EQ(ErrorOf<EReadError>(info, broken), "Invalid version info record in file " + broken);

    TVersionBlock noTranslation;
    noTranslation.AddString(Russian, "ProductName", "Volmark");
    const QString untranslated =
        WriteProgram(dir.FilePath("untranslated"), noTranslation.Serialize());
    // The block parses but lists no translation. The size stays set, and the keys are cleared to
    // empty strings, not "n/a".
    EXPECT_EQ(ErrorOf<EReadError>(info, untranslated),
              "Invalid language info in file " + untranslated);
    EXPECT_GT(info.InfoSize(), 0);
    EXPECT_EQ(info.ProductName(), QString());
}

TEST(FileVersionInfo, ClearKeepsFileNameAndTranslation)
{
    TTempWorkDir dir;
    const QString file = WriteProgram(dir.FilePath("prog"), FullBlock().Serialize());
    TgsFileVersionInfo info;
    info.SetFileName(file);
    // Clearing empties the keys and the size but keeps the file name and the translation.
    info.ClearVersionInfo();
    EXPECT_EQ(info.FileName(), file);
    EXPECT_EQ(info.Translation(), QStringLiteral("041904E3"));
    EXPECT_EQ(info.InfoSize(), 0);
    EXPECT_EQ(info.ProductName(), QString());
    EXPECT_EQ(info.Comments(), QString());

    // A failed read clears the keys the same way.
    EXPECT_THROW(info.SetFileName(dir.FilePath("gone")), EFilerError);
    EXPECT_EQ(info.FileVersion(), QString());
    EXPECT_EQ(info.Translation(), QStringLiteral("041904E3"));
}

TEST(FileVersionInfo, BuildOnlyIsThePartAfterTheLastDot)
{
    TTempWorkDir dir;
    const struct {
        const char* version;
        const char* build;
    } cases[] = {{"1.2.3.45", "45"}, {"7", "7"}, {"1.0.", ""}, {"v2.beta", "beta"}};
    for (const auto& c : cases) {
        TVersionBlock block;
        block.AddTranslation(English);
        block.AddString(English, "FileVersion", c.version);
        TgsFileVersionInfo info;
        // Each case rewrites the same path and reads it with a fresh info object, so no case sees
        // another's state.
        info.SetFileName(WriteProgram(dir.FilePath("prog"), block.Serialize()));
        EXPECT_EQ(info.GetBuildOnly(), QString::fromUtf8(c.build)) << c.version;
    }
}
