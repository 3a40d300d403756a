// The pieces of the unattended run inside the program: its message loop and
// quit request, the inactivity timer's handler and the run's error handler.
// The whole run, end to end, is in tests/e2e/batch.
#include "LogEntries.h"
#include "TAppTerminate.h"
#include "TBatchRun.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <memory>

namespace {

class BatchParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAppTerminate::Reset();
        TBatchRun::Reset();
        StaticStartup(); // folders and log in the temporary working folder
        FWindow = std::make_unique<TfrmVolmark>();
        TBatchRun::Attach(*FWindow);
    }
    void TearDown() override
    {
        FWindow.reset();
        TAppTerminate::Reset();
        TBatchRun::Reset();
    }

    QStringList Entries() const
    {
        return LogEntries(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    // Runs the batch loop with a cap, so a loop that failed to end fails the
    // test instead of hanging it. True when the loop ended by itself.
    static bool LoopEnds(int capMs = 10000)
    {
        bool capped = false;
        QTimer cap;
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, [&capped] {
            capped = true;
            TBatchRun::PostQuitRequest();
        });
        cap.start(capMs);
        TBatchRun::RunMessageLoop();
        return !capped;
    }

    TTempWorkDir FDir;
    std::unique_ptr<TfrmVolmark> FWindow;
};

TEST_F(BatchParts, QuitRequestBeforeDuringAndAfterTheLoop)
{
    // Made before the loop (a terminator matched while connecting): the loop
    // does not start, and what is queued stays queued.
    bool queuedRan = false;
    QTimer::singleShot(0, [&queuedRan] { queuedRan = true; });
    TBatchRun::PostQuitRequest();
    EXPECT_TRUE(LoopEnds());
    EXPECT_FALSE(queuedRan);

    // Made while a message is handled: the loop ends after that message.
    TBatchRun::Reset();
    int handled = 0;
    QTimer::singleShot(0, [&handled] {
        ++handled;
        TBatchRun::PostQuitRequest();
        ++handled;
    });
    EXPECT_TRUE(LoopEnds());
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(TBatchRun::QuitRequested());

    // Made after the loop ended (the shutdown's disconnect): nothing happens,
    // and a later event loop of the program runs as usual.
    TBatchRun::PostQuitRequest();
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
    EXPECT_FALSE(TBatchRun::QuitRequested());
    // A request made before the loop keeps it from starting.
    EXPECT_TRUE(LoopEnds());
}

TEST_F(BatchParts, TimerFiresOnlyInBatchMode)
{
    FWindow->tmTimeOutTimer();
    EXPECT_EQ(TBatchRun::ExitCode(), 0);
    EXPECT_FALSE(TBatchRun::QuitRequested());

    FWindow->SetBatchMode(true);
    FWindow->tmTimeOut->setInterval(2500);
    FWindow->tmTimeOutTimer();
    EXPECT_EQ(TBatchRun::ExitCode(), TBatchRun::ExitFailure);
    EXPECT_TRUE(TBatchRun::QuitRequested());
    EXPECT_EQ(Entries().last(), QStringLiteral("App/Close app on timeout 2500"));
}

TEST_F(BatchParts, TimerRunsFromStartTimeoutAndEndsTheLoop)
{
    FWindow->SetBatchMode(true);
    FWindow->tmTimeOut->setInterval(50);
    FWindow->StartTimeout();
    EXPECT_TRUE(LoopEnds());
    EXPECT_EQ(TBatchRun::ExitCode(), TBatchRun::ExitFailure);
    EXPECT_EQ(Entries().last(), QStringLiteral("App/Close app on timeout 50"));
}

TEST_F(BatchParts, AppExceptionCountsOnlyWhileARunIsInProgress)
{
    FWindow->AppException(QStringLiteral("not running"));
    EXPECT_EQ(TBatchRun::ExitCode(), 0);
    EXPECT_FALSE(Entries().contains(QStringLiteral("ERROR/not running")));

    // A run that has begun (its connect was refused: nobody listens there).
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    FWindow->SetHostText(QStringLiteral("127.0.0.1"));
    FWindow->SetPortValue(probe.serverPort());
    probe.close();
    EXPECT_ANY_THROW(FWindow->RunScript());
    ASSERT_TRUE(FWindow->Session().Running());

    FWindow->AppException(QStringLiteral("Connection reset"));
    EXPECT_EQ(TBatchRun::ExitCode(), TBatchRun::ExitFailure);
    EXPECT_EQ(Entries().last(), QStringLiteral("ERROR/Connection reset"));
    // The run goes on: no quit request.
    EXPECT_FALSE(TBatchRun::QuitRequested());
}

} // namespace
