// `volmark NAME` logging in to a device that asks for a password: the device
// gets the password, while standard error (the failure report, a message) and
// the session log never show it. The log keeps everything the device sent.

#include "BatchFixture.h"

#include "TRawTcpServer.h"
#include "common/TCharset.h"
#include "store/TScriptLibrary.h"

#include <atomic>

namespace {

const QByteArray kPassword = "S3cret-pw";

struct TRunSecretCase {
    const char* Name;
    TCharset::TId Set;
    QStringList Script;
    int ExitStatus;
    bool PasswordArrives;      // the device gets the password and lets the run in
    QStringList StandardError; // what standard error holds; none: nothing is printed
};

void PrintTo(const TRunSecretCase& c, std::ostream* os)
{
    *os << c.Name;
}

const TRunSecretCase kCases[] = {
    // The device says "Password:", the script expects "password:": the run
    // waits there until its time-out and reports the line it stopped at.
    {"PromptSpelledOtherwise",
     TCharset::TId::Utf8,
     {QStringLiteral("Username:<?>admin"), QStringLiteral("password:<?>S3cret-pw"),
      QStringLiteral("Router#<?>show version"), QStringLiteral("Router#<?>exit")},
     255,
     false,
     {QStringLiteral("  line:     2 of 4: expected \"password:\", command of 9 characters\n"),
      QStringLiteral("  received: \"Password: \"\n")}},
    {"PasswordLine",
     TCharset::TId::Utf8,
     {QStringLiteral("Username:<?>admin"), QStringLiteral("Password:<?>S3cret-pw"),
      QStringLiteral("Router#<?>exit")},
     0,
     true,
     {}},
    // A password the device's set cannot hold is not sent; the error says so
    // without naming it or its character.
    {"PasswordTheSetCannotHold",
     TCharset::TId::Koi8R,
     {QStringLiteral("Username:<?>admin"), QStringLiteral("Password:<?>S3cret-pw\u20ac"),
      QStringLiteral("Router#<?>exit")},
     255,
     false,
     {QStringLiteral("\"********\""), QStringLiteral("KOI8-R\n"),
      QStringLiteral("  line:     2 of 3: expected \"Password:\", command of 10 characters\n")}},
};

class BatchSecrets : public BatchRun, public ::testing::WithParamInterface<TRunSecretCase> {};

TEST_P(BatchSecrets, PasswordReachesTheDeviceOnly)
{
    const TRunSecretCase& c = GetParam();
    TRawTcpServer device;
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("login"), QStringLiteral("127.0.0.1"), device.Port(), c.Script,
                     false, TCipherKey{}, TCharset(c.Set));

    // The device echoes the user name as a terminal does, and not the
    // password; it waits for the password longer than the run's time-out.
    std::atomic<bool> passwordArrived = false;
    device.Serve([&] {
        if (!device.Accept(60000) ||
            !device.Send("\r\nUser Access Verification\r\n\r\nUsername: ") ||
            !device.WaitForText("admin\r\n", 60000) || !device.Send("admin\r\nPassword: "))
            return;
        passwordArrived = device.WaitForText(kPassword + "\r\n", 60000);
        if (passwordArrived && device.Send("\r\nRouter#") && device.WaitForText("exit\r\n", 60000))
            device.Send("exit\r\nBye.\r\n");
        device.Close();
    });

    const TBatchOutcome run = Run(QStringLiteral("login"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Describe();
    EXPECT_EQ(passwordArrived, c.PasswordArrives) << run.Describe();
    if (c.StandardError.isEmpty()) {
        EXPECT_TRUE(run.StandardError.isEmpty()) << run.Describe();
    }
    for (const QString& part : c.StandardError)
        EXPECT_TRUE(run.StandardError.contains(part)) << part.toStdString() << "\n"
                                                      << run.Describe();

    EXPECT_FALSE(run.StandardError.contains(QStringLiteral("S3cret"))) << run.Describe();
    EXPECT_FALSE(run.Log.contains("S3cret")) << run.Describe();
    EXPECT_TRUE(
        run.Log.contains("\r\nUser Access Verification\r\n\r\nUsername: admin\r\nPassword: "))
        << run.Describe();
    if (c.PasswordArrives) {
        EXPECT_TRUE(run.Log.contains("\r\nRouter#exit\r\nBye.\r\n")) << run.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Device, BatchSecrets, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
