// The program entry's interactive way inside the test process: how a run
// ends (closed, asked to terminate, SIGTERM) and what the log holds then.
#include "LogEntries.h"
#include "ProgramRun.h"
#include "TAppErrors.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

// Counts what happens to the main window while RunProgram runs.
class TWindowWatch : public QObject {
public:
    int Shows = 0;
    int Closes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->objectName() == QLatin1String("frmVolmark")) {
            if (event->type() == QEvent::Show)
                ++Shows;
            else if (event->type() == QEvent::Close)
                ++Closes;
        }
        return false;
    }
};

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAppTerminate::Reset();
        StaticStartup();
        qApp->installEventFilter(&FWatch);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&FWatch);
        TAppTerminate::Reset();
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    }

    // Runs the interactive way; `during` runs once the message loop is up.
    int Run(const QStringList& arguments, std::function<void()> during)
    {
        // Local timers, so nothing is left pending when the loop never runs.
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, [during] { during(); });
        start.start(0);
        return RunProgramWithCap(arguments);
    }

    QStringList Entries() const
    {
        return LogEntries(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    TTempWorkDir FDir;
    QStringList FErrors;
    TScopedErrorHandler FHandler{[this](const QString& m) { FErrors.append(m); }};
    TWindowWatch FWatch;
};

const QStringList kNormalEnd = {"***", "App/Started", "APP/Terminated", "***",
                                "DisConnect/DisConnected"};

TEST_F(Program, ClosingTheWindowEndsTheRun)
{
    // Two or more arguments open the window as well; they are ignored.
    EXPECT_EQ(Run({QStringLiteral("a"), QStringLiteral("b")}, [] { frmVolmark->close(); }), 0);
    EXPECT_EQ(FWatch.Shows, 1);
    EXPECT_EQ(FWatch.Closes, 1);
    EXPECT_EQ(Entries(), kNormalEnd);
    EXPECT_EQ(frmVolmark, nullptr);
}

TEST_F(Program, SigtermClosesTheWindowAsItsCloseBoxDoes)
{
    EXPECT_EQ(Run({}, [] { std::raise(SIGTERM); }), 0);
    EXPECT_EQ(FWatch.Closes, 1);
    EXPECT_EQ(Entries(), kNormalEnd);
}

TEST_F(Program, TerminationRequestEndsTheLoopWithoutClosing)
{
    EXPECT_EQ(Run({}, [] { TAppTerminate::Request(); }), 0);
    EXPECT_EQ(FWatch.Shows, 1);
    EXPECT_EQ(FWatch.Closes, 0) << "FormClose must not run";
    EXPECT_EQ(Entries(), kNormalEnd);
}

TEST_F(Program, RequestDuringCreationKeepsTheWindowHidden)
{
    // As when the state file cannot be read while the window is created.
    TAppTerminate::Request();
    EXPECT_EQ(Run({}, [] {}), 0);
    EXPECT_EQ(FWatch.Shows, 0);
    EXPECT_EQ(FWatch.Closes, 0);
    EXPECT_EQ(Entries(), kNormalEnd);
}

TEST_F(Program, OneArgumentTakesTheUnattendedWay)
{
    // No script "nightly" in the fresh folder: the run fails at once.
    EXPECT_EQ(Run({QStringLiteral("nightly")}, [] {}), 255);
    EXPECT_EQ(FWatch.Shows, 0);
    EXPECT_EQ(Entries(),
              (QStringList{"***", "App/Started", "APP/TfrmVolmark.Create",
                           "RUN/ScriptFileName \"nightly.xml\"",
                           "ERROR/Скрипт \"nightly\" не существует!", "DisConnect/DisConnected",
                           "APP/frmVolmark.Free", "APP/Terminated", "***"}));
    EXPECT_EQ(frmVolmark, nullptr);
}

} // namespace
