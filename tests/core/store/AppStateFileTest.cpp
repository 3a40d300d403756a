// The application state file: first start, what a load sets and in which
// order, the file written by a save, and files that are empty, damaged or
// encrypted.
#include "QStringPrinter.h"
#include "StoreTestUtil.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "protect/TKeyRing.h"
#include "store/TAppStateFile.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Records every call as one line, in order.
class TRecordingTarget : public IAppStateTarget {
public:
    // Each setter appends one "Name=value" line, so comparing the whole list checks both which
    // setters a load called and the order it called them in; a setter that was never called leaves
    // no line at all.
    QStringList Calls;
    void SetSecurityID(const QString& v) override { Calls << QStringLiteral("SecurityID=") + v; }
    void SetLanguage(int v) override { Calls << QStringLiteral("Language=%1").arg(v); }
    void SetEchoDevider(const QString& v) override { Calls << QStringLiteral("EchoDevider=") + v; }
    void SetCurrentScript(const QString& v) override
    {
        Calls << QStringLiteral("CurrentScript=") + v;
    }
};

// The path is relative, so it is resolved against whatever folder is current while the test runs;
// SetUp creates its State folder there.
const QString kPath = QStringLiteral("State/AppState.xml");

// Wraps entries in the same declaration and root that Save writes, with CR LF line ends; each
// entry passed in must already end with CR LF, and the root closes right after them.
QByteArray StateXml(const QByteArray& params)
{
    return "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<TISParams Section=\"Main\">\r\n" +
           params + "</TISParams>\r\n";
}

// Members are built in declaration order and SetUp runs only after all of them exist, so State is
// made once FDir, FFile, FTarget and FKey are in place.
class AppStateFile : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(QStringLiteral("State")); }
    TTempWorkDir FDir;
    TAppStateFile FFile;
    TRecordingTarget FTarget;
    // One key per test serves every Load, Save and StoredSecurityID call, so an encrypted save can
    // be read back with the same key.
    const TCipherKey FKey = TKeyRing().StateKey();
};

// 32 hexadecimal characters used as a stored SecurityID; the tests only check that it comes back
// unchanged, or trimmed of surrounding blanks.
const QString kDigest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

} // namespace

TEST_F(AppStateFile, FirstStartCreatesAnEmptyFileThenTheSaveFillsIt)
{
    // With no file, Load calls only two setters: SecurityID with an empty value and EchoDevider
    // with "<?>". It calls neither Language nor CurrentScript, and it creates the file empty.
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls, (QStringList{"SecurityID=", "EchoDevider=<?>"}));
    ASSERT_TRUE(QFile::exists(kPath));
    EXPECT_EQ(ReadFileBytes(kPath), QByteArray());

    // The next start finds the empty file and starts just the same.
    FTarget.Calls.clear();
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls, (QStringList{"SecurityID=", "EchoDevider=<?>"}));

    // The fields map to entries as the XML below shows: "Router" to CurrentScriptName, "<?>" to
    // EchoDevider, 1033 to LangID, and the empty string to SecurityID. Entries come out sorted by
    // name, "<?>" is escaped, and an empty SecurityID keeps the file plain XML.
    FFile.Save({QStringLiteral("Router"), QStringLiteral("<?>"), 1033, QString()}, FKey);
    EXPECT_EQ(ReadFileBytes(kPath),
              StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"Router\"/>\r\n"
                       "  <TISParam Name=\"EchoDevider\" Value=\"&lt;?&gt;\"/>\r\n"
                       "  <TISParam Name=\"LangID\" Value=\"1033\"/>\r\n"
                       "  <TISParam Name=\"SecurityID\" Value=\"\"/>\r\n"));
}

TEST_F(AppStateFile, LoadSetsInItsOwnOrderWithTrimming)
{
    // Every value is padded with blanks. The expected calls show that SecurityID and the divider
    // (" \t<#> \r\n" becomes "<#>") are trimmed while the script name " Имя " is not, and that
    // setters run in Load's fixed order rather than the file's alphabetical one.
    WriteFileBytes(
        kPath,
        StateXml(
            "  <TISParam Name=\"CurrentScriptName\" Value=\"" + Cp1251(QStringLiteral(" Имя ")) +
            "\"/>\r\n"
            "  <TISParam Name=\"EchoDevider\" Value=\" &#9;&lt;#&gt; &#13;&#10;\"/>\r\n"
            "  <TISParam Name=\"LangID\" Value=\"1049\"/>\r\n"
            "  <TISParam Name=\"SecurityID\" Value=\" 0123456789ABCDEF0123456789ABCDEF \"/>\r\n"));
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls, (QStringList{"SecurityID=" + kDigest, "Language=1049",
                                          "EchoDevider=<#>", "CurrentScript= Имя "}));
}

TEST_F(AppStateFile, EmptyDividerStaysEmptyAndMissingEntriesKeepDefaults)
{
    // A divider made only of blanks trims to an empty string and is set as empty, not replaced by
    // "<?>". The absent LangID and CurrentScriptName produce no call at all.
    WriteFileBytes(kPath, StateXml("  <TISParam Name=\"EchoDevider\" Value=\"  \"/>\r\n"));
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls, (QStringList{"SecurityID=", "EchoDevider="}));
}

TEST_F(AppStateFile, DamagedFileFailsAndIsLeftAsItWas)
{
    // Cases: a truncated file fails before any setter runs; a LangID of "10x49" fails after
    // SecurityID was already set, so EchoDevider is never reached and values are applied as they
    // are read; plain garbage fails at once.
    struct TCase {
        QByteArray Bytes;
        QStringList Calls; // what was set before the failure
    } cases[] = {
        {"<?xml version=\"1.0\"?>\r\n<TISParams Section=\"Main\">\r\n  <TISParam", {}},
        {StateXml("  <TISParam Name=\"SecurityID\" Value=\"x\"/>\r\n"
                  "  <TISParam Name=\"LangID\" Value=\"10x49\"/>\r\n"
                  "  <TISParam Name=\"EchoDevider\" Value=\"never\"/>\r\n"),
         {"SecurityID=x"}},
        {"garbage that is no envelope", {}},
    };
    for (const TCase& c : cases) {
        WriteFileBytes(kPath, c.Bytes);
        FTarget.Calls.clear();
        EXPECT_THROW(FFile.Load(FTarget, FKey), EVolmarkError) << c.Bytes.toStdString();
        EXPECT_EQ(FTarget.Calls, c.Calls);
        // A failed Load leaves the file byte for byte as it was; it neither rewrites it nor
        // removes it.
        EXPECT_EQ(ReadFileBytes(kPath), c.Bytes);
    }
}

TEST_F(AppStateFile, ProtectedStateIsEncryptedAndReadsWithoutPassword)
{
    // A plain file with a digest (written by hand) loads; the next save
    // encrypts it.
    WriteFileBytes(kPath, StateXml("  <TISParam Name=\"SecurityID\" Value=\"" + kDigest.toLatin1() +
                                   "\"/>\r\n"));
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls.first(), "SecurityID=" + kDigest);

    // A non-empty SecurityID makes Save encrypt, so the stored bytes no longer start with the XML
    // declaration; the Load that follows decodes them with FKey alone.
    FFile.Save({QStringLiteral("Ж"), QStringLiteral("<?>"), 1049, kDigest}, FKey);
    const QByteArray stored = ReadFileBytes(kPath);
    EXPECT_FALSE(stored.startsWith("<?xml"));
    FTarget.Calls.clear();
    FFile.Load(FTarget, FKey);
    EXPECT_EQ(FTarget.Calls, (QStringList{"SecurityID=" + kDigest, "Language=1049",
                                          "EchoDevider=<?>", "CurrentScript=Ж"}));

    // Turning protection off stores plain XML again.
    FFile.Save({QString(), QStringLiteral("<?>"), 1033, QString()}, FKey);
    // An empty SecurityID writes plain XML again over the encrypted file.
    EXPECT_TRUE(ReadFileBytes(kPath).startsWith("<?xml"));
}

TEST_F(AppStateFile, StoredSecurityIDReadsWithoutCreatingTheFile)
{
    // No file: protection off, and nothing is created.
    EXPECT_EQ(FFile.StoredSecurityID(FKey), QString());
    EXPECT_FALSE(QFile::exists(kPath));

    FFile.Save({QStringLiteral("x"), QStringLiteral("<?>"), 1049, kDigest}, FKey);
    // The ID comes back from an encrypted file; a value of one blank then trims to empty.
    EXPECT_EQ(FFile.StoredSecurityID(FKey), kDigest);
    WriteFileBytes(kPath, StateXml("  <TISParam Name=\"SecurityID\" Value=\" \"/>\r\n"));
    EXPECT_EQ(FFile.StoredSecurityID(FKey), QString());
    // A file that cannot be read is an error, as it is for a load.
    WriteFileBytes(kPath, "garbage");
    EXPECT_THROW(FFile.StoredSecurityID(FKey), EVolmarkError);
}

TEST_F(AppStateFile, SaveFailuresKeepTheOldFile)
{
    FFile.Save({QStringLiteral("A"), QStringLiteral("<?>"), 1033, QString()}, FKey);
    const QByteArray before = ReadFileBytes(kPath);
    {
        // While this limit object lives, both saves fail: the plain one with EInOutError, the
        // encrypted one with some EVolmarkError.
        TFileSizeLimit limit(32);
        EXPECT_THROW(
            FFile.Save({QStringLiteral("B"), QStringLiteral("<?>"), 1033, QString()}, FKey),
            EInOutError);
        EXPECT_THROW(FFile.Save({QStringLiteral("B"), QStringLiteral("<?>"), 1033, kDigest}, FKey),
                     EVolmarkError);
    }
    EXPECT_EQ(ReadFileBytes(kPath), before);
    // The old bytes survive, and State holds only AppState.xml: nothing a failed save wrote is
    // left behind.
    EXPECT_EQ(Entries(QStringLiteral("State")), QStringList{QStringLiteral("AppState.xml")});

    // A missing parent folder fails both Save and Load with EInOutError; Load does not create the
    // folder the way it creates a missing file.
    EXPECT_THROW(TAppStateFile(QStringLiteral("NoFolder/AppState.xml")).Save({}, FKey),
                 EInOutError);
    EXPECT_THROW(TAppStateFile(QStringLiteral("NoFolder/AppState.xml")).Load(FTarget, FKey),
                 EInOutError);

    // The read-only case runs only when file permissions actually restrict the running user;
    // otherwise the save would succeed and the check would mean nothing.
    if (PermissionsBindUs()) {
        QFile::setPermissions(kPath, QFile::ReadOwner);
        EXPECT_THROW(
            FFile.Save({QStringLiteral("C"), QStringLiteral("<?>"), 1033, QString()}, FKey),
            EInOutError);
        EXPECT_EQ(ReadFileBytes(kPath), before);
    }
}
