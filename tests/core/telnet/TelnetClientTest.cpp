// The Telnet client on a real loopback socket, against a server the test
// controls byte for byte.

#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "common/TErrors.h"
#include "telnet/TTelnetClient.h"

#include <QStringList>
#include <gtest/gtest.h>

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
            try {
                std::rethrow_exception(error);
            } catch (const EVolmarkError& e) {
                Events << QStringLiteral("error:") + e.Message();
            }
        };
    }

    void ConnectAndAccept()
    {
        Client.Connect();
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

TEST_F(ClientTest, ConnectedRunsInsideConnectBeforeAnyData)
{
    Client.OnConnected = [this] {
        Events << QStringLiteral("connected");
        // The server answers at once, and the event loop even runs while the
        // handler is busy: still no data may be delivered before Connect() ends.
        ASSERT_TRUE(Server.WaitForClient());
        Server.Send("early");
        WaitUntil([] { return false; }, 100);
    };
    Client.Connect();
    Events << QStringLiteral("connect returned");
    EXPECT_TRUE(Client.Connected());
    ASSERT_TRUE(WaitUntil([this] { return Data == "early"; }));
    EXPECT_EQ(Events, QStringList({"connected", "connect returned",
                                   "data:" + QByteArray("early").toHex()}));
}

TEST_F(ClientTest, RefusedConnectRaisesAndNotifiesNothing)
{
    Server.StopListening();
    try {
        Client.Connect();
        FAIL() << "connect to a closed port succeeded";
    } catch (const ESocketError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QString::number(Client.Port()))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
            << e.what();
    }
    EXPECT_FALSE(Client.Connected());
    EXPECT_TRUE(Events.isEmpty());
}

TEST_F(ClientTest, ErrorInConnectedHandlerClosesWithoutDisconnected)
{
    Client.OnConnected = [] { throw EEscapeError(QStringLiteral("Numeric constant too large.")); };
    EXPECT_THROW(Client.Connect(), EEscapeError);
    EXPECT_FALSE(Client.Connected());
    ASSERT_TRUE(Server.WaitForClient());
    EXPECT_TRUE(Server.WaitForClientClosed());
    WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(Events.isEmpty()) << Events.join(',').toStdString();
}

TEST_F(ClientTest, DisconnectNotifiesEveryCall)
{
    Client.Disconnect(); // nothing connected
    EXPECT_EQ(Events, QStringList({"disconnected"}));
    ConnectAndAccept();
    Client.Disconnect();
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Events, QStringList({"disconnected", "connected", "disconnected"}));
    EXPECT_TRUE(Server.WaitForClientClosed());
    Client.Disconnect();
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
    Client.Disconnect();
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

    Client.Disconnect();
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

} // namespace
