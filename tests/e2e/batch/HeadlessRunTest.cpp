// `volmark NAME` as a headless process: signals that end it, the failure
// report on standard error, a log that cannot be written, the information
// arguments, and that no GUI library is ever loaded.

#include "BatchFixture.h"

#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

namespace {

// How long the device takes to send its prompt after the line before it: the
// prompt is written right behind that line, in the same moment.
constexpr unsigned long kPromptGrace = 1000;

// Runs against the simulated device served by a real telnetd.
class HeadlessRun : public BatchRunDevice {};

// SIGTERM and SIGINT in the middle of a run, while the device's prompt waits
// without a line end: the run ends as on a time-out, with the closing
// entries, the separator line on a line of its own, and status 255. No GUI
// library is loaded meanwhile.
struct TSignalCase {
    const char* Name;
    int Signal;
};

void PrintTo(const TSignalCase& c, std::ostream* os)
{
    *os << c.Name;
}

class HeadlessRunSignals : public HeadlessRun, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(HeadlessRunSignals, EndsTheRunWithItsClosingEntries)
{
    const TSignalCase& c = GetParam();
    WriteDeviceScript(QStringLiteral("wait.xml"),
                      {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show version"),
                       QStringLiteral("never shown<?>exit")});
    TRunningVolmark volmark(Work.Path(), {QStringLiteral("wait")});
    const QByteArray answer = "System image file is \"flash:test-router.bin\"\r\n";
    // The log holds an unfinished line (the prompt) until something follows
    // it, so the last whole line before it is what shows the run is there;
    // the prompt is sent right behind it.
    ASSERT_TRUE(volmark.WaitForLog(answer)) << volmark.Finish().Describe();
    QThread::msleep(kPromptGrace);

    const QByteArray maps = volmark.Maps();
    ASSERT_TRUE(maps.contains("libQt6Core")) << "cannot read the process's mappings";
    EXPECT_FALSE(maps.contains("libQt6Gui")) << maps.constData();
    EXPECT_FALSE(maps.contains("libQt6Widgets")) << maps.constData();
    EXPECT_FALSE(maps.contains("volmark-window")) << maps.constData();

    volmark.Signal(c.Signal);
    const TBatchOutcome run = volmark.Finish();

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    const QString signalEntry = QStringLiteral("App/Close app on signal %1").arg(c.Signal);
    EXPECT_EQ(run.LastEntries(7),
              (QStringList{signalEntry, kDisconnected, kQuitOnDisconnect, kDisconnected,
                           kQuitOnDisconnect, kFree, kTerminated}))
        << run.Describe();
    // The entry follows the prompt on its line; the log ends with a line end.
    EXPECT_TRUE(run.Log.contains("Router#< App > ")) << run.Describe();
    EXPECT_TRUE(run.Log.endsWith(kAsterisks + "\r\n")) << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(
        QStringLiteral("ended by: signal %1 (%2)").arg(c.Signal).arg(QString::fromLatin1(c.Name))))
        << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(
        QStringLiteral("line:     3 of 3: expected \"never shown\", command of 4 characters")))
        << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("received: \"Router#\"")))
        << run.Describe();

    // The next run's log starts on a line of its own.
    const TBatchOutcome next = Run(QStringLiteral("absent"));
    EXPECT_TRUE(next.Log.startsWith(run.Log + kAsterisks + "\r\n< App > ")) << next.Describe();
}

INSTANTIATE_TEST_SUITE_P(Device, HeadlessRunSignals,
                         ::testing::Values(TSignalCase{"SIGTERM", SIGTERM},
                                           TSignalCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<TSignalCase>& p) {
                             return std::string(p.param.Name);
                         });

// A second signal during the shutdown (here: during its pauses for the two
// disconnects) ends the process at once.
TEST_F(HeadlessRun, SecondSignalEndsTheProcessAtOnce)
{
    WriteDeviceScript(QStringLiteral("wait.xml"),
                      {QStringLiteral("login:<?>admin"), QStringLiteral("never shown<?>exit")});
    TRunningVolmark volmark(Work.Path(), {QStringLiteral("wait")});
    ASSERT_TRUE(volmark.WaitForLog("Welcome, admin.\r\n")) << volmark.Finish().Describe();
    QThread::msleep(kPromptGrace);
    volmark.Signal(SIGTERM);
    ASSERT_TRUE(volmark.WaitForLog("  Close app on signal 15\r\n")) << volmark.Finish().Describe();
    volmark.Signal(SIGHUP);
    const TBatchOutcome run = volmark.Finish();
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    // It did not wait for the shutdown's end.
    EXPECT_FALSE(run.HasEntry(QStringLiteral("APP"), QStringLiteral("Terminated")))
        << run.Describe();
}

// What a failed run prints on standard error; a run that succeeds prints
// nothing (tests/e2e/batch/BatchRunTest.cpp).
TEST_F(HeadlessRun, FailureReportForATimeOut)
{
    WriteDeviceScript(QStringLiteral("short.xml"), {QStringLiteral("login:<?>admin")});
    const TBatchOutcome run = Run(QStringLiteral("short"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    const QString expected =
        QStringLiteral("volmark: script \"short\" failed (exit status 255)\n"
                       "  script:   %1\n"
                       "  server:   127.0.0.1 port %2\n"
                       "  ended by: no output for 2500 ms (time-out)\n"
                       "  line:     past the last line (1 lines)\n"
                       "  received: \"Router#\"\n")
            .arg(QFileInfo(Work.FilePath(QStringLiteral("Script/short.xml"))).absoluteFilePath())
            .arg(Device.Port());
    EXPECT_EQ(run.StandardError, expected) << run.Describe();
}

TEST_F(BatchRun, FailureReportForARefusedConnection)
{
    const quint16 port = WriteRefusedScript();
    const TBatchOutcome run = Run(QStringLiteral("router"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    const QStringList lines = run.StandardError.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5) << run.Describe();
    EXPECT_EQ(lines[0], QStringLiteral("volmark: script \"router\" failed (exit status 255)"));
    EXPECT_EQ(lines[2], QStringLiteral("  server:   127.0.0.1 port %1").arg(port));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  ended by: Cannot connect to 127.0.0.1 port")))
        << run.Describe();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << run.Describe();
    EXPECT_EQ(lines[4],
              QStringLiteral("  line:     1 of 1: expected \"login:\", command of 5 characters"));
    EXPECT_FALSE(run.StandardError.contains(QStringLiteral("received:"))) << run.Describe();
}

TEST_F(BatchRun, FailureReportForAMissingScript)
{
    const TBatchOutcome run = Run(QStringLiteral("absent"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    const QString folder = QFileInfo(Work.FilePath(QStringLiteral("Script"))).absoluteFilePath();
    EXPECT_EQ(run.StandardError,
              QStringLiteral("volmark: script \"absent\" failed (exit status 255)\n"
                             "  script:   %1/absent.xml\n"
                             "  ended by: no script \"absent\" in the folder %1\n")
                  .arg(folder))
        << run.Describe();
}

// The log cannot take another byte (as on a full disk): every way out still
// ends the run, with status 255 and the cause on standard error. The file
// size limit stands in for the full disk; it makes a write past it fail.
struct TFullLogCase {
    const char* Name;
    qint64 Room;       // bytes the log may still grow by
    QStringList Extra; // script lines after logging in
};

void PrintTo(const TFullLogCase& c, std::ostream* os)
{
    *os << c.Name;
}

class HeadlessRunFullLog : public HeadlessRun,
                           public ::testing::WithParamInterface<TFullLogCase> {};

TEST_P(HeadlessRunFullLog, EndsWith255AndSaysWhy)
{
    const TFullLogCase& c = GetParam();
    WriteDeviceScript(QStringLiteral("full.xml"),
                      QStringList{QStringLiteral("login:<?>admin")} + c.Extra);
    QDir().mkpath(Work.FilePath(QStringLiteral("Log")));
    QDir().mkpath(Work.FilePath(QStringLiteral("State")));
    const QByteArray before = "earlier run\r\n";
    WriteFileBytes(Work.FilePath(QStringLiteral("Log/Telnet.log")), before);
    // The state file exists, so the start-up writes nothing but the log.
    WriteFileBytes(Work.FilePath(QStringLiteral("State/AppState.xml")), QByteArray());
    const rlim_t limit = static_cast<rlim_t>(before.size() + c.Room);

    TRunningVolmark volmark(Work.Path(), {QStringLiteral("full")}, [limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{};
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &rl);
    });
    const TBatchOutcome run = volmark.Finish();

    ASSERT_TRUE(run.Finished) << "the run did not end\n" << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("Telnet.log"))) << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("failed (exit status 255)")))
        << run.Describe();
    EXPECT_LE(run.Log.size(), static_cast<qsizetype>(limit));
}

INSTANTIATE_TEST_SUITE_P(
    Device, HeadlessRunFullLog,
    ::testing::Values(
        // Not even the opening line fits: the script never runs.
        TFullLogCase{"NoRoomAtAll", 0, {QStringLiteral("Router#<?>&&&")}},
        // The device's long answer fills the log in the middle of the run;
        // the terminator comes after it.
        TFullLogCase{"FullDuringTheRun",
                     1500,
                     {QStringLiteral("Router#<?>show lines 300"), QStringLiteral("Router#<?>&&&")}},
        // The same with no terminator: the time-out ends the run.
        TFullLogCase{"FullBeforeTheTimeOut", 1500, {QStringLiteral("Router#<?>show lines 300")}}),
    [](const ::testing::TestParamInfo<TFullLogCase>& p) { return std::string(p.param.Name); });

// --help, -h, --version and -V print their text on standard output, end with
// 0, and leave the folder they ran in as it was: empty.
TEST(InformationArguments, PrintAndTouchNothing)
{
    EnsureCoreApplication();
    struct TCase {
        const char* Argument;
        const char* Expected;
    };
    for (const TCase& c : {TCase{"--help", "Usage: volmark"}, TCase{"-h", "Usage: volmark"},
                           TCase{"--version", "Volmark 1.0"}, TCase{"-V", "Volmark 1.0"}}) {
        TTempWorkDir dir;
        QProcess process;
        process.setWorkingDirectory(dir.Path());
        process.start(QStringLiteral(VOLMARK_BINARY), {QString::fromLatin1(c.Argument)});
        ASSERT_TRUE(process.waitForFinished(30000)) << c.Argument;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.Argument;
        EXPECT_EQ(process.exitCode(), 0) << c.Argument;
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.Expected)) << c.Argument;
        EXPECT_EQ(process.readAllStandardError(), QByteArray()) << c.Argument;
        EXPECT_EQ(
            QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList())
            << c.Argument;
    }
}

} // namespace
