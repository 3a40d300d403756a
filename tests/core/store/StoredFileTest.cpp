// Saving a document over a file: the old content survives a failed write,
// and a file that may not be written is refused.
#include "QStringPrinter.h"
#include "StoreTestUtil.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"

#include <QFile>

#include <gtest/gtest.h>

// A limit of 4096 bytes is far below the document: 2000 lines of over 26 characters each make more
// than 52,000 bytes. The write therefore fails part-way.
TEST(StoredFile, FailedWriteLeavesOldContentAndNoTemporaryFile)
{
    TTempWorkDir dir;
    QDir().mkdir(QStringLiteral("Script"));
    WriteFileBytes(QStringLiteral("Script/a.xml"), "old content");

    // The file system refuses to let the file grow (as on a full disk).
    TISParams doc;
    TISParams& lines = doc.AddSection(QStringLiteral("Lines"));
    for (int i = 0; i < 2000; ++i)
        lines.AddParam(QStringLiteral("Line%1").arg(i),
                       QStringLiteral("a fairly long command line"));
    {
        // The braces end the limit before the second save, which must succeed.
        TFileSizeLimit limit(4096);
        try {
            TISParamsXml::SaveToFile(doc, QStringLiteral("Script/a.xml"));
            ADD_FAILURE() << "the write did not fail";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(
                e.Message().startsWith(QStringLiteral("Cannot write file \"Script/a.xml\"")))
                << e.what();
        }
    }
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/a.xml")), QByteArray("old content"));
    // Entries lists hidden names too, so any file left beside a.xml by the failed save would show
    // up here.
    EXPECT_EQ(Entries(QStringLiteral("Script")), QStringList{QStringLiteral("a.xml")});

    // Without the limit the same save goes through.
    TISParamsXml::SaveToFile(doc, QStringLiteral("Script/a.xml"));
    TISParams back;
    TISParamsXml::LoadFromFile(back, QStringLiteral("Script/a.xml"));
    EXPECT_EQ(back.FindSection(QStringLiteral("Lines"))->Count(), 2000);
    EXPECT_EQ(Entries(QStringLiteral("Script")), QStringList{QStringLiteral("a.xml")});
}

// The old file's mode is owner read-write plus group read, and the save must keep it on the new
// content.
TEST(StoredFile, ReplacedFileKeepsItsPermissions)
{
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("a.xml"), "old");
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(QStringLiteral("a.xml"), mode);
    TISParamsXml::SaveToFile(TISParams(), QStringLiteral("a.xml"));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("a.xml")), TISParamsXml::SaveToXML(TISParams()));
    // ReadUser and WriteUser describe the current user rather than the file's mode, so they are
    // masked off before comparing with the bits set above.
    EXPECT_EQ(QFile::permissions(QStringLiteral("a.xml")) & ~(QFile::ReadUser | QFile::WriteUser),
              mode);
}

// Owner read only: the save must throw an EInOutError naming the file, keep the old bytes and
// leave no other entry in the folder.
TEST(StoredFile, ReadOnlyFileIsRefusedAndKept)
{
    if (!PermissionsBindUs())
        GTEST_SKIP() << "file permissions do not bind this user";
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("a.xml"), "old");
    QFile::setPermissions(QStringLiteral("a.xml"), QFile::ReadOwner);
    TISParams doc;
    try {
        TISParamsXml::SaveToFile(doc, QStringLiteral("a.xml"));
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"a.xml\""))) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(QStringLiteral("a.xml")), QByteArray("old"));
    EXPECT_EQ(Entries(QStringLiteral(".")), QStringList{QStringLiteral("a.xml")});
}
