// A script whose file stores no server: the unattended run has nothing to
// connect to, says so and fails, and no connection is tried.

#include "BatchFixture.h"

#include <QTcpServer>

namespace {

TEST_F(BatchRun, ScriptWithoutHostFailsWithoutConnecting)
{
    // A listener on the stored port: a run that guessed "localhost" for the
    // missing host would reach it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    struct TCase {
        const char* Name;
        QByteArray Server; // the ServerName parameter, or nothing
    };
    const TCase cases[] = {
        {"absent", QByteArray()},
        {"empty", QByteArray("  <TISParam Name=\"ServerName\" Value=\"\"/>\r\n")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(Work.FilePath(QStringLiteral("Script/nohost.xml")),
                       "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                       "<TISParams Section=\"Main\">\r\n" +
                           c.Server + "  <TISParam Name=\"ServerPort\" Value=\"" +
                           QByteArray::number(listener.serverPort()) +
                           "\"/>\r\n"
                           "  <TISParams Section=\"Lines\">\r\n"
                           "    <TISParam Name=\"Line0\" Value=\"login:&lt;?&gt;admin\"/>\r\n"
                           "  </TISParams>\r\n</TISParams>\r\n");
        QFile::remove(Work.FilePath(QStringLiteral("Log/Telnet.log")));

        const TBatchOutcome run = Run(QStringLiteral("nohost"));

        ASSERT_TRUE(run.Finished) << run.Describe();
        EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
        EXPECT_TRUE(run.StandardError.contains(QStringLiteral("no host stored"))) << run.Describe();
        EXPECT_TRUE(run.HasTag(QStringLiteral("ERROR"))) << run.Describe();
        // The run never began: no connect, and the shutdown's one disconnect.
        EXPECT_FALSE(run.HasTag(QStringLiteral("Run"))) << run.Describe();
        EXPECT_FALSE(run.HasTag(QStringLiteral("Connect"))) << run.Describe();
        EXPECT_EQ(run.LastEntries(3), (QStringList{kDisconnected, kFree, kTerminated}))
            << run.Describe();
        EXPECT_FALSE(listener.hasPendingConnections());
        EXPECT_FALSE(listener.waitForNewConnection(0));
    }
}

} // namespace
