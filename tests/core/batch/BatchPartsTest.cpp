// The pieces of the unattended run, in a test binary that links the core
// only (no GUI library exists in this process): its message loop and quit
// request, the inactivity timer's handler, the signals and the run's error
// handler, the view without a pane, and the failure report. The whole run,
// end to end, is in tests/e2e/batch.
#include "LogEntries.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TestSupport.h"
#include "batch/TBatchRun.h"
#include "protect/TKeyRing.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "store/TScript.h"
#include "telnet/TTelnetClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

class BatchParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        TAppTerminate::Reset();
        StaticStartup(); // folders and log in the temporary working folder
        FRun = std::make_unique<TBatchRun>(FKeys);
    }
    void TearDown() override
    {
        FRun.reset();
        TAppTerminate::Reset();
    }

    QStringList Entries() const
    {
        return LogEntries(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    // Runs the batch loop with a cap, so a loop that failed to end fails the
    // test instead of hanging it. True when the loop ended by itself.
    bool LoopEnds(int capMs = 10000)
    {
        bool capped = false;
        QTimer cap;
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, [&capped, this] {
            capped = true;
            FRun->PostQuitRequest();
        });
        cap.start(capMs);
        FRun->RunMessageLoop();
        return !capped;
    }

    TTempWorkDir FDir;
    TKeyRing FKeys;
    std::unique_ptr<TBatchRun> FRun;
};

TEST_F(BatchParts, NoGuiApplicationInThisProcess)
{
    // The run's pieces work on a bare QCoreApplication: nothing here made a
    // GUI application (this binary cannot even link one).
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_STREQ(QCoreApplication::instance()->metaObject()->className(), "QCoreApplication");
}

TEST_F(BatchParts, QuitRequestBeforeDuringAndAfterTheLoop)
{
    // Made before the loop (a terminator matched while connecting): the loop
    // does not start, and what is queued stays queued.
    bool queuedRan = false;
    QTimer::singleShot(0, [&queuedRan] { queuedRan = true; });
    FRun->PostQuitRequest();
    EXPECT_TRUE(LoopEnds());
    EXPECT_FALSE(queuedRan);

    // Made while a message is handled: the loop ends after that message.
    FRun = std::make_unique<TBatchRun>(FKeys);
    int handled = 0;
    QTimer::singleShot(0, [&handled, this] {
        ++handled;
        FRun->PostQuitRequest();
        ++handled;
    });
    EXPECT_TRUE(LoopEnds());
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(FRun->QuitRequested());

    // Made after the loop ended (the shutdown's disconnect): nothing happens,
    // and a later event loop of the program runs as usual.
    FRun->PostQuitRequest();
    QEventLoop later;
    bool laterRan = false;
    QTimer::singleShot(0, [&] {
        laterRan = true;
        later.quit();
    });
    later.exec();
    EXPECT_TRUE(laterRan);
}

TEST_F(BatchParts, TerminationRequestEndsTheLoop)
{
    QTimer::singleShot(0, [] { TAppTerminate::Request(); });
    EXPECT_TRUE(LoopEnds());
    EXPECT_FALSE(FRun->QuitRequested());
    // A request made before the loop keeps it from starting.
    EXPECT_TRUE(LoopEnds());
}

TEST_F(BatchParts, TimerFiresOnlyInBatchMode)
{
    FRun->tmTimeOutTimer(FRun->Engine().TimeoutInterval());
    EXPECT_EQ(FRun->ExitCode(), 0);
    EXPECT_FALSE(FRun->QuitRequested());

    FRun->SetBatchMode(true);
    FRun->Engine().SetTimeoutInterval(2500);
    FRun->tmTimeOutTimer(FRun->Engine().TimeoutInterval());
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
    EXPECT_TRUE(FRun->QuitRequested());
    EXPECT_EQ(Entries().last(), QStringLiteral("App/Close app on timeout 2500"));
    EXPECT_EQ(FRun->Report().Reasons,
              QStringList{QStringLiteral("no output for 2500 ms (time-out)")});
}

TEST_F(BatchParts, TimerRunsFromStartTimeoutAndEndsTheLoop)
{
    FRun->SetBatchMode(true);
    FRun->Engine().SetTimeoutInterval(50);
    FRun->StartTimeout();
    EXPECT_TRUE(LoopEnds());
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
    EXPECT_EQ(Entries().last(), QStringLiteral("App/Close app on timeout 50"));
}

TEST_F(BatchParts, SignalEndsTheRunAsTheTimerDoes)
{
    FRun->SetBatchMode(true);
    QTimer::singleShot(0, [this] { FRun->SignalReceived(SIGTERM); });
    EXPECT_TRUE(LoopEnds());
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
    EXPECT_EQ(Entries().last(), QStringLiteral("App/Close app on signal 15"));
    EXPECT_EQ(FRun->Report().Reasons, QStringList{QStringLiteral("signal 15 (SIGTERM)")});
}

// Every way of ending asks for the quit even when its log entry cannot be
// written, and the failure is kept for the report.
TEST_F(BatchParts, QuitComesFirstWhenTheLogCannotBeWritten)
{
    FRun->SetBatchMode(true);
    ASSERT_TRUE(QFile::remove(QStringLiteral("Log/Telnet.log"))); // writes never create it
    FRun->tmTimeOutTimer(FRun->Engine().TimeoutInterval());
    EXPECT_TRUE(FRun->QuitRequested());
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
    ASSERT_EQ(FRun->Report().Reasons.size(), 2);
    EXPECT_TRUE(FRun->Report().Reasons.at(1).contains(QStringLiteral("Telnet.log")))
        << FRun->Report().Reasons.at(1).toStdString();

    FRun = std::make_unique<TBatchRun>(FKeys);
    FRun->SignalReceived(SIGINT);
    EXPECT_TRUE(FRun->QuitRequested());
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
}

TEST_F(BatchParts, AppExceptionCountsOnlyWhileARunIsInProgress)
{
    FRun->AppException(QStringLiteral("not running"));
    EXPECT_EQ(FRun->ExitCode(), 0);
    EXPECT_FALSE(Entries().contains(QStringLiteral("ERROR/not running")));

    // A run that has begun.
    TFakeTelnetServer server;
    FRun->Engine().SetHost(QStringLiteral("127.0.0.1"));
    FRun->Engine().SetPort(server.Port());
    FRun->RunScript();
    ASSERT_TRUE(WaitUntil([this] { return FRun->Engine().Connected(); }));
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(FRun->Engine().Running());

    FRun->AppException(QStringLiteral("Connection reset"));
    EXPECT_EQ(FRun->ExitCode(), TBatchRun::ExitFailure);
    EXPECT_EQ(Entries().last(), QStringLiteral("ERROR/Connection reset"));
    // The run goes on: no quit request.
    EXPECT_FALSE(FRun->QuitRequested());
}

// The runner reads the script's lines; the run keeps the last line received
// for the report, and the report says where the run stood.
TEST_F(BatchParts, ViewKeepsTheLastLineAndTheReportTheLineReached)
{
    TFakeTelnetServer server;
    TScript script;
    script.ServerName = QStringLiteral("127.0.0.1");
    script.ServerPort = QString::number(server.Port());
    script.Lines = {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show version")};
    FRun->Engine().LoadScript(script);
    FRun->SetBatchMode(true);
    FRun->RunScript();
    ASSERT_TRUE(WaitUntil([this] { return FRun->Engine().Connected(); }));
    ASSERT_TRUE(server.WaitForClient());
    auto delivered = [this] {
        return static_cast<TTelnetClient&>(FRun->Engine().Transport()).ChunksDelivered();
    };
    ASSERT_TRUE(server.SendChunk("Welcome\r\n\r\nlogin: ", delivered));
    ASSERT_TRUE(server.WaitForText("admin\r\n"));
    ASSERT_TRUE(server.SendChunk("Password ok\r\nRouter>", delivered));
    EXPECT_EQ(FRun->LastReceivedLine(), QStringLiteral("Router>"));
    ASSERT_TRUE(server.SendChunk("\r\n\r\n", delivered));
    EXPECT_EQ(FRun->LastReceivedLine(), QStringLiteral("Router>"));
    EXPECT_EQ(FRun->Engine().CommandIndex(), 1);
    FRun->SetBatchMode(false); // no quit pause when the run goes
}

TEST(FailureReport, NamesTheScriptTheCauseTheLineAndTheLastOutput)
{
    TFailureReport report;
    report.ScriptName = QStringLiteral("backup");
    report.ScriptPath = QStringLiteral("/srv/v/Script/backup.xml");
    report.AddReason(QStringLiteral("no output for 15000 ms (time-out)"));
    report.AddReason(QStringLiteral("no output for 15000 ms (time-out)")); // kept once
    report.AddReason(QStringLiteral("Cannot write \"Log/Telnet.log\": No space left on device"));
    report.Loaded = true;
    report.Host = QStringLiteral("10.0.0.1");
    report.Port = 23;
    report.LineIndex = 2;
    report.LineCount = 7;
    report.ExpectedEcho = QStringLiteral("Router#");
    report.CommandLength = 10;
    report.Connected = true;
    report.LastReceived = QStringLiteral("Router>\x1b[0m");
    EXPECT_EQ(
        report.Text(),
        QStringLiteral("volmark: script \"backup\" failed (exit status 255)\n"
                       "  script:   /srv/v/Script/backup.xml\n"
                       "  server:   10.0.0.1 port 23\n"
                       "  ended by: no output for 15000 ms (time-out)\n"
                       "  also:     Cannot write \"Log/Telnet.log\": No space left on device\n"
                       "  line:     3 of 7: expected \"Router#\", command of 10 characters\n"
                       "  received: \"Router>\\x1b[0m\"\n"));

    // A script that was never found: no server, no line, nothing received.
    TFailureReport missing;
    missing.ScriptName = QStringLiteral("absent");
    missing.ScriptPath = QStringLiteral("/w/Script/absent.xml");
    missing.AddReason(QStringLiteral("no script \"absent\" in the folder /w/Script"));
    EXPECT_EQ(missing.Text(), QStringLiteral("volmark: script \"absent\" failed (exit status 255)\n"
                                             "  script:   /w/Script/absent.xml\n"
                                             "  ended by: no script \"absent\" in the folder "
                                             "/w/Script\n"));
}

// The window's pane splits a script's lines into blocks; the script value
// gives the unattended runner the same lines (the window's side of this is
// checked against the real pane in tests/gui).
TEST(Script, RunLines)
{
    struct TCase {
        QStringList Script;
        QStringList Lines;
    };
    const TCase cases[] = {
        {{}, {}},
        {{QStringLiteral("")}, {QStringLiteral("")}},
        {{QStringLiteral("a"), QStringLiteral("")}, {QStringLiteral("a"), QStringLiteral("")}},
        {{QStringLiteral("a\r\nb"), QStringLiteral("c")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {{QStringLiteral("a\rb\nc")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        // A line end at the end of the last line makes an empty block, which
        // the pane does not count.
        {{QStringLiteral("a"), QStringLiteral("b\r")}, {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("a\n"), QStringLiteral("b")},
         {QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}},
        {{QString(QChar::ParagraphSeparator)}, {QStringLiteral("")}},
    };
    for (const TCase& c : cases) {
        TScript script;
        script.Lines = c.Script;
        EXPECT_EQ(script.RunLines(), c.Lines) << c.Script.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
