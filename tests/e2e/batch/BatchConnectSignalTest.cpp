// A signal while the connect is still under way (a host that drops SYNs):
// the run does not wait for the connect's deadline, it ends with its closing
// entries and status 255.

#include "BatchFixture.h"
#include "TRawTcpServer.h"

#include <QElapsedTimer>

namespace {

TEST_F(BatchRun, SignalDuringAConnectEndsTheRun)
{
    TRawTcpServer deaf(0);
    ASSERT_TRUE(deaf.FillBacklog());
    WriteScript(QStringLiteral("deaf.xml"), QStringLiteral("127.0.0.1"), deaf.Port(),
                {QStringLiteral("login:<?>admin")});
    TRunningVolmark volmark(Work.Path(), {QStringLiteral("deaf")});
    ASSERT_TRUE(volmark.WaitForLog("Start execute script: \"deaf\""))
        << volmark.Finish().Describe();
    QThread::msleep(500); // well into the connect

    QElapsedTimer clock;
    clock.start();
    volmark.Signal(SIGTERM);
    const TBatchOutcome run = volmark.Finish(14000); // before the connect's own 15 s
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_EQ(run.LastEntries(5),
              (QStringList{QStringLiteral("App/Close app on signal 15"), kDisconnected,
                           kQuitOnDisconnect, kFree, kTerminated}))
        << run.Describe();
    EXPECT_FALSE(run.HasTag(QStringLiteral("ERROR"))) << run.Describe();
    EXPECT_FALSE(run.HasTag(QStringLiteral("Connect"))) << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("ended by: signal 15 (SIGTERM)")))
        << run.Describe();
    std::printf("signal to exit: %lld ms\n", static_cast<long long>(clock.elapsed()));
}

} // namespace
