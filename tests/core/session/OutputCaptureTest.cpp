// Connection and output capture: what the pane, the panels, the actions and
// the log show for what the server sends.

#include "SessionFixture.h"

#include "common/TErrors.h"

namespace {

struct TSplitCase {
    const char* Name;
    QList<QByteArray> Chunks;
    QStringList Pane;
    QByteArray Log;
    // Runner steps during a run: a chunk in which the expected text occurs
    // nowhere costs one look at the pane, however many pieces it has.
    int Steps;
    QString LastPiece;
};

const QList<TSplitCase> kSplitCases = {
    {"CrLfEndsALine", {"abc\r\ndef"}, {"abc", "def"}, "abc\r\ndef", 1, "def"},
    // A lone LF stays in the piece, the log and the echo buffer; the pane
    // shows it as a line break, and not a second one right after a line end.
    {"LoneLfStaysInTheLine", {"abc\n"}, {"abc", ""}, "abc\n", 1, "abc\n"},
    {"LfAfterCrInNextChunkStartsThePiece",
     {"abc\r", "\ndef"},
     {"abc", "def"},
     "abc\r\n\ndef",
     2,
     "\ndef"},
    {"TwoEmptyLines", {"\r\n\r\n"}, {"", "", ""}, "\r\n\r\n", 1, ""},
    {"CrCr", {"a\r\rb"}, {"a", "", "b"}, "a\r\n\r\nb", 1, "b"},
    {"LfCr", {"a\n\rb"}, {"a", "b"}, "a\n\r\nb", 1, "b"},
    {"OnlyCommandsShowNothing", {QByteArray("\xff\xf1", 2)}, {}, "", 0, ""},
    {"CharacterSplitAcrossChunks",
     {"caf\xc3", "\xa9\r\n"},
     {QString::fromUtf8("café"), ""},
     "caf\xc3\xa9\r\n",
     2,
     QString::fromUtf8("\xc3\xa9")},
    // Many lines in one chunk: what each line leaves behind (the log, the
    // start of a character that the last piece continues) is the same as
    // line by line.
    {"ManyLinesAndACharacterAcrossPieces",
     {"aaaa\r\nlong\xe2\r\n\x82\r\n\r\n\xacX"},
     {"aaaa", QString::fromUtf8("long\xef\xbf\xbd"), QString::fromUtf8("\xef\xbf\xbd"), "",
      QString::fromUtf8("\xef\xbf\xbdX")},
     "aaaa\r\nlong\xe2\r\n\x82\r\n\r\n\xacX",
     1,
     QString::fromUtf8("\xe2\x82\xacX")},
    {"BareCrAmongManyLines",
     {"a1a1\r\nb\rb2b2\r\nc3c3\r\nd4d4\r\nend"},
     {"a1a1", "b", "b2b2", "c3c3", "d4d4", "end"},
     "a1a1\r\nb\r\nb2b2\r\nc3c3\r\nd4d4\r\nend",
     1,
     "end"},
    {"PromptWithoutLineEnd",
     {"line 1\r\nline 2\r\nRouter#"},
     {"line 1", "line 2", "Router#"},
     "line 1\r\nline 2\r\nRouter#",
     1,
     "Router#"},
};

class ChunkSplitting : public SessionFixture, public ::testing::WithParamInterface<TSplitCase> {};

TEST_P(ChunkSplitting, PaneLogAndRunnerSteps)
{
    const TSplitCase& c = GetParam();
    View.Script = {QStringLiteral("never seen<?>x")};
    Run();
    const int stepsBefore = View.Steps;
    const int flushesBefore = View.PaneFlushes;
    for (const QByteArray& chunk : c.Chunks)
        ASSERT_TRUE(Chunk(chunk));
    EXPECT_EQ(View.Pane, c.Pane);
    EXPECT_EQ(View.PaneFlushes - flushesBefore, c.Chunks.size()) << "one flush per chunk";
    EXPECT_EQ(LogSinceConnect().toHex(' '), c.Log.toHex(' '));
    EXPECT_EQ(View.Steps - stepsBefore, c.Steps);
    EXPECT_EQ(View.Panel[1], c.LastPiece);
    EXPECT_TRUE(Server.Received().isEmpty()) << "nothing matched, so nothing is sent";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkSplitting, ::testing::ValuesIn(kSplitCases),
                         [](const auto& p) { return std::string(p.param.Name); });

class OutputCapture : public SessionFixture {};

TEST_F(OutputCapture, ConnectShowsStateAndClearsThePane)
{
    View.Pane = QStringList{QStringLiteral("old output")};
    Connect();
    EXPECT_EQ(View.Panel[0], QStringLiteral("Connected"));
    EXPECT_FALSE(View.ConnectEnabled);
    EXPECT_TRUE(View.DisconnectEnabled);
    EXPECT_TRUE(View.SendCommandEnabled);
    EXPECT_TRUE(View.Pane.isEmpty());
    EXPECT_EQ(Log(), QByteArray("<Connect>\r\n  Connected\r\n"));

    // Connecting again closes the old connection first.
    ASSERT_TRUE(Chunk("first\r\n"));
    Connect();
    EXPECT_TRUE(View.Pane.isEmpty());
    EXPECT_EQ(Log(), QByteArray("<Connect>\r\n  Connected\r\nfirst\r\n"
                                "<DisConnect>\r\n  DisConnected\r\n"
                                "<Connect>\r\n  Connected\r\n"));
    EXPECT_EQ(Server.Connections(), 2);
}

TEST_F(OutputCapture, DisconnectActionAndUnconditionalDisconnect)
{
    Session.CloseConnection(); // nothing connected: nothing happens
    EXPECT_TRUE(Log().isEmpty());
    Session.Disconnect(); // as window destruction does: always notifies
    EXPECT_EQ(Log(), QByteArray("<DisConnect>\r\n  DisConnected\r\n"));
    EXPECT_EQ(View.Panel[0], QStringLiteral("DisConnected"));

    Connect();
    Session.CloseConnection();
    EXPECT_FALSE(Session.Connected());
    EXPECT_TRUE(View.ConnectEnabled);
    EXPECT_FALSE(View.DisconnectEnabled);
    EXPECT_FALSE(View.SendCommandEnabled);
    EXPECT_TRUE(Server.WaitForClientClosed());
}

TEST_F(OutputCapture, ServerCloseAfterItsOutput)
{
    Connect();
    Server.Send("bye\r\n");
    Server.Send("last words");
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Session.Connected(); }));
    EXPECT_EQ(View.Pane, QStringList({"bye", "last words"}));
    EXPECT_EQ(LogSinceConnect(), QByteArray("bye\r\nlast words<DisConnect>\r\n  DisConnected\r\n"));
    EXPECT_EQ(View.Panel[0], QStringLiteral("DisConnected"));
    EXPECT_TRUE(View.ConnectEnabled);
    EXPECT_EQ(View.QuitRequests, 0);
}

TEST_F(OutputCapture, ServerCloseEndsAnUnattendedRun)
{
    Session.SetBatchMode(true);
    View.Script = {QStringLiteral("never<?>x")};
    Run();
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return View.QuitRequests > 0; }));
    // The quit entry follows the pause after the disconnect.
    ASSERT_TRUE(WaitUntil([this] { return !Session.Pausing(); }));
    EXPECT_TRUE(LogSinceConnect().endsWith(
        "<DisConnect>\r\n  DisConnected\r\n<App>\r\n  WM_QUIT on IdTelnetDisconnected\r\n"));
    EXPECT_EQ(View.QuitRequests, 1);
}

TEST_F(OutputCapture, RefusedConnectChangesNothing)
{
    Server.StopListening();
    View.Pane = QStringList{QStringLiteral("kept")};
    View.Panel[0] = QStringLiteral("DisConnected");
    ConnectNow();
    ASSERT_EQ(View.ConnectErrors.size(), 1);
    EXPECT_TRUE(View.ConnectErrors[0].contains(QStringLiteral("refused"), Qt::CaseInsensitive));
    EXPECT_EQ(View.Pane, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(View.Panel[0], QStringLiteral("DisConnected"));
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_FALSE(Session.Connected());
}

// In batch mode every chunk restarts the inactivity timer, an empty one too.
TEST_F(OutputCapture, BatchModeRestartsTheTimerOnEveryChunk)
{
    View.Script = {QStringLiteral("never<?>x")};
    Session.SetBatchMode(true);
    Run();
    Session.StopTimeout();
    ASSERT_TRUE(Chunk("text"));
    EXPECT_TRUE(Session.TimeoutActive());
    Session.StopTimeout();
    ASSERT_TRUE(Chunk(QByteArray("\xff\xf1", 2)));
    EXPECT_TRUE(Session.TimeoutActive());
    EXPECT_EQ(Session.TimeoutInterval(), 15000);
}

// An error while a chunk is handled (here a scripted command that cannot be
// decoded) stops the reading of the connection and reaches the application's
// error handler.
TEST_F(OutputCapture, ErrorWhileHandlingAChunkIsReported)
{
    View.Script = {QStringLiteral("#<?>bad \\400")};
    Run();
    ASSERT_TRUE(Chunk("one\r\nRouter# more"));
    EXPECT_EQ(View.Errors, QStringList{QStringLiteral("Numeric constant too large.")});
    EXPECT_EQ(View.Panel[1], QStringLiteral("Router# more"));
    // The log is current up to the failing piece.
    EXPECT_EQ(LogSinceConnect(), QByteArray("one\r\nRouter# more"));
    Server.Send("ignored\r\n");
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(View.Pane, QStringList({"one", "Router# more"}));
    EXPECT_TRUE(Session.Connected());
    EXPECT_EQ(Session.CommandIndex(), 0);
    EXPECT_TRUE(Server.Received().isEmpty());
}

} // namespace
