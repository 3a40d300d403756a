// The program's own file is found through links: what the language modules
// and Readme.txt of an installed program (started as /usr/bin/volmark, a link
// into its private folder) are looked up beside.
#include "TestSupport.h"
#include "common/TProgramFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

const char kMarker[] = "program file: ";

// This test binary's real file, as the build named it.
QString TestBinary()
{
    return QFileInfo(QStringLiteral(VOLMARK_TEST_BINARY)).canonicalFilePath();
}

} // namespace

// Also the child of the test below: it prints what it found.
TEST(ProgramFile, IsTheRunningFile)
{
    const QString path = ProgramFilePath();
    std::printf("%s%s\n", kMarker, path.toLocal8Bit().constData());
    std::fflush(stdout);
    EXPECT_EQ(path, TestBinary());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

TEST(ProgramFile, IsTheRealFileWhenStartedThroughALink)
{
    TTempWorkDir dir;
    const QString real = TestBinary();
    ASSERT_FALSE(real.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("bin")));
    // An absolute link, a relative one (as a package installs), a link to a
    // link, and the file reached through a linked folder.
    ASSERT_TRUE(QFile::link(real, QStringLiteral("bin/absolute")));
    ASSERT_TRUE(QFile::link(QDir(dir.FilePath(QStringLiteral("bin"))).relativeFilePath(real),
                            QStringLiteral("bin/relative")));
    ASSERT_TRUE(
        QFile::link(dir.FilePath(QStringLiteral("bin/relative")), QStringLiteral("bin/chained")));
    ASSERT_TRUE(QFile::link(QFileInfo(real).absolutePath(), QStringLiteral("folder")));
    const QString started[] = {QStringLiteral("bin/absolute"), QStringLiteral("bin/relative"),
                               QStringLiteral("bin/chained"),
                               QStringLiteral("folder/") + QFileInfo(real).fileName()};

    for (const QString& link : started) {
        QProcess child;
        child.start(dir.FilePath(link),
                    {QStringLiteral("--gtest_filter=ProgramFile.IsTheRunningFile")});
        ASSERT_TRUE(child.waitForFinished(60000)) << link.toStdString();
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << link.toStdString() << "\n" << output.toStdString();
        const qsizetype at = output.indexOf(QLatin1String(kMarker));
        ASSERT_GE(at, 0) << link.toStdString() << "\n" << output.toStdString();
        const QString reported =
            output.mid(at + qsizetype(sizeof kMarker) - 1).section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(reported, real) << link.toStdString();
    }
}
