// `volmark NAME` end to end: the built program, no display, a temporary
// working folder, and a real telnetd serving the simulated device (login:,
// then the prompt Router#).

#include "BatchFixture.h"

#include "protect/TDigest.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"

namespace {

// The lines that log in to the simulated device and ask it one thing.
QStringList LoginAndShowVersion()
{
    return {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show version")};
}

// How a run against the device ends, and what its log closes with. The
// shutdown disconnects twice while the run is on (the close of the
// connection, then the window's destruction), and each disconnect writes its
// entry and the quit entry; a quit request made then finds the loop ended.
struct TEnding {
    const char* Name;
    QStringList ExtraLines; // after logging in and "show version"
    int ExitStatus;
    QStringList Tail; // the last entries of the log
};

void PrintTo(const TEnding& e, std::ostream* os)
{
    *os << e.Name;
}

class BatchRunEndings : public BatchRunDevice, public ::testing::WithParamInterface<TEnding> {};

TEST_P(BatchRunEndings, ExitStatusAndClosingEntries)
{
    const TEnding& ending = GetParam();
    WriteDeviceScript(QStringLiteral("device.xml"), LoginAndShowVersion() + ending.ExtraLines);

    const TBatchOutcome run = Run(QStringLiteral("device"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, ending.ExitStatus) << run.Describe();
    EXPECT_EQ(run.LastEntries(ending.Tail.size()), ending.Tail) << run.Describe();
    EXPECT_TRUE(run.Log.endsWith(kAsterisks + "\r\n")) << run.Describe();
    // Nothing on standard error after a success, so cron has nothing to
    // mail; a failure is described there.
    if (ending.ExitStatus == 0)
        EXPECT_EQ(run.StandardError, QString()) << run.Describe();
    else
        EXPECT_TRUE(run.StandardError.startsWith(
            QStringLiteral("volmark: script \"device\" failed (exit status 255)\n")))
            << run.Describe();
    // The script really ran: the device's answer to "show version" is logged.
    EXPECT_TRUE(run.Log.contains("Volmark Test Router Software, Version 1.0\r\n"))
        << run.Describe();
    EXPECT_TRUE(
        run.HasEntry(QStringLiteral("RUN"), QStringLiteral("ScriptFileName \"device.xml\"")));
    EXPECT_TRUE(
        run.HasEntry(QStringLiteral("Run"), QStringLiteral("Start execute script: \"device\"")));
}

INSTANTIATE_TEST_SUITE_P(
    Device, BatchRunEndings,
    ::testing::Values(
        // The terminator is matched after trimming blanks.
        TEnding{"Terminator",
                {QStringLiteral("Router#<?> &&& ")},
                0,
                {QStringLiteral("Do/Last echo=Router# aCommand=Router# aCommand= &&& "),
                 QStringLiteral("App/DoCommand_WM_QUIT1"), kDisconnected, kQuitOnDisconnect,
                 kDisconnected, kQuitOnDisconnect, kFree, kTerminated}},
        TEnding{"StopLine",
                {QStringLiteral("Router#")},
                0,
                {QStringLiteral("Do/Last echo=Router# aCommand=Router# aCommand="),
                 QStringLiteral("App/DoCommand_WM_QUIT2"), kDisconnected, kQuitOnDisconnect,
                 kDisconnected, kQuitOnDisconnect, kFree, kTerminated}},
        // The server's close ends the run (nothing but the connect entry before
        // it); at the shutdown the connection is closed already, so only the
        // window's destruction disconnects once more.
        TEnding{"ServerClosesAfterLastCommand",
                {QStringLiteral("Router#<?>exit")},
                0,
                {QStringLiteral("Connect/Connected"), kDisconnected, kQuitOnDisconnect,
                 kDisconnected, kQuitOnDisconnect, kFree, kTerminated}},
        TEnding{"TimeoutAfterEndOfScript",
                {},
                255,
                {QStringLiteral("Connect/Connected"),
                 QStringLiteral("App/Close app on timeout 2500"), kDisconnected, kQuitOnDisconnect,
                 kDisconnected, kQuitOnDisconnect, kFree, kTerminated}}),
    [](const ::testing::TestParamInfo<TEnding>& p) { return std::string(p.param.Name); });

// A script that is not in the "Script" folder: the not-found entry, no run,
// and so only the window's own disconnect entry, without the quit pause.
struct TMissing {
    const char* Name;
    const char* FileOnDisk; // nullptr: none
    const char* Argument;
};

void PrintTo(const TMissing& m, std::ostream* os)
{
    *os << m.Name;
}

class BatchRunMissing : public BatchRun, public ::testing::WithParamInterface<TMissing> {};

TEST_P(BatchRunMissing, NotFoundEntryAndStatus255)
{
    const TMissing& c = GetParam();
    if (c.FileOnDisk)
        WriteScript(QString::fromUtf8(c.FileOnDisk), QStringLiteral("127.0.0.1"), UnusedPort(),
                    {QStringLiteral("<?>&&&")});
    const QString argument = QString::fromUtf8(c.Argument);

    const TBatchOutcome run = Run(argument);

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_EQ(run.LastEntries(6), (QStringList{QStringLiteral("APP/TfrmVolmark.Create"),
                                               QStringLiteral("RUN/ScriptFileName \"") + argument +
                                                   QStringLiteral(".xml\""),
                                               QStringLiteral("ERROR/Скрипт \"") + argument +
                                                   QStringLiteral("\" не существует!"),
                                               kDisconnected, kFree, kTerminated}))
        << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Names, BatchRunMissing,
    ::testing::Values(TMissing{"NoSuchScript", "other.xml", "absent"},
                      TMissing{"EmptyScriptFolder", nullptr, "absent"},
                      // The file looked for ends in .xml twice.
                      TMissing{"ArgumentWithExtension", "device.xml", "device.xml"}),
    [](const ::testing::TestParamInfo<TMissing>& p) { return std::string(p.param.Name); });

TEST_F(BatchRunDevice, ArgumentInOtherLetterCaseRunsTheScript)
{
    WriteDeviceScript(QStringLiteral("Device.xml"), LoginAndShowVersion()
                                                        << QStringLiteral("Router#<?>&&&"));

    const TBatchOutcome run = Run(QStringLiteral("dEVICE"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    EXPECT_TRUE(
        run.HasEntry(QStringLiteral("RUN"), QStringLiteral("ScriptFileName \"dEVICE.xml\"")));
    // The script box shows the file's own name.
    EXPECT_TRUE(
        run.HasEntry(QStringLiteral("Run"), QStringLiteral("Start execute script: \"Device\"")))
        << run.Describe();
    EXPECT_TRUE(run.HasEntry(QStringLiteral("App"), QStringLiteral("DoCommand_WM_QUIT1")));
}

// A protected program: the state file and the script are envelopes; the run
// takes the script key from the stored digest and asks for no password.
TEST_F(BatchRunDevice, ProtectedScriptRunsWithoutPrompt)
{
    const QString securityId = MakeSecurityID("s3cret-pass");
    QDir().mkpath(Work.FilePath(QStringLiteral("State")));
    EncryptTextToFile(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                                        "<TISParams Section=\"Main\">\r\n"
                                        "  <TISParam Name=\"SecurityID\" Value=\"") +
                          securityId.toLatin1() + QByteArrayLiteral("\"/>\r\n</TISParams>\r\n"),
                      Work.FilePath(QStringLiteral("State/AppState.xml")), TKeyRing().StateKey());
    EncryptTextToFile(ScriptDocument(TTelnetdServer::Host(), Device.Port(),
                                     LoginAndShowVersion() << QStringLiteral("Router#<?>&&&")),
                      Work.FilePath(QStringLiteral("Script/secret.xml")),
                      DeriveScriptKey(securityId));
    ASSERT_FALSE(
        ReadFileBytes(Work.FilePath(QStringLiteral("Script/secret.xml"))).startsWith("<?xml"));

    const TBatchOutcome run = Run(QStringLiteral("secret"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    EXPECT_TRUE(run.Log.contains("Volmark Test Router Software, Version 1.0\r\n"))
        << run.Describe();
    EXPECT_FALSE(run.HasTag(QStringLiteral("ERROR"))) << run.Describe();
}

// Runs that fail before any script line could do its work: each ends with
// status 255 and an entry that says why.
TEST_F(BatchRun, RefusedConnection)
{
    const quint16 port = WriteRefusedScript();

    const TBatchOutcome run = Run(QStringLiteral("router"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    const QStringList tail = run.LastEntries(6);
    ASSERT_EQ(tail.size(), 6) << run.Describe();
    EXPECT_EQ(tail[0], QStringLiteral("Run/Start execute script: \"router\""));
    // The client's message, which names the port.
    EXPECT_TRUE(tail[1].startsWith(QStringLiteral("ERROR/"))) << run.Describe();
    EXPECT_TRUE(tail[1].contains(QString::number(port))) << run.Describe();
    // The run had begun: the window's disconnect at the shutdown writes the
    // quit entry as well.
    EXPECT_EQ(tail.mid(2), (QStringList{kDisconnected, kQuitOnDisconnect, kFree, kTerminated}))
        << run.Describe();
}

// A server that accepts the connection and never sends a byte.
class BatchRunSilentServer : public BatchRun {
protected:
    BatchRunSilentServer()
    {
        // Connections wait in the backlog: nothing here ever accepts them.
        EXPECT_TRUE(Silent.listen(QHostAddress::LocalHost, 0));
    }
    QTcpServer Silent;
};

TEST_F(BatchRunSilentServer, UndecodableFirstCommand)
{
    // Sent at the connect (empty expected echo); its octal escape is above 255.
    WriteScript(QStringLiteral("bad.xml"), QStringLiteral("127.0.0.1"), Silent.serverPort(),
                {QStringLiteral("<?>show \\400")});

    const TBatchOutcome run = Run(QStringLiteral("bad"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_TRUE(
        run.HasEntry(QStringLiteral("ERROR"), QStringLiteral("Numeric constant too large.")))
        << run.Describe();
    // It ends at once instead of waiting for output.
    EXPECT_FALSE(run.HasEntry(QStringLiteral("App"), QStringLiteral("Close app on timeout 15000")))
        << run.Describe();
}

// The run waits 15 seconds for the first output, then gives up.
TEST_F(BatchRunSilentServer, NoOutputAtAll)
{
    WriteScript(QStringLiteral("mute.xml"), QStringLiteral("127.0.0.1"), Silent.serverPort(),
                {QStringLiteral("login:<?>admin")});

    const TBatchOutcome run = Run(QStringLiteral("mute"));

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_EQ(run.LastEntries(8), (QStringList{QStringLiteral("Connect/Connected"),
                                               QStringLiteral("App/Close app on timeout 15000"),
                                               kDisconnected, kQuitOnDisconnect, kDisconnected,
                                               kQuitOnDisconnect, kFree, kTerminated}))
        << run.Describe();
}

// The state file cannot be read while the window is created: nobody could
// answer a message box, so its message goes to standard error; the script is
// not run and the status is 255.
TEST_F(BatchRunSilentServer, UnreadableStateFile)
{
    QDir().mkpath(Work.FilePath(QStringLiteral("State")));
    WriteFileBytes(Work.FilePath(QStringLiteral("State/AppState.xml")), "broken");
    WriteScript(QStringLiteral("router.xml"), QStringLiteral("127.0.0.1"), Silent.serverPort(),
                {QStringLiteral("<?>show version")});

    const TBatchOutcome run = Run(QStringLiteral("router"));

    ASSERT_TRUE(run.Finished) << "a message box waited for an answer\n" << run.Describe();
    EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("Invalid file format")))
        << run.Describe();
    EXPECT_TRUE(run.HasEntry(QStringLiteral("ERROR"), QStringLiteral("Error AppLoadState")))
        << run.Describe();
    EXPECT_FALSE(run.HasTag(QStringLiteral("Run"))) << run.Describe();
    EXPECT_FALSE(run.HasTag(QStringLiteral("Connect"))) << run.Describe();
    // The state file is left as it was.
    EXPECT_EQ(ReadFileBytes(Work.FilePath(QStringLiteral("State/AppState.xml"))), "broken");
}

} // namespace
