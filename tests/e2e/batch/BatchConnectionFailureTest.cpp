// `volmark NAME` against servers that fail it: one that resets the connection
// in the middle of the run, one that never answers the connect, one that
// never reads what it is sent. Each run ends within the inactivity interval
// and with status 255; an orderly close in the same place still ends with 0.

#include "BatchFixture.h"
#include "TRawTcpServer.h"

#include <QElapsedTimer>

namespace {

// Runs that must end within the inactivity interval.
class BatchRunBounded : public BatchRun {
protected:
    // Far beyond the 15 s (and the closing pauses) such a run may take, far
    // below the minutes it took without a bound.
    static constexpr qint64 EndsWithin = 45000;

    TBatchOutcome RunBounded(const QString& argument)
    {
        QElapsedTimer clock;
        clock.start();
        TBatchOutcome run = Run(argument);
        EXPECT_LT(clock.elapsed(), EndsWithin) << run.Describe();
        return run;
    }
};

// The server ends the connection after the first command, while the script
// still waits for its next line.
struct TServerEnd {
    const char* Name;
    bool Reset;
    int ExitStatus;
};

void PrintTo(const TServerEnd& e, std::ostream* os)
{
    *os << e.Name;
}

class BatchRunServerEnd : public BatchRun, public ::testing::WithParamInterface<TServerEnd> {};

TEST_P(BatchRunServerEnd, ResetFailsOrderlyCloseSucceeds)
{
    const TServerEnd& c = GetParam();
    TRawTcpServer server;
    server.Serve([&server, reset = c.Reset] {
        if (!server.Accept() || !server.Send("login: ") || !server.WaitForText("admin"))
            return;
        if (reset)
            server.Reset();
        else
            server.Close();
    });
    WriteScript(QStringLiteral("router.xml"), QStringLiteral("127.0.0.1"), server.Port(),
                {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show version")});

    const TBatchOutcome run = Run(QStringLiteral("router"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Describe();
    QStringList tail{QStringLiteral("Connect/Connected")};
    if (c.Reset)
        tail << QStringLiteral("ERROR/Connection to 127.0.0.1 port %1 reset by peer.")
                    .arg(server.Port());
    // The end of the connection ends the run, as the server's close does.
    tail << kDisconnected << kQuitOnDisconnect << kDisconnected << kQuitOnDisconnect << kFree
         << kTerminated;
    EXPECT_EQ(run.LastEntries(tail.size()), tail) << run.Describe();
    EXPECT_TRUE(run.Log.contains("login: ")) << run.Describe();
    EXPECT_TRUE(run.Log.endsWith(kAsterisks + "\r\n")) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Server, BatchRunServerEnd,
                         ::testing::Values(TServerEnd{"OrderlyClose", false, 0},
                                           TServerEnd{"Reset", true, 255}),
                         [](const ::testing::TestParamInfo<TServerEnd>& p) {
                             return std::string(p.param.Name);
                         });

// A host that drops the SYNs: the connect gives up after the inactivity
// interval and fails as a refused one does.
TEST_F(BatchRunBounded, UnansweredConnectEndsWithin15Seconds)
{
    TRawTcpServer deaf(0);
    ASSERT_TRUE(deaf.FillBacklog());
    WriteScript(QStringLiteral("router.xml"), QStringLiteral("127.0.0.1"), deaf.Port(),
                {QStringLiteral("login:<?>admin")});

    const TBatchOutcome run = RunBounded(QStringLiteral("router"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    // The entries of a refused connection, with the time-out as the reason.
    EXPECT_EQ(run.LastEntries(6),
              (QStringList{QStringLiteral("Run/Start execute script: \"router\""),
                           QStringLiteral("ERROR/Cannot connect to 127.0.0.1 port %1: timed out "
                                          "after 15 s")
                               .arg(deaf.Port()),
                           kDisconnected, kQuitOnDisconnect, kFree, kTerminated}))
        << run.Describe();
    EXPECT_TRUE(run.Log.endsWith(kAsterisks + "\r\n")) << run.Describe();
}

// A server that never reads: it negotiates far more than the system's
// buffers hold (each request changes the option's state, so each one is
// answered), so the answers pile up, then prompts. The answers cannot go
// out; the send gives up after the inactivity interval and ends the run.
TEST_F(BatchRunBounded, ServerThatNeverReadsEndsWithin15Seconds)
{
    TRawTcpServer stuck(16, 4096);
    const QByteArray asks = QByteArray("\xff\xfd\x01\xff\xfe\x01", 6).repeated(4 * 1024 * 1024);
    stuck.Serve([&stuck, asks] {
        if (stuck.Accept())
            stuck.Send(asks + "login: "); // and never reads
    });
    WriteScript(QStringLiteral("router.xml"), QStringLiteral("127.0.0.1"), stuck.Port(),
                {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show version")});

    const TBatchOutcome run = RunBounded(QStringLiteral("router"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_TRUE(run.HasEntry(
        QStringLiteral("ERROR"),
        QStringLiteral("Cannot send to 127.0.0.1 port %1: timed out after 15 s").arg(stuck.Port())))
        << run.Describe();
    EXPECT_TRUE(run.Log.endsWith(kAsterisks + "\r\n")) << run.Describe();
}

} // namespace
