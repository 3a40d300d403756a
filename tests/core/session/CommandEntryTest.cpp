// Command entry: bytes on the wire, the log, the history and the keys.

#include "SessionFixture.h"

#include "common/TErrors.h"

namespace {

// Adds two helpers to the session fixture: one that makes the server send a Telnet command, and
// one that types a command and presses Enter.
class CommandEntry : public SessionFixture {
protected:
    // Makes the server send a Telnet command, which changes how CR goes out.
    void ServerSendsACommand()
    {
        // The two bytes form a Telnet command, so they reach the client as a chunk and not as pane
        // text.
        ASSERT_TRUE(Chunk(QByteArray("\xff\xf1", 2)));
        // Checks that the client recorded the command before any test relies on the shorter line
        // end it brings.
        ASSERT_TRUE(Client().ServerSentCommand());
    }

    // Fills the command field and presses Enter, the way a user sends a typed command.
    void Type(const QString& text)
    {
        View.Command = text;
        Enter();
    }
};

struct TLineCase {
    const char* Text;
    bool ServerSentCommand;
    QByteArray Wire;
};

TEST_F(CommandEntry, LineEndsOnTheWire)
{
    // With no server command a line ends in "\r\n\n", and after one it ends in "\r\n". A decoded
    // trailing CR is not doubled, so "ab\\r" goes out like "ab". An inner CR becomes CR LF only
    // without a server command: "a\\rb" then gives a, CR LF, b, CR LF LF.
    const QList<TLineCase> cases = {
        {"ab", false, "ab\r\n\n"},
        {"ab", true, "ab\r\n"},
        {"ab\\r", false, "ab\r\n\n"},
        {"ab\\r", true, "ab\r\n"},
        {"", false, "\r\n\n"},
        {"", true, "\r\n"},
        {"a\\rb", true, "a\rb\r\n"},
        {"a\\rb", false, "a\r\nb\r\n\n"},
        {"\\x41\\t\\\\", true, "A\t\\\r\n"},
    };
    for (const TLineCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case connects again, so the server-command flag starts cleared.
        Connect();
        if (c.ServerSentCommand)
            ServerSendsACommand();
        Session.SendLine(QString::fromLatin1(c.Text));
        // Compares the bytes as hex so that CR and LF can be read in a failure.
        EXPECT_EQ(Wire(c.Wire.size()).toHex(' '), c.Wire.toHex(' '));
        // Closing here lets the next case's Connect start from a disconnected session.
        Session.CloseConnection();
    }
}

TEST_F(CommandEntry, EnterSendsLogsAndKeepsHistory)
{
    Connect();
    ServerSendsACommand();
    Type(QStringLiteral("show \\x41"));
    Type(QString());
    EXPECT_EQ(Wire(9), QByteArray("show A\r\n\r\n"));
    // The log keeps the command as typed, with its escapes not decoded. The empty command is
    // logged as an empty indented line.
    EXPECT_EQ(LogSinceConnect(),
              QByteArray("<SendCommand>\r\n  show \\x41\r\n<SendCommand>\r\n  \r\n"));
    EXPECT_EQ(Session.History(), QStringList({"show \\x41", ""}));
    // With two entries, the index is on the last one.
    EXPECT_EQ(Session.HistoryIndex(), 1);
    EXPECT_TRUE(View.Command.isEmpty());
}

TEST_F(CommandEntry, UndecodableCommandSendsAndRecordsNothing)
{
    Connect();
    View.Command = QStringLiteral("abc\\400");
    // "\\400" is above 255, so decoding throws before anything is sent. The field keeps the text
    // so it can be corrected.
    EXPECT_THROW(Enter(), EEscapeError);
    EXPECT_EQ(View.Command, QStringLiteral("abc\\400"));
    EXPECT_TRUE(Session.History().isEmpty());
    EXPECT_TRUE(LogSinceConnect().isEmpty());
    Type(QStringLiteral("ok"));
    EXPECT_EQ(Wire(5), QByteArray("ok\r\n\n")); // nothing of the failed one went out
}

TEST_F(CommandEntry, EscapeKeySendsTheEscapeCharacterOnly)
{
    Connect();
    Escape();
    // Escape sends the single 0x1b byte and writes no log entry.
    EXPECT_EQ(Wire(1), QByteArray("\x1b"));
    EXPECT_TRUE(LogSinceConnect().isEmpty());
}

TEST_F(CommandEntry, KeysDoNothingWhileDisconnected)
{
    View.Command = QStringLiteral("show version");
    // While disconnected, Enter leaves the field, the history and the log as they were.
    Enter();
    Escape();
    EXPECT_EQ(View.Command, QStringLiteral("show version"));
    EXPECT_TRUE(Session.History().isEmpty());
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(CommandEntry, HistoryWithUpAndDown)
{
    EXPECT_FALSE(KeyUp()); // empty history: nothing
    EXPECT_FALSE(KeyDown());
    EXPECT_TRUE(View.Command.isEmpty());

    Connect();
    Type(QStringLiteral("a"));
    Type(QStringLiteral("b"));
    struct TStep {
        bool Up;
        const char* Shown;
        bool Consumed; // Down is, Up is not
    };
    // Starting at index 1 ("b"), Up shows "a", and a second Up stays on "a". Down goes back to
    // "b", and a second Down stays there. Only Down reports the key as consumed.
    const QList<TStep> steps = {
        {true, "a", false}, {true, "a", false}, {false, "b", true},
        {false, "b", true}, {true, "a", false},
    };
    for (const TStep& s : steps) {
        EXPECT_EQ(s.Up ? KeyUp() : KeyDown(), s.Consumed);
        EXPECT_EQ(View.Command, QString::fromLatin1(s.Shown));
    }
    // Sending from the recalled text puts the index on the new last entry.
    Type(View.Command);
    KeyUp();
    EXPECT_EQ(View.Command, QStringLiteral("b"));
}

} // namespace
