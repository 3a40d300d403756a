// The script library: listing, names matched without regard to letter case,
// reading and writing scripts plain and encrypted, and names that may not
// leave the folder.
#include "QStringPrinter.h"
#include "StoreTestUtil.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "store/ListFiles.h"
#include "store/TISParams.h"
#include "store/TScriptLibrary.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace {

const QString kScript = QStringLiteral("Script");

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// The key of a plain script's reading and writing: never used, any will do.
const TCipherKey kNoKey{};

TCipherKey TestKey(std::uint8_t seed)
{
    TCipherKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed + i * 7);
    return key;
}

} // namespace

// A folder named "dir.xml" and a link to a missing target named "dangling.xml" both end in the
// suffix, yet neither appears in the expected lists. A listing therefore takes only regular files
// that exist, not every name that matches.
TEST(ListFiles, ListsRegularXmlFilesAnyCase)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script/dir.xml"));
    for (const char* name :
         {"a.xml", "B.XML", ".hidden.xml", ".xml", "c.txt", "d.xml.bak", "e.Xml"})
        WriteFileBytes(QStringLiteral("Script/") + QLatin1String(name), "x");
    QFile::link(QStringLiteral("missing-target"), QStringLiteral("Script/dangling.xml"));

    // The list starts with "stale" and the result lacks it, so ListFiles replaces what the list
    // held rather than appending to it.
    QStringList list{QStringLiteral("stale")};
    ListFiles(kScript, QStringLiteral("xml"), &list);
    // The suffix matches without regard to case ("B.XML", "e.Xml"). A bare ".xml" and a hidden
    // ".hidden.xml" both count, while "d.xml.bak" does not. Sorted orders by code point, so dot
    // names come first and "B.XML" sorts before "a.xml".
    EXPECT_EQ(Sorted(list), (QStringList{".hidden.xml", ".xml", "B.XML", "a.xml", "e.Xml"}));

    // An empty suffix takes every regular file: the seven written by the loop, including "c.txt"
    // and "d.xml.bak". The folder and the dangling link are still left out.
    ListFiles(kScript, QString(), &list);
    EXPECT_EQ(list.size(), 7);

    // A missing folder, or no list: nothing changes.
    ListFiles(QStringLiteral("NoSuchFolder"), QStringLiteral("xml"), &list);
    EXPECT_EQ(list.size(), 7);
    // A null list pointer must be accepted without effect; the call only has to return.
    ListFiles(kScript, QStringLiteral("xml"), nullptr);

    TScriptLibrary library;
    // A library over a missing folder reports false and leaves the list at the seven entries from
    // before.
    EXPECT_FALSE(TScriptLibrary(QStringLiteral("NoSuchFolder")).ListScriptFiles(list));
    EXPECT_EQ(list.size(), 7);
    // A default-built library works on "Script" under the working folder, so it lists the same
    // five files the xml listing found.
    ASSERT_TRUE(library.ListScriptFiles(list));
    EXPECT_EQ(list.size(), 5);
    // ScriptNameOf drops the suffix whatever its case. A file named only ".xml" yields an empty
    // script name.
    EXPECT_EQ(TScriptLibrary::ScriptNameOf(QStringLiteral("B.XML")), QStringLiteral("B"));
    EXPECT_EQ(TScriptLibrary::ScriptNameOf(QStringLiteral(".xml")), QString());
}

TEST(ScriptLibrary, NamesResolveAgainstTheFolderIgnoringCase)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script/Sub"));
    WriteFileBytes(QStringLiteral("Script/ABC.XML"), "x");
    WriteFileBytes(QStringLiteral("Script/Sub/Deep.xml"), "x");
    // "Two.xml" and "two.xml" are two separate files here, so the case-insensitive match has two
    // candidates to choose between.
    WriteFileBytes(QStringLiteral("Script/Two.xml"), "x");
    WriteFileBytes(QStringLiteral("Script/two.xml"), "x");
    TScriptLibrary library;

    struct TCase {
        const char* Name;
        const char* Path;
    } cases[] = {
        {"abc", "Script/ABC.XML"},         {"ABC", "Script/ABC.XML"},
        {"New", "Script/New.xml"},         {"sub/deep", "Script/Sub/Deep.xml"},
        {"SUB/new", "Script/Sub/new.xml"}, {"two", "Script/two.xml"}, // the exact spelling wins
        {"TWO", "Script/Two.xml"},         {"", "Script/.xml"},
        {"..", "Script/...xml"},           {"a/..x", "Script/a/..x.xml"},
    };
    // In the table, names with no matching file ("New", and "new" under "Sub") keep their given
    // spelling plus ".xml", while each existing folder or file is matched ignoring case. "" and
    // ".." simply gain the suffix, giving "Script/.xml" and "Script/...xml", so ".." as a whole
    // name is not taken as the parent folder. "..x" inside a path is an ordinary name.
    for (const TCase& c : cases)
        EXPECT_EQ(library.ScriptPath(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Path))
            << c.Name;
    // ScriptExists matches ignoring case, like ScriptPath.
    EXPECT_TRUE(library.ScriptExists(QStringLiteral("aBc")));
    // "Sub" names a folder, not a script; with no "Sub.xml" present it does not exist.
    EXPECT_FALSE(library.ScriptExists(QStringLiteral("Sub")));
}

TEST(ScriptLibrary, NamesCannotLeaveTheFolder)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script/Sub"));
    WriteFileBytes(QStringLiteral("outside.xml"),
                   "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    TScriptLibrary library;
    // Each name climbs above "Script" through a ".." part, including one that starts with a slash.
    // All four operations must refuse: write throws EInOutError, exists is false, read is empty,
    // and delete is false. This holds even though "outside.xml" is a readable script.
    for (const char* name :
         {"../outside", "Sub/../../outside", "../Script/../outside", "/../outside"}) {
        const QString n = QString::fromUtf8(name);
        EXPECT_THROW(library.WriteScript(n, QStringLiteral("h"), 23, {}, false, kNoKey),
                     EInOutError)
            << name;
        EXPECT_FALSE(library.ScriptExists(n)) << name;
        EXPECT_FALSE(library.ReadScript(n, kNoKey).has_value()) << name;
        EXPECT_FALSE(library.DeleteScript(n)) << name;
    }
    // The file outside the folder keeps its content, so the refused write touched nothing.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("outside.xml")).left(5), QByteArray("<?xml"));
    // The working folder still holds only the script folder and the outside file. No stray file
    // was created next to them.
    EXPECT_EQ(Entries(QStringLiteral(".")), (QStringList{"Script", "outside.xml"}));
    // "Sub/../../outside" passes through "Sub", but nothing may be left there.
    EXPECT_EQ(Entries(QStringLiteral("Script/Sub")), QStringList());

    // An absolute-looking name stays inside the folder.
    EXPECT_EQ(library.ScriptPath(QStringLiteral("/etc/x")), QStringLiteral("Script//etc/x.xml"));
    // The path keeps the leading slash after the folder name, giving "Script//etc/x.xml". Writing
    // fails because "Script/etc" does not exist.
    EXPECT_THROW(library.WriteScript(QStringLiteral("/etc/x"), QString(), 1, {}, false, kNoKey),
                 EInOutError);
    // Here "Script//Sub/x.xml" lands in the existing "Script/Sub", because the file system treats
    // the doubled slash as one.
    library.WriteScript(QStringLiteral("/Sub/x"), QString(), 1, {}, false, kNoKey);
    EXPECT_TRUE(QFile::exists(QStringLiteral("Script/Sub/x.xml")));
}

TEST(ScriptLibrary, WriteReadReplaceAndDelete)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;
    // The lines cover an empty line, a tab, the "<?>" marker and non-Latin text, so escaping and
    // the stored encoding must carry each of them back unchanged.
    const QStringList lines{QStringLiteral("login:<?>admin"), QString(),
                            QStringLiteral("#<?>show\tver"), QStringLiteral("Пароль:<?>中")};
    library.WriteScript(QStringLiteral("Router"), QStringLiteral("10.0.0.1"), 2323, lines, false,
                        kNoKey);
    const QByteArray plain = ReadFileBytes(QStringLiteral("Script/Router.xml"));
    // The file opens with a declaration of WINDOWS-1251 and uses CRLF line ends throughout.
    EXPECT_TRUE(plain.startsWith("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"));
    // Top-level parameters are indented two spaces and the port is stored as text.
    EXPECT_TRUE(plain.contains("  <TISParam Name=\"ServerPort\" Value=\"2323\"/>\r\n"));
    // Lines sit one level deeper at four spaces and are numbered from Line0, so the empty second
    // line becomes Line1 with an empty Value.
    EXPECT_TRUE(plain.contains("    <TISParam Name=\"Line1\" Value=\"\"/>\r\n"));

    // Reading by "ROUTER" finds "Router.xml"; the name matches ignoring case.
    std::optional<TScript> read = library.ReadScript(QStringLiteral("ROUTER"), kNoKey);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ServerName, QStringLiteral("10.0.0.1"));
    // ServerPort comes back as the stored text, not as a number.
    EXPECT_EQ(read->ServerPort, QStringLiteral("2323"));
    EXPECT_EQ(read->Lines, lines);

    // Saving under another spelling replaces the file instead of adding one.
    library.WriteScript(QStringLiteral("router"), QStringLiteral("h2"), 23, {}, false, kNoKey);
    // Only the first spelling "Router.xml" remains, so the save under "router" wrote over the
    // existing file.
    EXPECT_EQ(Entries(kScript), QStringList{QStringLiteral("Router.xml")});
    read = library.ReadScript(QStringLiteral("Router"), kNoKey);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ServerName, QStringLiteral("h2"));
    // The second save passed no lines, so the read gives an empty list.
    EXPECT_TRUE(read->Lines.isEmpty());

    // A missing script is an empty optional, not an exception.
    EXPECT_FALSE(library.ReadScript(QStringLiteral("Missing"), kNoKey).has_value());
    EXPECT_TRUE(library.DeleteScript(QStringLiteral("ROUTER")));
    // The first delete removed the file, so the second finds nothing and reports false.
    EXPECT_FALSE(library.DeleteScript(QStringLiteral("Router")));
    EXPECT_EQ(Entries(kScript), QStringList());

    // A folder in the name that does not exist: the file error names the path.
    try {
        // "Script/NoDir" does not exist and is not created. The EInOutError message begins with
        // "Cannot create file" and the full quoted path.
        library.WriteScript(QStringLiteral("NoDir/x"), QString(), 1, {}, false, kNoKey);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Cannot create file \"Script/NoDir/x.xml\"")));
    }
}

TEST(ScriptLibrary, ReadingTakesWhatTheFileHolds)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    // Lines come in parameter order whatever their names; no ServerName.
    WriteFileBytes(QStringLiteral("Script/Odd.XML"),
                   "<?xml version=\"1.0\"?>\n<TISParams Section=\"Main\">"
                   "<TISParam Name=\"serverport\" Value=\"70000\"/>"
                   "<TISParams Section=\"lines\"><TISParam Name=\"Line1\" Value=\"second\"/>"
                   "<TISParam Name=\"Line0\" Value=\"first\"/><TISParam Name=\"x\" Value=\"\"/>"
                   "</TISParams></TISParams>");
    TScriptLibrary library;
    // Parameter and section names match without regard to case ("serverport", "lines"). The lines
    // come in document order whatever they are named: Line1, then Line0, then "x".
    std::optional<TScript> read = library.ReadScript(QStringLiteral("odd"), kNoKey);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->ServerName.has_value());
    // The port is read as text without range checks; clamping to 65535 happens only in
    // PortFromText.
    EXPECT_EQ(read->ServerPort, QStringLiteral("70000"));
    EXPECT_EQ(read->Lines, (QStringList{"second", "first", ""}));

    // Not well-formed: the parser's error reaches the caller.
    WriteFileBytes(QStringLiteral("Script/Bad.xml"),
                   "<?xml version=\"1.0\"?>\n<TISParams>\n<oops>");
    // An unclosed element must surface as EFormatError rather than an empty result.
    EXPECT_THROW(library.ReadScript(QStringLiteral("Bad"), kNoKey), EFormatError);
    // An empty file does not begin with "<?xml": it is taken for an envelope.
    WriteFileBytes(QStringLiteral("Script/Empty.xml"), QByteArray());
    EXPECT_THROW(library.ReadScript(QStringLiteral("Empty"), kNoKey), ECipherException);
}

TEST(ScriptLibrary, PortTextsConvertAndClamp)
{
    struct TCase {
        const char* Text;
        // Zero can stand for an error because any accepted text is clamped to at least 1. In the
        // table, "0" and "-5" give 1 and "70000" gives 65535.
        int Port; // 0: a conversion error
    } cases[] = {{"23", 23},  {"70000", 65535}, {"0", 1},          {"-5", 1},        {" 23", 23},
                 {"+80", 80}, {"$17", 23},      {"0x17", 23},      {"65535", 65535}, {"23a", 0},
                 {"", 0},     {"23 ", 0},       {"2147483648", 0}, {"1.5", 0},       {"abc", 0},
                 {"x17", 23}, {"X1F", 31},      {"$", 0},          {"0x", 0}};
    // Accepted forms include a leading space and a "+" sign. A "$", "0x", "x" or "X" prefix reads
    // the rest as hex: "X1F" is 31 and "$17" is 23. A trailing space, a lone prefix, a fraction
    // and "2147483648" (one past the largest 32-bit int) are errors.
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        if (c.Port != 0) {
            EXPECT_EQ(TScriptLibrary::PortFromText(text), c.Port) << c.Text;
            continue;
        }
        try {
            TScriptLibrary::PortFromText(text);
            ADD_FAILURE() << "no error for " << c.Text;
        } catch (const EConvertError& e) {
            // The error message quotes the rejected text exactly as given, with nothing trimmed.
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

TEST(ScriptLibrary, EncryptedScripts)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;
    const TCipherKey key = TestKey(1);
    const QStringList lines{QStringLiteral("a<?>b"), QStringLiteral("Ж")};
    library.WriteScript(QStringLiteral("Secret"), QStringLiteral("host"), 23, lines, true, key);
    const QByteArray stored = ReadFileBytes(QStringLiteral("Script/Secret.xml"));
    // The stored bytes do not start with "<?xml", which is how reading tells an envelope from a
    // plain script.
    EXPECT_FALSE(stored.startsWith("<?xml"));
    // The envelope length is a whole number of 16-byte blocks.
    EXPECT_EQ(stored.size() % 16, 0);

    std::optional<TScript> read = library.ReadScript(QStringLiteral("secret"), key);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ServerName, QStringLiteral("host"));
    EXPECT_EQ(read->Lines, lines);

    // A wrong key gives bytes that are no document.
    EXPECT_THROW(library.ReadScript(QStringLiteral("Secret"), TestKey(2)), EVolmarkError);

    // A plain script reads as plain whatever key is in use.
    library.WriteScript(QStringLiteral("Plain"), QStringLiteral("p"), 24, {}, false, key);
    // The key passed to a plain write or read is not used, so a plain file written with one key
    // reads with TestKey(3).
    read = library.ReadScript(QStringLiteral("Plain"), TestKey(3));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ServerPort, QStringLiteral("24"));

    // Replacing an encrypted script keeps the old one when the new write fails.
    {
        // The size limit is held only inside this block. One hundred lines encrypted cannot fit in
        // it, so the replacing write throws.
        TFileSizeLimit limit(16);
        EXPECT_THROW(library.WriteScript(QStringLiteral("Secret"), QStringLiteral("new"), 1,
                                         QStringList(100, QStringLiteral("long line")), true, key),
                     EVolmarkError);
    }
    // The failed write left the old envelope byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/Secret.xml")), stored);
    // No scratch or partial file remains beside the scripts after the failed write.
    EXPECT_EQ(Entries(kScript), (QStringList{"Plain.xml", "Secret.xml"}));
}

TEST(ScriptLibrary, ReadOnlyScriptIsNotReplaced)
{
    // Without a binding permission the write below could succeed, and the test would say nothing
    // about the refusal.
    if (!PermissionsBindUs())
        GTEST_SKIP() << "file permissions do not bind this user";
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;
    library.WriteScript(QStringLiteral("Fixed"), QStringLiteral("h"), 23, {}, false, kNoKey);
    const QByteArray before = ReadFileBytes(QStringLiteral("Script/Fixed.xml"));
    // With only owner read left, both plain and encrypted replacement must throw EInOutError and
    // leave the bytes unchanged.
    QFile::setPermissions(QStringLiteral("Script/Fixed.xml"), QFile::ReadOwner);
    for (bool encrypted : {false, true})
        EXPECT_THROW(library.WriteScript(QStringLiteral("fixed"), QStringLiteral("x"), 1, {},
                                         encrypted, kNoKey),
                     EInOutError);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/Fixed.xml")), before);
}

// The pane shows stored lines one a line and does not count an empty last
// line; what it stores comes back unchanged.
TEST(ScriptLibrary, CommandPaneTextAndLines)
{
    struct TCase {
        QStringList Lines;
        QString Text;
    } cases[] = {
        {{}, QString()},
        {{"a"}, "a"},
        {{"a", "b"}, "a\nb"},
        {{""}, "\n"},
        {{"", ""}, "\n\n"},
        {{"a", ""}, "a\n\n"},
        {{"", "a"}, "\na"},
        {{"a", "", "b"}, "a\n\nb"},
        {{" a\t", "Ж<?>&<\""}, " a\t\nЖ<?>&<\""},
    };
    // CommandPaneText joins lines with "\n" and adds one more "\n" when the last line is empty.
    // For example {"a", ""} gives "a\n" then "\n", which is "a\n\n", and {""} gives "\n".
    // CommandPaneLines reverses this by ignoring a final line end, so "a\n\n" splits back to {"a",
    // ""}.
    for (const TCase& c : cases) {
        EXPECT_EQ(TScriptLibrary::CommandPaneText(c.Lines), c.Text)
            << c.Lines.join(u'|').toStdString();
        EXPECT_EQ(TScriptLibrary::CommandPaneLines(c.Text), c.Lines) << c.Text.toStdString();
    }

    // Every line end the pane knows ends a line; the last one opens none.
    struct TPaneCase {
        QString Text;
        QStringList Lines;
    } pane[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
        {QStringLiteral("a\u2028b\u2029"), {"a", "b"}},
    };
    // "\r\n" counts as one line end, while a lone "\r", U+2028 and U+2029 each end a line. In
    // "a\n\r\nb" the "\n" and the "\r\n" are two ends, giving an empty middle line.
    for (const TPaneCase& c : pane)
        EXPECT_EQ(TScriptLibrary::CommandPaneLines(c.Text), c.Lines) << c.Text.toStdString();
}

// The character set: written after the port only when it is not UTF-8 (a
// UTF-8 script is byte for byte what it was before sets were stored), read
// back without regard to letter case, absent means UTF-8, and a value that is
// not known fails the load naming the file and the value.
TEST(ScriptLibrary, CharsetRoundTripAndStoredForms)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;
    // The bytes written with no character set argument become the reference that an explicit UTF-8
    // write must match exactly.
    const QByteArray utf8Before = [&] {
        library.WriteScript(QStringLiteral("Plain"), QStringLiteral("h"), 23, {"x"}, false, kNoKey);
        return ReadFileBytes(QStringLiteral("Script/Plain.xml"));
    }();
    const struct {
        TCharset::TId Id;
        const char* Stored; // nullptr: no Charset parameter
    } written[] = {
        {TCharset::TId::Utf8, nullptr},
        {TCharset::TId::Windows1251, "windows-1251"},
        {TCharset::TId::Koi8R, "KOI8-R"},
        {TCharset::TId::Ibm866, "IBM866"},
    };
    for (const auto& c : written) {
        SCOPED_TRACE(static_cast<int>(c.Id));
        library.WriteScript(QStringLiteral("Plain"), QStringLiteral("h"), 23, {"x"}, false, kNoKey,
                            TCharset(c.Id));
        const QByteArray stored = ReadFileBytes(QStringLiteral("Script/Plain.xml"));
        if (c.Stored) {
            // The stored spellings are fixed per set: lower-case "windows-1251", upper-case
            // "KOI8-R" and "IBM866". Each follows straight after the ServerPort line.
            EXPECT_TRUE(stored.contains("Value=\"23\"/>\r\n  <TISParam Name=\"Charset\" Value=\"" +
                                        QByteArray(c.Stored) + "\"/>"))
                << stored.toStdString();
        } else {
            EXPECT_EQ(stored, utf8Before);
        }
        // Reading by "plain" finds "Plain.xml" and must return the character set just written.
        const std::optional<TScript> read = library.ReadScript(QStringLiteral("plain"), kNoKey);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Charset, TCharset(c.Id));
    }

    // Stored forms written by hand or by other tools.
    const struct {
        const char* Value;
        std::optional<TCharset::TId> Id; // none: a load error
    } stored[] = {
        {"koi8-r", TCharset::TId::Koi8R},  {"Windows-1251", TCharset::TId::Windows1251},
        {"ibm866", TCharset::TId::Ibm866}, {"utf-8", TCharset::TId::Utf8},
        {"KOI8-U", std::nullopt},          {"", std::nullopt},
        {" KOI8-R", std::nullopt},         {"CP866", std::nullopt},
    };
    // Any case of a known name is accepted, and "utf-8" is accepted even though a UTF-8 write
    // stores nothing. No spaces are trimmed and no other names are accepted, so " KOI8-R",
    // "KOI8-U", "CP866" and "" fail.
    for (const auto& c : stored) {
        SCOPED_TRACE(c.Value);
        WriteFileBytes(QStringLiteral("Script/Hand.xml"),
                       "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                       "<TISParams Section=\"Main\">\r\n"
                       "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n"
                       "  <TISParam Name=\"Charset\" Value=\"" +
                           QByteArray(c.Value) + "\"/>\r\n</TISParams>\r\n");
        if (c.Id) {
            EXPECT_EQ(library.ReadScript(QStringLiteral("Hand"), kNoKey)->Charset, TCharset(*c.Id));
            continue;
        }
        try {
            library.ReadScript(QStringLiteral("Hand"), kNoKey);
            ADD_FAILURE() << "no error";
        } catch (const EFormatError& e) {
            // The EFormatError message names the script's path and quotes the rejected value, so
            // an empty value shows as two quotes.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Script/Hand.xml")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(u'"' + QString::fromLatin1(c.Value) + u'"'))
                << e.Message().toStdString();
        }
    }

    // A file from before character sets were stored.
    WriteFileBytes(QStringLiteral("Script/Old.xml"),
                   "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                   "<TISParams Section=\"Main\">\r\n"
                   "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n</TISParams>\r\n");
    // A file with no Charset parameter reads as the default-built character set.
    EXPECT_EQ(library.ReadScript(QStringLiteral("Old"), kNoKey)->Charset, TCharset());
}

// The protocol and the SSH login: written after the character set only when
// the protocol is not Telnet (so a Telnet script read and saved again stays
// byte for byte what it was), the user only with SSH; the protocol read back
// without regard to letter case; an unknown one fails the load naming the file
// and the value.
TEST(ScriptLibrary, ProtocolAndUserRoundTripAndStoredForms)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;

    // Existing files, read and saved again, keep their bytes.
    const QByteArray existing[] = {
        "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
        "<TISParams Section=\"Main\">\r\n"
        "  <TISParam Name=\"ServerName\" Value=\"10.0.0.1\"/>\r\n"
        "  <TISParam Name=\"ServerPort\" Value=\"23\"/>\r\n"
        "  <TISParams Section=\"Lines\">\r\n"
        "    <TISParam Name=\"Line0\" Value=\"Router#&lt;?&gt;show version\"/>\r\n"
        "  </TISParams>\r\n"
        "</TISParams>\r\n",
        "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
        "<TISParams Section=\"Main\">\r\n"
        "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n"
        "  <TISParam Name=\"ServerPort\" Value=\"2323\"/>\r\n"
        "  <TISParam Name=\"Charset\" Value=\"KOI8-R\"/>\r\n"
        "  <TISParams Section=\"Lines\">\r\n"
        "    <TISParam Name=\"Line0\" Value=\"x\"/>\r\n"
        "  </TISParams>\r\n"
        "</TISParams>\r\n",
    };
    // Both files use "&lt;?&gt;" escaping, and the second stores a Charset. Saving what was read
    // must rewrite each byte for byte, because a Telnet script stores no Protocol or User.
    for (const QByteArray& bytes : existing) {
        WriteFileBytes(QStringLiteral("Script/Old.xml"), bytes);
        const std::optional<TScript> read = library.ReadScript(QStringLiteral("Old"), kNoKey);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Protocol, TProtocol());
        EXPECT_EQ(read->User, QString());
        // SaveScript writes under the name carried in the script read from "Old", so it replaces
        // "Old.xml".
        library.SaveScript(*read, false, kNoKey);
        EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/Old.xml")), bytes);
    }

    const struct {
        const char* Name;
        TProtocol::TId Id;
        TCharset::TId Charset;
        const char* User;
        QByteArray Expected; // what follows the port; empty: nothing
    } written[] = {
        {"telnet with a user", TProtocol::TId::Telnet, TCharset::TId::Utf8, "backup", {}},
        {"ssh", TProtocol::TId::Ssh, TCharset::TId::Utf8, "backup",
         "\r\n  <TISParam Name=\"Protocol\" Value=\"SSH\"/>"
         "\r\n  <TISParam Name=\"User\" Value=\"backup\"/>\r\n  <TISParams Section=\"Lines\">"},
        {"ssh beside a charset", TProtocol::TId::Ssh, TCharset::TId::Koi8R, "",
         "\r\n  <TISParam Name=\"Charset\" Value=\"KOI8-R\"/>"
         "\r\n  <TISParam Name=\"Protocol\" Value=\"SSH\"/>"
         "\r\n  <TISParam Name=\"User\" Value=\"\"/>\r\n  <TISParams Section=\"Lines\">"},
    };
    // With Telnet nothing is stored after the port, not even a given user. With SSH, Protocol
    // "SSH" and then User follow any Charset, and an empty user is still written as an empty
    // Value. All of this comes before the Lines section.
    for (const auto& c : written) {
        SCOPED_TRACE(c.Name);
        TScript script;
        script.Name = QStringLiteral("S");
        script.ServerName = QStringLiteral("h");
        script.ServerPort = QStringLiteral("22");
        script.Lines = QStringList{QStringLiteral("x")};
        script.Charset = TCharset(c.Charset);
        script.Protocol = TProtocol(c.Id);
        script.User = QString::fromUtf8(c.User);
        library.SaveScript(script, false, kNoKey);
        const QByteArray stored = ReadFileBytes(QStringLiteral("Script/S.xml"));
        if (c.Expected.isEmpty()) {
            EXPECT_FALSE(stored.contains("Protocol")) << stored.toStdString();
            EXPECT_FALSE(stored.contains("User")) << stored.toStdString();
        } else {
            EXPECT_TRUE(stored.contains("Value=\"22\"/>" + c.Expected)) << stored.toStdString();
        }
        // Encrypted or not, it reads back as written.
        for (const bool encrypted : {false, true}) {
            // Each save replaces "S.xml". The read through "s" checks that plain and encrypted
            // forms both carry protocol, character set and user; a Telnet user comes back empty
            // because it was never stored.
            library.SaveScript(script, encrypted, TestKey(3));
            const std::optional<TScript> read = library.ReadScript(QStringLiteral("s"), TestKey(3));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->Protocol, TProtocol(c.Id));
            EXPECT_EQ(read->Charset, TCharset(c.Charset));
            EXPECT_EQ(read->User, c.Id == TProtocol::TId::Ssh ? script.User : QString());
        }
    }

    // Stored forms written by hand or by other tools.
    const struct {
        const char* Value;
        std::optional<TProtocol::TId> Id; // none: a load error
    } stored[] = {
        {"ssh", TProtocol::TId::Ssh},
        {"Ssh", TProtocol::TId::Ssh},
        {"TELNET", TProtocol::TId::Telnet},
        {"telnet", TProtocol::TId::Telnet},
        {"SSH2", std::nullopt},
        {"", std::nullopt},
        {" SSH", std::nullopt},
        {"rlogin", std::nullopt},
    };
    // Protocol names match without regard to case but must be exact otherwise: " SSH", "SSH2",
    // "rlogin" and "" are rejected. A User parameter in the file is read even when the protocol is
    // Telnet.
    for (const auto& c : stored) {
        SCOPED_TRACE(c.Value);
        WriteFileBytes(QStringLiteral("Script/Hand.xml"),
                       "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                       "<TISParams Section=\"Main\">\r\n"
                       "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n"
                       "  <TISParam Name=\"Protocol\" Value=\"" +
                           QByteArray(c.Value) +
                           "\"/>\r\n"
                           "  <TISParam Name=\"User\" Value=\"ops\"/>\r\n</TISParams>\r\n");
        if (c.Id) {
            const std::optional<TScript> read = library.ReadScript(QStringLiteral("Hand"), kNoKey);
            EXPECT_EQ(read->Protocol, TProtocol(*c.Id));
            EXPECT_EQ(read->User, QStringLiteral("ops"));
            continue;
        }
        try {
            library.ReadScript(QStringLiteral("Hand"), kNoKey);
            ADD_FAILURE() << "no error";
        } catch (const EFormatError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Script/Hand.xml")))
                << e.Message().toStdString();
            // As with the character set, the message names the path and quotes the stored value.
            EXPECT_TRUE(e.Message().contains(u'"' + QString::fromLatin1(c.Value) + u'"'))
                << e.Message().toStdString();
        }
    }
}

// Files without run settings load and save byte for byte as before: every
// setting at its default stores nothing. Settings that differ are stored, read
// back and stored again to the same bytes.
TEST(ScriptLibrary, RunSettingsStoredOnlyWhenSet)
{
    TTempWorkDir dir;
    QDir().mkpath(QStringLiteral("Script"));
    TScriptLibrary library;

    // Files as earlier versions wrote them: read and saved again unchanged.
    const QByteArray example = ReadFileBytes(
        QStringLiteral(VOLMARK_SOURCE_DIR "/tests/core/store/data/ScriptExample.xml"));
    const QByteArray koi8 = "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                            "<TISParams Section=\"Main\">\r\n"
                            "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n"
                            "  <TISParam Name=\"ServerPort\" Value=\"2323\"/>\r\n"
                            "  <TISParam Name=\"Charset\" Value=\"KOI8-R\"/>\r\n"
                            "  <TISParams Section=\"Lines\">\r\n"
                            "    <TISParam Name=\"Line0\" Value=\"#&lt;?&gt;${X}\"/>\r\n"
                            "  </TISParams>\r\n"
                            "</TISParams>\r\n";
    for (const QByteArray& before : {example, koi8}) {
        WriteFileBytes(QStringLiteral("Script/Old.xml"), before);
        const std::optional<TScript> read = library.ReadScript(QStringLiteral("Old"), kNoKey);
        ASSERT_TRUE(read.has_value());
        // Neither file carries run settings, so each must read as all defaults and save back byte
        // for byte.
        EXPECT_TRUE(read->Settings.IsDefault());
        library.SaveScript(*read, false, kNoKey);
        EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/Old.xml")), before);
    }

    // Each setting alone, and all of them, as stored.
    struct TCase {
        const char* Name;
        TScriptSettings Settings;
        QByteArray Params;   // after ServerPort
        QByteArray Sections; // after the Lines section
    };
    TScriptSettings failOn;
    failOn.FailTexts = {QStringLiteral("% Invalid input"), QStringLiteral("Ошибка <&\">")};
    TScriptSettings timeout;
    timeout.TimeoutSeconds = 30;
    TScriptSettings requireEnd;
    requireEnd.RequireEnd = true;
    TScriptSettings secrets;
    secrets.Secrets = {QStringLiteral("DEVICE_PASSWORD"), QStringLiteral("x1")};
    TScriptSettings all = failOn;
    all.TimeoutSeconds = 86400;
    all.RequireEnd = true;
    all.Secrets = secrets.Secrets;
    const QByteArray failOnSection =
        "  <TISParams Section=\"FailOn\">\r\n"
        "    <TISParam Name=\"Text0\" Value=\"% Invalid input\"/>\r\n"
        "    <TISParam Name=\"Text1\" Value=\"\xce\xf8\xe8\xe1\xea\xe0 "
        "&lt;&amp;&quot;&gt;\"/>\r\n"
        "  </TISParams>\r\n";
    const QByteArray secretSection = "  <TISParams Section=\"Secrets\">\r\n"
                                     "    <TISParam Name=\"Name0\" Value=\"DEVICE_PASSWORD\"/>\r\n"
                                     "    <TISParam Name=\"Name1\" Value=\"x1\"/>\r\n"
                                     "  </TISParams>\r\n";
    // Each case gives the exact bytes. TimeOut and RequireEnd go after ServerPort in that order,
    // and RequireEnd is stored as "1". FailOn and then Secrets go as sections after Lines, their
    // entries numbered Text0 and Name0 onward. Markup characters in a fail text are escaped as
    // entities.
    const TCase cases[] = {
        {"FailOn", failOn, "", failOnSection},
        {"TimeOut", timeout, "  <TISParam Name=\"TimeOut\" Value=\"30\"/>\r\n", ""},
        {"RequireEnd", requireEnd, "  <TISParam Name=\"RequireEnd\" Value=\"1\"/>\r\n", ""},
        {"Secrets", secrets, "", secretSection},
        {"All", all,
         "  <TISParam Name=\"TimeOut\" Value=\"86400\"/>\r\n"
         "  <TISParam Name=\"RequireEnd\" Value=\"1\"/>\r\n",
         failOnSection + secretSection},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScript script;
        script.Name = QStringLiteral("Set");
        script.ServerName = QStringLiteral("h");
        script.ServerPort = QStringLiteral("23");
        script.Lines = {QStringLiteral("#<?>a")};
        script.Settings = c.Settings;
        library.SaveScript(script, false, kNoKey);
        const QByteArray stored = ReadFileBytes(QStringLiteral("Script/Set.xml"));
        const QByteArray expected = "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                                    "<TISParams Section=\"Main\">\r\n"
                                    "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n"
                                    "  <TISParam Name=\"ServerPort\" Value=\"23\"/>\r\n" +
                                    c.Params +
                                    "  <TISParams Section=\"Lines\">\r\n"
                                    "    <TISParam Name=\"Line0\" Value=\"#&lt;?&gt;a\"/>\r\n"
                                    "  </TISParams>\r\n" +
                                    c.Sections + "</TISParams>\r\n";
        // The whole file is compared, not just a fragment, so any stray parameter for a default
        // setting would fail.
        EXPECT_EQ(stored, expected);
        const std::optional<TScript> read = library.ReadScript(QStringLiteral("Set"), kNoKey);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Settings, c.Settings);
        library.SaveScript(*read, false, kNoKey);
        // Reading the settings back and saving again must give the same bytes, so the stored form
        // is stable.
        EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/Set.xml")), stored);
    }

    // Settings that no run could use are load errors naming the file and value.
    const struct {
        const char* Name;
        QByteArray Body;
        const char* Value;
    } bad[] = {
        {"TimeOutZero", "  <TISParam Name=\"TimeOut\" Value=\"0\"/>\r\n", "\"0\""},
        {"TimeOutTooLong", "  <TISParam Name=\"TimeOut\" Value=\"86401\"/>\r\n", "\"86401\""},
        {"TimeOutText", "  <TISParam Name=\"TimeOut\" Value=\"30s\"/>\r\n", "\"30s\""},
        {"RequireEndYes", "  <TISParam Name=\"RequireEnd\" Value=\"yes\"/>\r\n", "\"yes\""},
        {"EmptyFailText",
         "  <TISParams Section=\"FailOn\">\r\n    <TISParam Name=\"Text0\" Value=\"\"/>\r\n"
         "  </TISParams>\r\n",
         "\"\""},
        {"SecretName",
         "  <TISParams Section=\"Secrets\">\r\n    <TISParam Name=\"Name0\" Value=\"A-B\"/>\r\n"
         "  </TISParams>\r\n",
         "\"A-B\""},
    };
    // A timeout of 0 or 86401 is out of range; 86400 in the "All" case is accepted. Text in a
    // timeout, a RequireEnd of "yes", an empty fail text and a secret name with a hyphen are also
    // rejected. Each rejection is an EFormatError naming the file and the quoted value.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(QStringLiteral("Script/Bad.xml"),
                       "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                       "<TISParams Section=\"Main\">\r\n"
                       "  <TISParam Name=\"ServerName\" Value=\"h\"/>\r\n" +
                           c.Body + "</TISParams>\r\n");
        try {
            library.ReadScript(QStringLiteral("Bad"), kNoKey);
            ADD_FAILURE() << "no error";
        } catch (const EFormatError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Script/Bad.xml")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Value)))
                << e.Message().toStdString();
        }
    }
}

TEST(ScriptSettings, SecretsReplaceOnlyListedNames)
{
    TScriptSettings settings;
    settings.Secrets = {QStringLiteral("PW"), QStringLiteral("USER_1")};
    const QHash<QString, QString> values{{QStringLiteral("PW"), QStringLiteral("s3}$")},
                                         {QStringLiteral("USER_1"), QStringLiteral("admin")},
                                         {QStringLiteral("OTHER"), QStringLiteral("no")}};
    const struct {
        const char* Command;
        const char* Sent;
        bool Replaced;
    } cases[] = {
        {"${PW}", "s3}$", true},
        {"user ${USER_1} pass ${PW}!", "user admin pass s3}$!", true},
        {"${OTHER} ${pw} ${ PW} $PW", "${OTHER} ${pw} ${ PW} $PW", false},
        {"${${PW}}", "${s3}$}", true},
        {"${PW", "${PW", false},
        {"no secret", "no secret", false},
    };
    // Only "${NAME}" for a name in Secrets is replaced. "${OTHER}" has a value but is not listed,
    // and "${pw}", "${ PW}", "$PW" and an unclosed "${PW" stay as written. In "${${PW}}" only the
    // inner reference matches, giving "${s3}$}". The flag is true only when something was
    // replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        bool replaced = false;
        EXPECT_EQ(settings.WithSecrets(QString::fromUtf8(c.Command), values, &replaced),
                  QString::fromUtf8(c.Sent));
        EXPECT_EQ(replaced, c.Replaced);
    }
    // A script without secrets sends every ${...} as written.
    EXPECT_EQ(TScriptSettings().WithSecrets(QStringLiteral("${PW}"), values),
              QStringLiteral("${PW}"));
    // Valid secret names use only ASCII letters, digits and underscores: "Ab_9" passes, while a
    // hyphen, a space, Cyrillic letters, a "$" or an empty name fail.
    EXPECT_TRUE(TScriptSettings::ValidSecretName(QStringLiteral("Ab_9")));
    for (const char* name : {"", "A-B", "a b", "Пароль", "$X"})
        EXPECT_FALSE(TScriptSettings::ValidSecretName(QString::fromUtf8(name))) << name;
    // TimeoutFromText returns 0 for anything unusable. Unlike PortFromText, it does not clamp and
    // does not accept a sign, a leading space or exponent notation, so "100000", "+5", " 5" and
    // "1e3" all give 0.
    EXPECT_EQ(TScriptSettings::TimeoutFromText(QStringLiteral("30")), 30);
    for (const char* text : {"", "0", "86401", "-1", "+5", "1e3", " 5", "100000"})
        EXPECT_EQ(TScriptSettings::TimeoutFromText(QString::fromUtf8(text)), 0) << text;
}
