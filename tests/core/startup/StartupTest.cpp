// The static start-up: working folders and the session log in the current
// directory, whatever the program's own folder is.
#include "TestSupport.h"
#include "common/TErrors.h"
#include "log/TLogFile.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(EnsureFolder, CreatesOneLevelOnly)
{
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("plainfile"), "x");
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("there")));
    struct {
        const char* Name;
        bool Result;
        bool IsDirAfter;
    } const cases[] = {
        {"fresh", true, true},          // missing: created
        {"there", true, true},          // existing folder
        {"plainfile", false, false},    // a file of that name is not a folder
        {"missing/child", false, false} // no parent folders are made
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnsureFolder(QString::fromLatin1(c.Name)), c.Result) << c.Name;
        EXPECT_EQ(QFileInfo(QString::fromLatin1(c.Name)).isDir(), c.IsDirAfter) << c.Name;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("missing")));
}

TEST(StaticStartup, MakesFoldersAndTrimsTheLog)
{
    TTempWorkDir dir;
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("Log")));
    QByteArray old;
    for (int i = 1; i <= 5000; ++i)
        old += "old " + QByteArray::number(i) + "\n";
    WriteFileBytes(QStringLiteral("Log/Telnet.log"), old);

    StaticStartup();

    for (const char* folder : {"Script", "Log", "State"})
        EXPECT_TRUE(QFileInfo(QString::fromLatin1(folder)).isDir()) << folder;
    QByteArray kept;
    for (int i = 4001; i <= 5000; ++i)
        kept += "old " + QByteArray::number(i) + "\r\n";
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Log/Telnet.log")), kept);
    EXPECT_EQ(LogFile().FileName(), QStringLiteral("Log/Telnet.log"));
}

TEST(StaticStartup, CreatesAnEmptyLog)
{
    TTempWorkDir dir;
    StaticStartup();
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Log/Telnet.log")), QByteArray());
}

TEST(StaticStartup, FailsWhenTheLogFolderCannotBeMade)
{
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("Log"), "a file in the way");
    try {
        StaticStartup();
        FAIL() << "start-up must fail without a Log folder";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не фозможно создать Log File"));
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral("Script")).isDir());
}

// Scripts hold device passwords and the log typed commands: what start-up
// creates is for its owner only, whatever the umask lets through.
TEST(StaticStartup, NewFoldersAndFilesAreOwnerOnly)
{
    TTempWorkDir dir;
    StaticStartup();
    for (const char* folder : {"Script", "Log", "State"})
        EXPECT_EQ(QFileInfo(QString::fromLatin1(folder)).permissions() & 0x0777,
                  QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)
            << folder;
    for (const char* file : {"Log/Telnet.log", "Log/Telnet.log.lock"})
        EXPECT_EQ(QFileInfo(QString::fromLatin1(file)).permissions() & 0x0777,
                  QFile::ReadUser | QFile::WriteUser)
            << file;
}

// A password change that died mid-way: the next start completes a committed
// one and removes what an uncommitted one left.
TEST(StaticStartup, CompletesOrUndoesAnInterruptedPasswordChange)
{
    struct {
        const char* Journal;
        QByteArray Expected; // Script/a.xml afterwards
    } const cases[] = {{"State/Transaction.commit", "new"}, {"State/Transaction.prepare", "old"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Journal);
        TTempWorkDir dir;
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("Script")));
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("State")));
        WriteFileBytes(QStringLiteral("Script/a.xml"), "old");
        WriteFileBytes(QStringLiteral("Script/.a.xml.tmp-1"), "new");
        WriteFileBytes(QString::fromLatin1(c.Journal),
                       "volmark transaction 1\nScript/.a.xml.tmp-1 Script/a.xml\nend\n");
        StaticStartup();
        EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/a.xml")), c.Expected);
        EXPECT_EQ(QDir(QStringLiteral("Script")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("a.xml")});
        EXPECT_EQ(QDir(QStringLiteral("State")).entryList(QDir::Files | QDir::Hidden),
                  QStringList());
    }
}
