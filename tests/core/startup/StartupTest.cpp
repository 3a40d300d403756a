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
