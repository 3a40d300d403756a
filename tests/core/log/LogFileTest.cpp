#include "TestSupport.h"
#include "log/TLogFile.h"

#include <gtest/gtest.h>

TEST(LogFile, WriteLineEndsWithCrLf)
{
    TTempWorkDir dir;
    TLogFile log;
    log.SetFileName(QStringLiteral("t.log"));
    log.WriteRaw("abc");
    log.WriteLine(QByteArray());
    EXPECT_EQ(ReadFileBytes(QStringLiteral("t.log")), QByteArray("abc\r\n"));
}
