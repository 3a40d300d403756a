// A script's run settings end to end: stored with `volmark-script import`
// options, run with `volmark NAME` against a scripted device. Each setting is
// shown against the same session with and without it, so a script without
// settings behaves as it always did.

#include "BatchFixture.h"

#include "TRawTcpServer.h"

#include <QThread>

#include <atomic>

namespace {

// The value put in DEVICE_PASSWORD for the secret cases; the device accepts only this exact text
// followed by "\r\n", and the last checks of every case look for it in the log, standard error and
// the stored script.
const QByteArray kSecretValue = "S3cret-Value-42";

// What the scripted device does once it has the first command.
enum class TDevice {
    Complains,  // "% Invalid input detected", then the prompt again
    Thinks,     // 4 s of silence, then "Done." and the prompt
    Closes,     // closes the connection at once
    AsksSecret, // asks for a password and checks it
};

// One case: how the device behaves, the import options that store the script's settings, whether
// the variable is set, and what the run must end with.
struct TSettingsRun {
    const char* Name;
    TDevice Device;
    QStringList Options; // of volmark-script import
    bool SetVariable;    // DEVICE_PASSWORD in the run's environment
    int ExitStatus;
    QStringList StandardError; // parts it holds; none: it is empty
    // Each entry is split at its first slash into tag and text, so "App/Close app on timeout 2000"
    // asks HasEntry for tag "App" and text "Close app on timeout 2000".
    QStringList LogHas;        // entries, as "Tag/Text"
};

void PrintTo(const TSettingsRun& c, std::ostream* os)
{
    *os << c.Name;
}

QStringList LinesFor(TDevice device)
{
    switch (device) {
    case TDevice::Complains:
        return {QStringLiteral("Router#<?>show x"), QStringLiteral("Router#<?>&&&")};
    case TDevice::Thinks:
        return {QStringLiteral("Router#<?>copy"), QStringLiteral("Router#<?>&&&")};
    case TDevice::Closes:
        return {QStringLiteral("Router#<?>reload"), QStringLiteral("Router#<?>show"),
                QStringLiteral("Router#<?>&&&")};
    case TDevice::AsksSecret:
        return {QStringLiteral("Password:<?>${DEVICE_PASSWORD}"), QStringLiteral("Router#<?>&&&")};
    }
    // Reached only for a value outside the enum, since the switch returns for each named one.
    return {};
}

class BatchSettings : public BatchRun, public ::testing::WithParamInterface<TSettingsRun> {
protected:
    // volmark-script import NAME --host --port OPTIONS < lines; its exit status.
    int Import(const QString& name, quint16 port, const QStringList& lines,
               const QStringList& options)
    {
        // The lines go to standard input joined by newlines with one at the end; closing the write
        // channel is what lets the import see the end of its input.
        QProcess import;
        import.setWorkingDirectory(Work.Path());
        import.start(QStringLiteral(VOLMARK_SCRIPT_BINARY),
                     QStringList{QStringLiteral("import"), name, QStringLiteral("--host"),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QString::number(port), QStringLiteral("--quiet")} +
                         options);
        import.write((lines.join(u'\n') + u'\n').toUtf8());
        import.closeWriteChannel();
        import.waitForFinished(30000);
        return import.exitCode();
    }
};

TEST_P(BatchSettings, ExitStatusReportAndLog)
{
    const TSettingsRun& c = GetParam();
    TRawTcpServer device;
    // The script must be stored before the device serves, and the device's port is known before it
    // accepts, so the import can name it.
    ASSERT_EQ(Import(QStringLiteral("job"), device.Port(), LinesFor(c.Device), c.Options), 0);

    std::atomic<bool> connected = false;
    std::atomic<bool> secretArrived = false;
    device.Serve([&] {
        // With the variable missing, the run is expected never to connect, so the device gives up
        // after 5000 ms instead of holding the test for 60000; connected then stays false.
        if (!device.Accept(c.SetVariable || c.Device != TDevice::AsksSecret ? 60000 : 5000))
            return;
        connected = true;
        if (c.Device == TDevice::AsksSecret) {
            // True only when the prompt went out and the exact value came back with its line end;
            // otherwise the device never shows "Router#".
            secretArrived =
                device.Send("Password: ") && device.WaitForText(kSecretValue + "\r\n", 60000);
            if (secretArrived)
                device.Send("\r\nRouter#");
            // No device sends "never", so this keeps the connection open until the client closes
            // it or the wait runs out.
            device.WaitForText("never", 60000);
            return;
        }
        // Every other device shows the prompt and acts only once the first command's line end
        // arrives.
        if (!device.Send("Router#") || !device.WaitForText("\r\n", 60000))
            return;
        switch (c.Device) {
        case TDevice::Complains:
            device.Send("show x\r\n% Invalid input detected\r\nRouter#");
            break;
        case TDevice::Thinks:
            // Four seconds of silence: longer than the 2 s time-out of one case and shorter than
            // the 8 s of the other.
            QThread::msleep(4000);
            device.Send("copy\r\nDone.\r\nRouter#");
            break;
        case TDevice::Closes:
            device.Send("reload\r\n");
            device.Close(); // in order: a reset would be a failure of its own
            return;
        case TDevice::AsksSecret:
            break;
        }
        device.WaitForText("never", 60000); // until the client closes
    });

    // The variable is set only around the start of the run and removed at once, so no later case
    // finds it in this process's environment.
    if (c.SetVariable)
        qputenv("DEVICE_PASSWORD", kSecretValue);
    TRunningVolmark volmark(Work.Path(), {QStringLiteral("job")});
    qunsetenv("DEVICE_PASSWORD");
    const TBatchOutcome run = volmark.Finish(120000);

    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Describe();
    if (c.StandardError.isEmpty()) {
        // No expected parts means standard error must be exactly empty, not merely free of them.
        EXPECT_EQ(run.StandardError, QString()) << run.Describe();
    }
    for (const QString& part : c.StandardError)
        EXPECT_TRUE(run.StandardError.contains(part)) << part.toStdString() << "\n"
                                                      << run.Describe();
    for (const QString& entry : c.LogHas) {
        const qsizetype slash = entry.indexOf(u'/');
        EXPECT_TRUE(run.HasEntry(entry.left(slash), entry.mid(slash + 1)))
            << entry.toStdString() << "\n"
            << run.Describe();
    }
    // A secret's value is on the wire only: not in the log, the report or
    // the stored file.
    if (c.Device == TDevice::AsksSecret) {
        // Both flags follow SetVariable: with the variable the device sees the run and gets the
        // value; without it the run fails before connecting, so no Connect entry appears.
        EXPECT_EQ(secretArrived.load(), c.SetVariable) << run.Describe();
        EXPECT_EQ(connected.load(), c.SetVariable) << run.Describe();
        if (!c.SetVariable) {
            EXPECT_FALSE(run.HasEntry(QStringLiteral("Connect"), QStringLiteral("Connected")));
        }
    }
    // Checked for every case; in the cases without a secret these hold because nothing ever sends
    // the value.
    EXPECT_FALSE(run.Log.contains(kSecretValue)) << run.Describe();
    EXPECT_FALSE(run.StandardError.toUtf8().contains(kSecretValue)) << run.Describe();
    EXPECT_FALSE(
        ReadFileBytes(Work.FilePath(QStringLiteral("Script/job.xml"))).contains(kSecretValue));
}

// The first line of standard error for any case that ends with status 255.
const QString kFailedJob = QStringLiteral("volmark: script \"job\" failed (exit status 255)\n");

INSTANTIATE_TEST_SUITE_P(
    Device, BatchSettings,
    ::testing::Values(
        TSettingsRun{"ComplaintWithoutFailOn", TDevice::Complains, {}, false, 0, {}, {}},
        TSettingsRun{"ComplaintWithFailOn",
                     TDevice::Complains,
                     {QStringLiteral("--fail-on"), QStringLiteral("% Invalid"),
                      QStringLiteral("--fail-on=Error")},
                     false,
                     255,
                     {kFailedJob,
                      QStringLiteral("  ended by: failure text \"% Invalid\" received\n"),
                      QStringLiteral("  line:     2 of 2: expected \"Router#\"")},
                     {QStringLiteral("ERROR/Failure text \"% Invalid\" received at line 2 of 2"),
                      QStringLiteral("App/WM_QUIT on IdTelnetDisconnected")}},
        // The device thinks for 4 s: longer than a 2 s time-out, shorter
        // than an 8 s one.
        TSettingsRun{"SilenceLongerThanTheTimeout",
                     TDevice::Thinks,
                     {QStringLiteral("--timeout"), QStringLiteral("2")},
                     false,
                     255,
                     {kFailedJob, QStringLiteral("  ended by: no output for 2000 ms (time-out)\n")},
                     {QStringLiteral("App/Close app on timeout 2000")}},
        TSettingsRun{"SilenceWithinTheTimeout",
                     TDevice::Thinks,
                     {QStringLiteral("--timeout=8")},
                     false,
                     0,
                     {},
                     {QStringLiteral("App/DoCommand_WM_QUIT1")}},
        TSettingsRun{"EarlyCloseWithoutRequireEnd",
                     TDevice::Closes,
                     {},
                     false,
                     0,
                     {},
                     {QStringLiteral("App/WM_QUIT on IdTelnetDisconnected")}},
        TSettingsRun{"EarlyCloseWithRequireEnd",
                     TDevice::Closes,
                     {QStringLiteral("--require-end")},
                     false,
                     255,
                     {kFailedJob,
                      QStringLiteral("  ended by: the server closed the connection before the end "
                                     "of the script\n")},
                     {QStringLiteral("ERROR/Connection closed by the server before the end of the "
                                     "script, at line 2 of 3")}},
        TSettingsRun{"SecretFromTheEnvironment",
                     TDevice::AsksSecret,
                     {QStringLiteral("--secret"), QStringLiteral("DEVICE_PASSWORD")},
                     true,
                     0,
                     {},
                     {QStringLiteral("App/DoCommand_WM_QUIT1")}},
        TSettingsRun{"SecretVariableMissing",
                     TDevice::AsksSecret,
                     {QStringLiteral("--secret"), QStringLiteral("DEVICE_PASSWORD")},
                     false,
                     255,
                     {kFailedJob,
                      QStringLiteral("  ended by: the environment variable DEVICE_PASSWORD is not "
                                     "set (a secret of the script)\n")},
                     {}}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
