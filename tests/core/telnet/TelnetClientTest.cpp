// The Telnet client on a real loopback socket, against a server the test
// controls byte for byte.

#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TRawTcpServer.h"
#include "common/TErrors.h"
#include "telnet/TTelnetClient.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Records every notification of a client in order.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        Client.SetHost(QStringLiteral("127.0.0.1"));
        Client.SetPort(Server.Port());
        Client.OnConnected = [this] { Events << QStringLiteral("connected"); };
        Client.OnDisconnected = [this] { Events << QStringLiteral("disconnected"); };
        Client.OnDataAvailable = [this](const QByteArray& data) {
            Events << QStringLiteral("data:") + QString::fromLatin1(data.toHex());
            Data += data;
        };
        Client.OnError = [this](std::exception_ptr error) {
            Events << QStringLiteral("error:") + MessageOf(error);
        };
        Client.OnConnectFailed = [this](std::exception_ptr error) {
            Events << QStringLiteral("connect failed:") + MessageOf(error);
        };
    }

    static QString MessageOf(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const EVolmarkError& e) {
            return e.Message();
        }
    }

    // Opens, and lets the event loop run until the open has come out.
    bool Open(int timeoutMs = 20000)
    {
        Client.Open();
        return WaitUntil([this] { return !Client.Connecting(); }, timeoutMs) && Client.Connected();
    }

    // The open's failure, once it has come.
    QString ConnectFailure(int timeoutMs = 20000)
    {
        WaitUntil([this] { return !Client.Connecting(); }, timeoutMs);
        for (const QString& event : std::as_const(Events))
            if (event.startsWith(QStringLiteral("connect failed:")))
                return event.mid(15);
        return QStringLiteral("(no failure)");
    }

    void ConnectAndAccept()
    {
        ASSERT_TRUE(Open());
        ASSERT_TRUE(Server.WaitForClient());
    }

    bool SendChunk(const QByteArray& bytes)
    {
        return Server.SendChunk(bytes, [this] { return Client.ChunksDelivered(); });
    }

    TFakeTelnetServer Server;
    TTelnetClient Client;
    QStringList Events;
    QByteArray Data;
};

// The open returns at once; the connected notification comes from the event
// loop, and no data before it has returned.
TEST_F(ClientTest, ConnectedRunsFromTheLoopBeforeAnyData)
{
    Client.OnConnected = [this] {
        Events << QStringLiteral("connected");
        // The server answers at once, and the event loop even runs while the
        // handler is busy: still no data may be delivered before it returns.
        ASSERT_TRUE(Server.WaitForClient());
        Server.Send("early");
        WaitUntil([] { return false; }, 100);
        Events << QStringLiteral("handler returns");
    };
    Client.Open();
    EXPECT_TRUE(Client.Connecting());
    EXPECT_TRUE(Events.isEmpty());
    ASSERT_TRUE(WaitUntil([this] { return Data == "early"; }));
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Events,
              QStringList({"connected", "handler returns", "data:" + QByteArray("early").toHex()}));
}

TEST_F(ClientTest, RefusedConnectIsReportedAndNotifiesNothingElse)
{
    Server.StopListening();
    Client.Open();
    const QString message = ConnectFailure();
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::number(Client.Port()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << message.toStdString();
    EXPECT_EQ(Client.FailureText(), message);
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Events.size(), 1) << Events.join(',').toStdString();
}

// A host name is looked up; each of its addresses is tried in turn (the
// server listens on 127.0.0.1 only, and "localhost" may name ::1 first).
TEST_F(ClientTest, HostNameIsLookedUp)
{
    Client.SetHost(QStringLiteral("localhost"));
    ConnectAndAccept();
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Events, QStringList({"connected"}));
}

// A name that no lookup finds fails the connect, within the time limit even
// where the lookup itself would wait longer (no name server answering).
TEST_F(ClientTest, NameNobodyKnowsFailsWithinTheTimeLimit)
{
    Client.SetHost(QStringLiteral("no-such-device.invalid"));
    Client.SetTimeout(2000);
    QElapsedTimer clock;
    clock.start();
    Client.Open();
    const QString message = ConnectFailure();
    const QString head =
        QStringLiteral("Cannot connect to no-such-device.invalid port %1: ").arg(Client.Port());
    EXPECT_TRUE(message == head + QStringLiteral("Host not found") ||
                message == head + QStringLiteral("timed out after 2 s"))
        << message.toStdString();
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Events.size(), 1) << Events.join(',').toStdString();
}

TEST_F(ClientTest, ErrorInConnectedHandlerClosesWithoutDisconnected)
{
    Client.OnConnected = [] { throw EEscapeError(QStringLiteral("Numeric constant too large.")); };
    Client.Open();
    EXPECT_EQ(ConnectFailure(), QStringLiteral("Numeric constant too large."));
    EXPECT_FALSE(Client.Connected());
    ASSERT_TRUE(Server.WaitForClient());
    EXPECT_TRUE(Server.WaitForClientClosed());
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(Events.size(), 1) << Events.join(',').toStdString();
}

TEST_F(ClientTest, DisconnectNotifiesEveryCall)
{
    Client.Close(); // nothing connected
    EXPECT_EQ(Events, QStringList({"disconnected"}));
    ConnectAndAccept();
    Client.Close();
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Events, QStringList({"disconnected", "connected", "disconnected"}));
    EXPECT_TRUE(Server.WaitForClientClosed());
    Client.Close();
    EXPECT_EQ(Events.size(), 4);
}

TEST_F(ClientTest, ServerCloseComesAfterEveryChunk)
{
    ConnectAndAccept();
    // Sent and closed at once: everything must still be delivered first.
    Server.Send("one\r\n");
    Server.Send(QByteArray("two") + char(255) + char(241) + "three");
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_EQ(Data, QByteArray("one\r\ntwothree"));
    EXPECT_EQ(Events.last(), QStringLiteral("disconnected"));
    EXPECT_EQ(Events.count(QStringLiteral("disconnected")), 1);
}

TEST_F(ClientTest, ChunkOfOnlyCommandsIsDeliveredEmpty)
{
    ConnectAndAccept();
    ASSERT_TRUE(SendChunk(QByteArray("\xff\xf1", 2)));
    EXPECT_EQ(Events.last(), QStringLiteral("data:"));
}

TEST_F(ClientTest, NegotiationIsAnsweredBeforeTheDataIsHandled)
{
    Client.OnDataAvailable = [this](const QByteArray&) {
        // The answer must already be on its way when the program sees the data.
        EXPECT_TRUE(Server.WaitForReceived(3, 5000));
    };
    ConnectAndAccept();
    ASSERT_TRUE(SendChunk(QByteArray("\xff\xfd\x18"
                                     "login: ",
                                     10)));
    ASSERT_TRUE(SendChunk(QByteArray("\xff\xfa\x18\x01\xff\xf0", 6)));
    ASSERT_TRUE(Server.WaitForReceived(13));
    EXPECT_EQ(Server.Received(), QByteArray("\xff\xfb\x18\xff\xfa\x18\x00"
                                            "dumb\xff\xf0",
                                            13));
}

// No notification runs inside another: a handler that lets the event loop run
// while the server sends more and closes sees nothing until it returns.
TEST_F(ClientTest, NotificationsAreNeverNested)
{
    int depth = 0;
    int deepest = 0;
    Client.OnDataAvailable = [&](const QByteArray& data) {
        ++depth;
        deepest = std::max(deepest, depth);
        Data += data;
        if (data == "first") {
            Server.Send("second");
            Server.CloseClient();
            WaitUntil([] { return false; }, 200);
        }
        --depth;
    };
    Client.OnDisconnected = [&] {
        deepest = std::max(deepest, depth + 1);
        Events << QStringLiteral("disconnected");
    };
    ConnectAndAccept();
    Server.Send("first");
    ASSERT_TRUE(WaitUntil([this] { return Events.contains(QStringLiteral("disconnected")); }));
    EXPECT_EQ(Data, QByteArray("firstsecond"));
    EXPECT_EQ(deepest, 1);
}

TEST_F(ClientTest, ErrorInDataHandlerStopsReadingAndIsReported)
{
    Client.OnDataAvailable = [this](const QByteArray& data) {
        Data += data;
        throw EEscapeError(QStringLiteral("Numeric constant too large."));
    };
    ConnectAndAccept();
    ASSERT_TRUE(SendChunk("bad"));
    EXPECT_EQ(Events, QStringList({"connected", "error:Numeric constant too large."}));
    // Nothing more of this connection is delivered, the server's close included.
    Server.Send("more");
    Server.CloseClient();
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Data, QByteArray("bad"));
    EXPECT_TRUE(Client.Connected());
    Client.Close();
    EXPECT_EQ(Events.last(), QStringLiteral("disconnected"));
    EXPECT_FALSE(Client.Connected());
}

// A carriage return goes out as CR LF until the server's first IAC, as CR
// alone afterwards, and as CR LF again on the next connection.
TEST_F(ClientTest, CarriageReturnRuleOnTheWire)
{
    ConnectAndAccept();
    Client.SendChar('a');
    Client.SendChar('\r');
    Client.SendChar('\n');
    ASSERT_TRUE(Server.WaitForReceived(4));
    EXPECT_EQ(Server.Received(), QByteArray("a\r\n\n"));

    ASSERT_TRUE(SendChunk(QByteArray("x\xff\xf1", 3)));
    EXPECT_TRUE(Client.ServerSentCommand());
    Server.ClearReceived();
    Client.SendChar('\r');
    Client.SendChar('\x1b');
    Client.SendChar('\xff');
    ASSERT_TRUE(Server.WaitForReceived(3));
    EXPECT_EQ(Server.Received(), QByteArray("\r\x1b\xff"));

    Client.Close();
    ConnectAndAccept();
    EXPECT_FALSE(Client.ServerSentCommand());
    Client.SendChar('\r');
    ASSERT_TRUE(Server.WaitForReceived(2));
    EXPECT_EQ(Server.Received(), QByteArray("\r\n"));
}

TEST_F(ClientTest, SendWithoutConnectionFails)
{
    EXPECT_THROW(Client.SendChar('a'), ESocketError);
    ConnectAndAccept();
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_THROW(Client.SendChar('a'), ESocketError);
}

// ---------------------------------------------------------------- bounded waits

// Time limit of the tests below: short, so they run fast.
constexpr int kShortTimeout = 300;

// A host that never answers the SYN: the connect gives up after the time
// limit instead of the system's minutes, and fails as a refused one does.
TEST_F(ClientTest, UnansweredConnectTimesOutLikeARefusal)
{
    TRawTcpServer deaf(0);
    ASSERT_TRUE(deaf.FillBacklog());
    Client.SetPort(deaf.Port());
    Client.SetTimeout(kShortTimeout);
    QElapsedTimer clock;
    clock.start();
    Client.Open();
    EXPECT_EQ(ConnectFailure(), QStringLiteral("Cannot connect to 127.0.0.1 port %1: timed out "
                                               "after 300 ms")
                                    .arg(deaf.Port()));
    // Unbounded, the first retry alone comes after a second.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Events.size(), 1) << Events.join(',').toStdString();
}

// Requests that change an option's state, DO ECHO and DONT ECHO in turn:
// each is answered. As many as give more answers than the system's buffers
// of both ends hold.
QByteArray ManyAnsweredRequests(int pairs = 4 * 1024 * 1024)
{
    return QByteArray("\xff\xfd\x01\xff\xfe\x01", 6).repeated(pairs);
}

// A server that takes nothing: a send that cannot go out (here behind the
// sends that wait) returns at once and waits in the queue; after the time
// limit the connection ends, the failure reported, then the end, once.
TEST_F(ClientTest, SendTheServerNeverTakesEndsTheConnection)
{
    TRawTcpServer stuck(16, 4096);
    Client.SetPort(stuck.Port());
    ASSERT_TRUE(Open());
    ASSERT_TRUE(stuck.Accept()); // and never reads
    // The program's own sends fill the system's buffers of both ends (on
    // loopback the sending end's grows to megabytes); every one after waits
    // in the queue.
    Client.SetTimeout(kShortTimeout);
    for (int i = 0; i < 64 * 1024 * 1024 && Client.Unsent() == 0; ++i)
        Client.SendChar('x');
    ASSERT_GT(Client.Unsent(), 0);
    QElapsedTimer clock;
    clock.start();
    Client.SendChar('x');
    EXPECT_LT(clock.elapsed(), kShortTimeout) << "the send waited";
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }, 60000));
    WaitUntil([] { return false; }, 100);
    ASSERT_GE(Events.size(), 2);
    EXPECT_EQ(Events.mid(Events.size() - 2),
              QStringList({QStringLiteral("error:Cannot send to 127.0.0.1 port %1: timed out after "
                                          "300 ms")
                               .arg(stuck.Port()),
                           "disconnected"}));
    EXPECT_EQ(Events.count(QStringLiteral("disconnected")), 1);
    EXPECT_THROW(Client.SendChar('x'), ESocketError);
}

// The answers to the server's negotiation go out without blocking the
// program, but a server that never takes them cannot keep the connection:
// the failure is reported, then the end as for a close.
TEST_F(ClientTest, AnswersTheServerNeverTakesEndTheConnection)
{
    TRawTcpServer stuck(16, 4096);
    Client.SetPort(stuck.Port());
    Client.SetTimeout(kShortTimeout);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(stuck.Accept());
    stuck.Serve([&stuck] { stuck.Send(ManyAnsweredRequests()); });
    ASSERT_TRUE(
        WaitUntil([this] { return Events.contains(QStringLiteral("disconnected")); }, 60000));
    ASSERT_GE(Events.size(), 3);
    EXPECT_EQ(Events.mid(Events.size() - 2),
              QStringList({QStringLiteral("error:Cannot send to 127.0.0.1 port %1: timed out after "
                                          "300 ms")
                               .arg(stuck.Port()),
                           "disconnected"}));
    EXPECT_FALSE(Client.Connected());
}

// A server that floods negotiation and never reads: once the answers back up
// the client reads no more, so the server cannot hand its flood over (it
// waits, as for any reader that does not keep up), and the time limit on the
// answers ends the connection as a failure. Repeated requests, answered
// once, are mixed in.
TEST_F(ClientTest, NegotiationFloodFromAServerThatNeverReadsEnds)
{
    TRawTcpServer stuck(16, 4096);
    Client.SetPort(stuck.Port());
    Client.SetTimeout(2000); // long enough to take a whole flood without a bound
    ASSERT_TRUE(Open());
    ASSERT_TRUE(stuck.Accept());
    // Far more than the system's buffers of both ends hold.
    constexpr int kPieces = 128;
    const QByteArray piece =
        (QByteArray("\xff\xfb\x03\xff\xfd\x2a", 6) + ManyAnsweredRequests(1000)).repeated(170);
    std::atomic<bool> ended{false};
    std::atomic<int> handedOver{0};
    stuck.Serve([&] {
        for (int i = 0; i < kPieces && stuck.Send(piece); ++i)
            ++handedOver;
        ended = true;
    });
    ASSERT_TRUE(
        WaitUntil([this] { return Events.contains(QStringLiteral("disconnected")); }, 60000));
    EXPECT_EQ(Events.mid(Events.size() - 2),
              QStringList({QStringLiteral("error:Cannot send to 127.0.0.1 port %1: timed out after "
                                          "2 s")
                               .arg(stuck.Port()),
                           "disconnected"}))
        << Events.mid(0, 3).join(',').toStdString();
    EXPECT_FALSE(Client.Connected());
    EXPECT_TRUE(Data.isEmpty());
    // The end of the connection ends the server's send too.
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 60000));
    EXPECT_LT(handedOver.load(), kPieces) << "the client took the whole flood";
}

// ---------------------------------------------------------------- how the server ends

// The server's orderly close ends the connection quietly; a reset is an error
// first. Either way what was received before is delivered first.
struct TServerEnd {
    const char* Name;
    bool Reset;
};

void PrintTo(const TServerEnd& e, std::ostream* os)
{
    *os << e.Name;
}

class ClientServerEndTest : public ClientTest, public ::testing::WithParamInterface<TServerEnd> {};

TEST_P(ClientServerEndTest, DataThenFailureThenDisconnected)
{
    TRawTcpServer server;
    Client.SetPort(server.Port());
    ASSERT_TRUE(Open());
    const bool reset = GetParam().Reset;
    server.Serve([&server, reset] {
        if (!server.Accept() || !server.Send("login: ") || !server.WaitForText("admin"))
            return;
        server.Send("bye\r\n"); // and at once the end
        if (reset)
            server.Reset();
        else
            server.Close();
    });
    ASSERT_TRUE(WaitUntil([this] { return Data == "login: "; }));
    for (char c : QByteArray("admin"))
        Client.SendChar(c);
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_EQ(Data, QByteArray("login: bye\r\n"));
    QStringList ending;
    if (reset)
        ending << QStringLiteral("error:Connection to 127.0.0.1 port %1 reset by peer.")
                      .arg(server.Port());
    ending << QStringLiteral("disconnected");
    ASSERT_GT(Events.size(), ending.size());
    EXPECT_EQ(Events.mid(Events.size() - ending.size()), ending) << Events.join(',').toStdString();
    EXPECT_EQ(Events.count(QStringLiteral("disconnected")), 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, ClientServerEndTest,
                         ::testing::Values(TServerEnd{"OrderlyClose", false},
                                           TServerEnd{"Reset", true}),
                         [](const ::testing::TestParamInfo<TServerEnd>& p) {
                             return std::string(p.param.Name);
                         });

// The server closes in order, and the program sends before it has noticed:
// the server's system answers that with a reset, which is not the server
// failing.
TEST_F(ClientTest, ResetAnsweringASendAfterTheCloseIsAClose)
{
    TRawTcpServer server;
    Client.SetPort(server.Port());
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.Accept());
    server.CloseAtOnce();
    // No event loop has run: the client has not seen the close yet.
    Client.SendChar('x');
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_EQ(Events, QStringList({"connected", "disconnected"}));
}

// A reset that a send finds before any read has seen it is still a reset:
// the send fails with it, and the end is notified once.
TEST_F(ClientTest, ResetFoundBySendIsAReset)
{
    TRawTcpServer server;
    Client.SetPort(server.Port());
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.Accept());
    server.Reset();
    QThread::msleep(50); // no event loop: the client has read nothing yet
    try {
        Client.SendChar('x');
        FAIL() << "the send went out";
    } catch (const ESocketError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Connection to 127.0.0.1 port %1 reset by peer.").arg(server.Port()));
    }
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_EQ(Events, QStringList({"connected", "disconnected"}));
}

// The same while the program holds the reading (as it does after an error in
// the received output): the end is still told at once, not left until a
// time-out.
TEST_F(ClientTest, ResetFoundBySendIsToldWhileReadingIsHeld)
{
    TRawTcpServer server;
    Client.SetPort(server.Port());
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.Accept());
    Client.SetReading(false);
    server.Reset();
    QThread::msleep(50);
    EXPECT_THROW(Client.SendChar('x'), ESocketError);
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }, 2000));
    EXPECT_EQ(Events, QStringList({"connected", "disconnected"}));
}

// The server asks for an option and resets at once: the answer's send meets
// the reset, which is reported as one, after the data before it.
TEST_F(ClientTest, ResetFoundByAnAnswerIsAReset)
{
    TRawTcpServer server;
    Client.SetPort(server.Port());
    ASSERT_TRUE(Open());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Send(QByteArray("login: \xff\xfd\x2a", 10)));
    server.Reset();
    QThread::msleep(50); // both have arrived before the client reads
    ASSERT_TRUE(WaitUntil([this] { return !Client.Connected(); }));
    EXPECT_EQ(Data, QByteArray("login: "));
    EXPECT_EQ(Events.mid(1), QStringList({"data:6c6f67696e3a20",
                                          QStringLiteral("error:Connection to 127.0.0.1 port %1 "
                                                         "reset by peer.")
                                              .arg(server.Port()),
                                          "disconnected"}))
        << Events.join(',').toStdString();
}

} // namespace
