// The script runner: which command goes out when, and how an unattended run
// ends.

#include "SessionFixture.h"

#include "common/TErrors.h"
#include "output/TOutputStore.h"
#include "session/TEchoBuffer.h"
#include "session/TScriptLine.h"

#include <QRandomGenerator>

namespace {

TEST(ScriptLine, GrammarAndKinds)
{
    using K = TScriptLine::TKind;
    struct TCase {
        const char* Line;
        const char* Divider;
        const char* Echo;
        const char* Command;
        K Kind;
    };
    const QList<TCase> cases = {
        {"login:<?>admin", "<?>", "login:", "admin", K::Send},
        {"a<?>b<?>c", "<?>", "a", "b<?>c", K::Send},
        {"#<?>   ", "<?>", "#", "   ", K::Send},
        {"<?>terminal length 0", "<?>", "", "terminal length 0", K::Send},
        {"#<?> &&&\t", "<?>", "#", " &&&\t", K::Terminator},
        {"<?>&&&", "<?>", "", "&&&", K::Terminator},
        {"#<?>&& &", "<?>", "#", "&& &", K::Send},
        {"#", "<?>", "#", "", K::Stop},
        {"#<?>", "<?>", "#", "", K::Stop},
        {"", "<?>", "", "", K::Dead},
        {"<?>", "<?>", "", "", K::Dead},
        {"a<?>b", "", "a<?>b", "", K::Stop},
        {"a::b", "::", "a", "b", K::Send},
    };
    for (const TCase& c : cases) {
        const TScriptLine line =
            TScriptLine::Parse(QString::fromLatin1(c.Line), QString::fromLatin1(c.Divider));
        EXPECT_EQ(line.ExpectedEcho, QString::fromLatin1(c.Echo)) << c.Line;
        EXPECT_EQ(line.Command, QString::fromLatin1(c.Command)) << c.Line;
        EXPECT_EQ(line.Kind(), c.Kind) << c.Line;
    }
}

// The remembered search position never hides a match: after any sequence of
// appends, clears and changes of the echo asked about, Contains() agrees with a
// search of the whole buffer.
TEST(EchoBuffer, IncrementalSearchAgreesWithAFullSearch)
{
    QRandomGenerator random(7);
    const QList<QByteArray> echoes = {"ab", "aba", "b", "Router#", "#"};
    const QByteArray alphabet("ab#Rou ter");
    // Small segments, most of them spilled: a new echo reads the buffer back
    // from the store.
    TOutputStore::TOptions options;
    options.SegmentSize = 16;
    options.MemorySegments = 1;
    TOutputStore store(options);
    TEchoBuffer buffer(store);
    for (int i = 0; i < 20000; ++i) {
        const int action = random.bounded(20);
        if (action == 0) {
            store.Append("\r"); // a line end
            buffer.Clear();
        } else {
            QByteArray piece;
            for (int n = random.bounded(action == 1 ? 100 : 4); n > 0; --n)
                piece.append(alphabet.at(random.bounded(alphabet.size())));
            const qint64 offset = store.Size();
            store.Append(piece);
            buffer.Append(offset, piece.size());
        }
        const QByteArray& echo = echoes.at(random.bounded(action < 15 ? 1 : echoes.size()));
        ASSERT_EQ(buffer.Contains(echo), buffer.Bytes().contains(echo)) << i;
    }
}

class ScriptRunner : public SessionFixture {};

// The worked example of a device session: a login, a prompt, an empty expected
// echo, and the terminator, which only an unattended run acts on.
TEST_F(ScriptRunner, InteractiveRunOfADeviceScript)
{
    View.ScriptBox = QStringLiteral("router");
    View.Script = {QStringLiteral("login:<?>admin"), QStringLiteral("#<?>show version"),
                   QStringLiteral("<?>terminal length 0"), QStringLiteral("#<?>&&&")};
    Run();
    EXPECT_TRUE(Session.Running());
    EXPECT_EQ(Session.CommandIndex(), 0);

    ASSERT_TRUE(Chunk("\r\nlog"));
    ASSERT_TRUE(Chunk("in: "));
    EXPECT_EQ(Wire(8), QByteArray("admin\r\n\n"));
    EXPECT_EQ(Session.CommandIndex(), 1);

    ASSERT_TRUE(Chunk("admin\r\nRouter#"));
    EXPECT_EQ(Wire(22), QByteArray("admin\r\n\nshow version\r\n\n"));
    // The next line expects nothing: it goes out at the next step that finds
    // the current line empty, the one for the first piece of the next chunk.
    ASSERT_TRUE(Chunk("\r\nVersion 1.0\r\nRouter#"));
    EXPECT_EQ(Wire(42), QByteArray("admin\r\n\nshow version\r\n\nterminal length 0\r\n\n"));
    EXPECT_EQ(Session.CommandIndex(), 3);

    // Interactive: the terminator stops the run on its line.
    ASSERT_TRUE(Chunk("\r\nRouter#"));
    EXPECT_EQ(Session.CommandIndex(), 3);
    EXPECT_EQ(View.QuitRequests, 0);
    EXPECT_TRUE(Log().startsWith("<Run>\r\n  Start execute script: \"router\"\r\n<Connect>"));
    EXPECT_EQ(View.Pane.last(), QStringLiteral("Router#"));
}

// A view that tells when the command pane changes: an unchanged pane is not
// read again, an edited one is, at the next step.
TEST_F(ScriptRunner, CommandPaneIsReadAgainOnlyAfterAnEdit)
{
    View.PaneRevision = 1;
    View.Script = {QStringLiteral("never<?>x")};
    Run();
    ASSERT_TRUE(Chunk("a\r\nb\r\nc"));
    const int reads = View.LineReads;
    const int steps = View.Steps;
    ASSERT_TRUE(Chunk("d\r\ne"));
    EXPECT_EQ(View.LineReads, reads) << "unchanged pane, nothing read";
    EXPECT_EQ(View.Steps, steps) << "nor its line count";
    EXPECT_TRUE(Server.Received().isEmpty());

    View.Script = {QStringLiteral("e<?>sent")};
    ++View.PaneRevision;
    ASSERT_TRUE(Chunk("f"));
    EXPECT_EQ(Wire(7), QByteArray("sent\r\n\n")) << "the edited line, matched by the line's \"ef\"";
    EXPECT_EQ(Session.CommandIndex(), 1);
}

TEST_F(ScriptRunner, UnattendedTerminatorWritesTheQuitEntries)
{
    Session.SetBatchMode(true);
    View.Script = {QStringLiteral("#<?>&&&"), QStringLiteral("never<?>sent")};
    Run();
    // The entries come between the output before and after them.
    ASSERT_TRUE(Chunk("motd\r\nRouter#\r\ntail"));
    EXPECT_EQ(View.QuitRequests, 1);
    EXPECT_EQ(Session.CommandIndex(), 1);
    EXPECT_EQ(LogSinceConnect(), QByteArray("motd\r\nRouter#<Do>\r\n"
                                            "  Last echo=Router# aCommand=# aCommand=&&&\r\n"
                                            "<App>\r\n  DoCommand_WM_QUIT1\r\n\r\ntail"));
    EXPECT_TRUE(Server.Received().isEmpty());
}

// With a log that can no longer be written (the file is gone, as on a full
// disk a write fails), every way the session ends an unattended run still
// asks for the quit: the request comes before the entry that fails.
TEST_F(ScriptRunner, UnattendedQuitIsAskedForEvenWhenTheLogFails)
{
    struct TCase {
        const char* Name;
        QStringList Script;
        QByteArray Chunk; // empty: the server closes the connection instead
    };
    const TCase cases[] = {
        {"terminator", {QStringLiteral("#<?>&&&")}, "Router#"},
        {"stop line", {QStringLiteral("#")}, "Router#"},
        {"server's close", {QStringLiteral("never")}, {}},
    };
    for (const TCase& c : cases) {
        TFakeTelnetServer server;
        TFakeSessionView view;
        view.Port = server.Port();
        view.Script = c.Script;
        TRunEngine session;
        view.Attach(session);
        session.SetBatchMode(true);
        view.Sync();
        session.Run();
        ASSERT_TRUE(WaitUntil([&] { return session.Connected(); })) << c.Name;
        ASSERT_TRUE(server.WaitForClient()) << c.Name;
        ASSERT_TRUE(QFile::remove(QStringLiteral("Log/Telnet.log"))) << c.Name;
        if (c.Chunk.isEmpty()) {
            server.CloseClient();
            ASSERT_TRUE(WaitUntil([&] { return !session.Connected(); })) << c.Name;
        } else {
            ASSERT_TRUE(server.SendChunk(c.Chunk, [&] {
                return static_cast<TTelnetClient&>(session.Transport()).ChunksDelivered();
            })) << c.Name;
        }
        EXPECT_EQ(view.QuitRequests, 1) << c.Name;
        EXPECT_EQ(view.Errors.size(), 1) << c.Name; // the log's error, reported
        session.SetBatchMode(false);                // no quit pause when the session goes
        WriteFileBytes(QStringLiteral("Log/Telnet.log"), QByteArray());
    }
}

TEST_F(ScriptRunner, UnattendedStopLineAndEndOfScript)
{
    Session.SetBatchMode(true);
    View.Script = {QStringLiteral("<?>first"), QStringLiteral("ready")};
    Run();
    EXPECT_EQ(Wire(8), QByteArray("first\r\n\n")); // sent in the connected notification
    ASSERT_TRUE(Chunk("not yet\r\nready> "));
    EXPECT_EQ(View.QuitRequests, 1);
    EXPECT_TRUE(
        LogSinceConnect().endsWith("ready> <Do>\r\n  Last echo=ready>  aCommand=ready aCommand=\r\n"
                                   "<App>\r\n  DoCommand_WM_QUIT2\r\n"));
    // Past the end of the script every step sets the short time-out.
    Session.SetTimeoutInterval(15000);
    Session.StopTimeout();
    ASSERT_TRUE(Chunk("more"));
    EXPECT_EQ(Session.TimeoutInterval(), 2500);
    EXPECT_TRUE(Session.TimeoutActive());
}

TEST_F(ScriptRunner, EmptyScriptInBatchModeShortensTheTimeoutAtOnce)
{
    Session.SetBatchMode(true);
    Run();
    EXPECT_EQ(Session.TimeoutInterval(), 2500);
    EXPECT_TRUE(Session.TimeoutActive());
}

TEST_F(ScriptRunner, InteractiveStopAndDeadLinesWait)
{
    View.Script = {QStringLiteral("#"), QStringLiteral("#<?>x")};
    Run();
    ASSERT_TRUE(Chunk("Router#\r\n"));
    EXPECT_EQ(Session.CommandIndex(), 0);
    View.Script = {QStringLiteral("<?>")};
    ASSERT_TRUE(Chunk("\r\n"));
    EXPECT_EQ(Session.CommandIndex(), 0);
    EXPECT_EQ(View.QuitRequests, 0);
    EXPECT_TRUE(Server.Received().isEmpty());
}

TEST_F(ScriptRunner, LetterCaseCountsAndEchoMaySpanChunks)
{
    View.Script = {QStringLiteral("Router#<?>one")};
    Run();
    ASSERT_TRUE(Chunk("router#"));
    EXPECT_TRUE(Server.Received().isEmpty());
    ASSERT_TRUE(Chunk("\r\nRou"));
    ASSERT_TRUE(Chunk("ter#"));
    EXPECT_EQ(Wire(6), QByteArray("one\r\n\n"));
}

// Several steps in one chunk: each line's expected text is looked for from
// the piece after the previous send on, and text the chunk holds before that
// send does not count for the next line.
TEST_F(ScriptRunner, OneChunkCanMoveTheRunnerSeveralLines)
{
    View.Script = {QStringLiteral("login:<?>admin"), QStringLiteral("Password:<?>secret"),
                   QStringLiteral("login:<?>again")};
    Run();
    ASSERT_TRUE(Chunk("banner\r\nno prompt yet"));
    EXPECT_TRUE(Server.Received().isEmpty());
    ASSERT_TRUE(Chunk(" here\r\nlogin: \r\nmotd\r\nPassword: \r\ntail"));
    EXPECT_EQ(Wire(16), QByteArray("admin\r\n\nsecret\r\n\n"));
    EXPECT_EQ(Session.CommandIndex(), 2) << "the first login: came before the second send";
}

// Two lines that expect nothing: the first goes out in the connected
// notification, the second only at a step that finds the line empty.
TEST_F(ScriptRunner, TwoEmptyEchoesInARow)
{
    View.Script = {QStringLiteral("<?>a"), QStringLiteral("<?>b")};
    Run();
    EXPECT_EQ(Wire(4), QByteArray("a\r\n\n"));
    ASSERT_TRUE(Chunk("text"));
    ASSERT_TRUE(Chunk("\r\n")); // ends a line that was not empty
    EXPECT_EQ(Server.Received(), QByteArray("a\r\n\n"));
    ASSERT_TRUE(Chunk("\r\n")); // an empty output line
    EXPECT_EQ(Wire(8), QByteArray("a\r\n\nb\r\n\n"));
}

TEST_F(ScriptRunner, ConnectActionSendsOnlyAnEmptyEchoFirstLine)
{
    View.Script = {QStringLiteral("<?>hello"), QStringLiteral("<?>world")};
    Connect();
    EXPECT_FALSE(Session.Running());
    EXPECT_EQ(Wire(8), QByteArray("hello\r\n\n"));
    ASSERT_TRUE(Chunk("\r\n\r\n"));
    EXPECT_EQ(Server.Received(), QByteArray("hello\r\n\n"));
}

// The pane is edited during a run: the new expected echo is found in text that
// arrived before the edit.
TEST_F(ScriptRunner, EditedLineMatchesEarlierText)
{
    View.Script = {QStringLiteral("XYZ<?>one")};
    Run();
    ASSERT_TRUE(Chunk("hello world"));
    View.Script = {QStringLiteral("world<?>one")};
    ASSERT_TRUE(Chunk("!"));
    EXPECT_EQ(Wire(6), QByteArray("one\r\n\n"));
    // A line taken out above the current one shifts which line comes next.
    View.Script = {QStringLiteral("#<?>two"), QStringLiteral("#<?>three")};
    ASSERT_TRUE(Chunk("#"));
    EXPECT_EQ(Wire(14), QByteArray("one\r\n\nthree\r\n\n"));
}

TEST_F(ScriptRunner, ConnectActionEndsARun)
{
    View.Script = {QStringLiteral("never<?>x")};
    Run();
    EXPECT_TRUE(Session.Running());
    Connect();
    EXPECT_FALSE(Session.Running());
}

// A first command that cannot be decoded fails the connect: the connection
// is dropped again, and the panel, the actions and the log say so.
TEST_F(ScriptRunner, UndecodableFirstCommandFailsTheConnect)
{
    View.Script = {QStringLiteral("<?>\\777")};
    RunNow();
    EXPECT_EQ(View.ConnectErrors, QStringList{QStringLiteral("Numeric constant too large.")});
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.Panel[0], QStringLiteral("DisConnected"));
    EXPECT_FALSE(View.DisconnectEnabled);
    EXPECT_TRUE(View.ConnectEnabled);
    const QByteArray log = Log();
    EXPECT_TRUE(log.endsWith("<Connect>\r\n  Connected\r\n<DisConnect>\r\n  DisConnected\r\n"))
        << log.constData();
    ASSERT_TRUE(Server.WaitForClient());
    EXPECT_TRUE(Server.WaitForClientClosed());
    EXPECT_TRUE(Server.Received().isEmpty());
}

} // namespace
