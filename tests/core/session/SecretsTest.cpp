// Commands that answer a password prompt, typed into the command line or
// sent by the runner: the server gets them as they are, while the log and the
// error messages show "********" in their place. Everything the server sent
// stays in the log, and other commands are logged as before.

#include "SessionFixture.h"

#include "common/TCharset.h"
#include "common/TErrors.h"
#include "session/TPasswordPrompt.h"

namespace {

// KOI8-R bytes: "Пароль: " and the command "тайна".
const QByteArray kKoi8Prompt("\xf0\xc1\xd2\xcf\xcc\xd8: ");
const QByteArray kKoi8Command("\xd4\xc1\xca\xce\xc1");

struct TSecretCase {
    const char* Name;
    TCharset::TId Set;
    QByteArray Received; // what the server sends before the command
    QString ScriptLine;  // the run's only line; empty: the command is typed
    QString Command;
    bool Secret;        // the command answers a password prompt
    QByteArray Wire;    // what the server gets of it; empty: nothing (an error)
    bool Batch = false; // an unattended run (its terminator logs the line)
};

const QString kPassword = QStringLiteral("S3cret-pw");
const QString kUnsendable = QStringLiteral("S3cret-\u20ac"); // no euro sign in KOI8-R

const TSecretCase kCases[] = {
    // Typed into the command line: the last line received decides.
    {"TypedAtPasswordPrompt",
     TCharset::TId::Utf8,
     "\r\nUser Access Verification\r\nPassword: ",
     {},
     kPassword,
     true,
     "S3cret-pw\r\n\n"},
    {"TypedAfterThePromptsLineEnd",
     TCharset::TId::Utf8,
     "Password:\r\n\r\n",
     {},
     kPassword,
     true,
     "S3cret-pw\r\n\n"},
    {"TypedAtPasscodeInCapitals",
     TCharset::TId::Utf8,
     "Enter PASSCODE: ",
     {},
     kPassword,
     true,
     "S3cret-pw\r\n\n"},
    {"TypedAtPassphrase",
     TCharset::TId::Utf8,
     "Enter passphrase for key: ",
     {},
     kPassword,
     true,
     "S3cret-pw\r\n\n"},
    {"TypedAtEnableSecret",
     TCharset::TId::Utf8,
     "Enable Secret: ",
     {},
     kPassword,
     true,
     "S3cret-pw\r\n\n"},
    {"TypedAtCyrillicPromptInItsSet",
     TCharset::TId::Koi8R,
     kKoi8Prompt,
     {},
     QStringLiteral("тайна"),
     true,
     kKoi8Command + "\r\n\n"},
    {"TypedCharacterTheSetCannotHold",
     TCharset::TId::Koi8R,
     "Password: ",
     {},
     kUnsendable,
     true,
     {}},
    {"TypedAtCommandPrompt",
     TCharset::TId::Utf8,
     "Password: \r\nWelcome\r\nRouter#",
     {},
     QStringLiteral("show version"),
     false,
     "show version\r\n\n"},
    {"TypedOrdinaryCharacterTheSetCannotHold",
     TCharset::TId::Koi8R,
     "Router#",
     {},
     QStringLiteral("show \u20ac"),
     false,
     {}},
    // Sent by the runner: the line's expected text decides.
    {"ScriptedPasswordLine", TCharset::TId::Utf8,
     "Password: ", QStringLiteral("Password:<?>S3cret-pw"), kPassword, true, "S3cret-pw\r\n\n"},
    {"ScriptedCharacterTheSetCannotHold",
     TCharset::TId::Koi8R,
     "Password: ",
     QStringLiteral("Password:<?>") + kUnsendable,
     kUnsendable,
     true,
     {}},
    {"ScriptedTerminatorAtPasswordPrompt",
     TCharset::TId::Utf8,
     "Password: ",
     QStringLiteral("Password:<?>&&&"),
     QStringLiteral("&&&"),
     true,
     {},
     true},
};

void PrintTo(const TSecretCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SessionSecrets : public SessionFixture, public ::testing::WithParamInterface<TSecretCase> {};

TEST_P(SessionSecrets, LogAndMessagesHideWhatTheServerGets)
{
    const TSecretCase& c = GetParam();
    Session.SetCharset(TCharset(c.Set));
    const bool typed = c.ScriptLine.isEmpty();
    QStringList errors;
    if (typed) {
        Connect();
        ASSERT_TRUE(Chunk(c.Received));
        View.Command = c.Command;
        try {
            Enter();
        } catch (const EVolmarkError& e) {
            errors << e.Message();
        }
    } else {
        View.Script = {c.ScriptLine};
        Session.SetBatchMode(c.Batch);
        Run();
        ASSERT_TRUE(Chunk(c.Received));
        // The scripted command goes out once its pause is over.
        ASSERT_TRUE(WaitUntil([this] { return !Session.Pausing(); }));
        errors = View.Errors;
        Session.SetBatchMode(false);
    }
    // A line sent after it shows what went out of the command before.
    Session.SendLine(QStringLiteral("end"));
    EXPECT_EQ(Wire(c.Wire.size() + 6), c.Wire + "end\r\n\n");

    const QByteArray log = LogSinceConnect();
    EXPECT_EQ(errors.size(), c.Wire.isEmpty() && !c.Batch ? 1 : 0)
        << errors.join(QLatin1Char('\n')).toStdString();
    const QString hidden = QString::fromLatin1(kHiddenCommand);
    if (c.Secret) {
        const QByteArray utf8 = c.Command.toUtf8();
        EXPECT_FALSE(log.contains(utf8)) << log.toStdString();
        if (const auto inSet = TCharset(c.Set).Encode(c.Command)) {
            EXPECT_FALSE(log.contains(*inSet)) << log.toStdString();
        }
        for (const QString& error : errors) {
            EXPECT_FALSE(error.contains(QStringLiteral("S3cret"))) << error.toStdString();
            EXPECT_FALSE(error.contains(QChar(0x20ac))) << error.toStdString();
            EXPECT_TRUE(error.contains(hidden)) << error.toStdString();
        }
    } else {
        for (const QString& error : errors)
            EXPECT_TRUE(error.contains(c.Command)) << error.toStdString();
    }
    // The log holds what the server sent, and the entry that names the
    // command shows it hidden.
    QByteArray entries;
    if (typed && !c.Wire.isEmpty())
        entries =
            "<SendCommand>\r\n  " + (c.Secret ? hidden.toUtf8() : c.Command.toUtf8()) + "\r\n";
    if (c.Batch)
        entries = "<Do>\r\n  Last echo=" + c.Received +
                  " aCommand=Password: aCommand=" + hidden.toUtf8() +
                  "\r\n<App>\r\n  DoCommand_WM_QUIT1\r\n";
    EXPECT_EQ(log, c.Received + entries);
}

INSTANTIATE_TEST_SUITE_P(Commands, SessionSecrets, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(PasswordPrompt, WordsInAnyLetterCase)
{
    for (const char* prompt : {"Password:", "PASSWORD", "Enter passcode", "Passphrase for key",
                               "Enable secret:", "SeCrEt", "Пароль:", "ПАРОЛЬ", "пароль"})
        EXPECT_TRUE(IsPasswordPrompt(QString::fromUtf8(prompt))) << prompt;
    for (const char* other : {"", "Router#", "login:", "Username:", "pass", "secre", "паро ль"})
        EXPECT_FALSE(IsPasswordPrompt(QString::fromUtf8(other))) << other;
}

} // namespace
