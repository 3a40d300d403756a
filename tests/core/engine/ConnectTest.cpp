// The connect on the event loop: it does not hold the loop, it ends at once
// when asked to, and a host's addresses are tried one beside the other.

#include "LogEntries.h"
#include "TEventWait.h"
#include "TRawTcpServer.h"
#include "TestSupport.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"
#include "telnet/TTcpSocket.h"

#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Connect : public ::testing::Test {
protected:
    Connect()
    {
        EnsureCoreApplication();
        QDir().mkdir(QStringLiteral("Log"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
    }
    TTempWorkDir Dir;
};

// A host that drops SYNs: the connect is under way while the loop serves
// everything else, and Disconnect ends it at once, without a failure.
TEST_F(Connect, DoesNotHoldTheLoopAndEndsWhenAsked)
{
    TRawTcpServer deaf(0);
    ASSERT_TRUE(deaf.FillBacklog());
    TRunEngine engine;
    QStringList events;
    QObject::connect(&engine, &TRunEngine::ConnectionChanged, [&](TConnectionState s) {
        events << (s == TConnectionState::Connecting  ? "connecting"
                   : s == TConnectionState::Connected ? "connected"
                                                      : "disconnected");
    });
    QObject::connect(&engine, &TRunEngine::ConnectFailed,
                     [&](const QString& m) { events << QStringLiteral("failed:") + m; });
    engine.SetHost(QStringLiteral("127.0.0.1"));
    engine.SetPort(deaf.Port());
    engine.Connect();
    EXPECT_TRUE(engine.Connecting());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 20; })) << "the loop was held";
    EXPECT_TRUE(engine.Connecting());
    engine.Disconnect();
    EXPECT_FALSE(engine.Connecting());
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(events, QStringList({"connecting", "disconnected"}));
    LogFile().Flush();
    EXPECT_EQ(LogWithoutTimes(ReadFileBytes(QStringLiteral("Log/Telnet.log"))),
              QByteArray("<DisConnect>\r\n  DisConnected\r\n"));
}

// A listening socket on `address` and `port` (0: a free one); -1 on failure.
int Listen(const char* address, quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port = ntohs(addr.sin_port);
    return fd;
}

// The first address drops SYNs (a full backlog on 127.0.0.1), the next one
// answers (127.0.0.2, the same port): the next is tried beside the first
// long before the deadline, and the connection is made there. An address
// that refuses makes way for the next at once.
TEST_F(Connect, AnAddressThatDoesNotAnswerMakesWayForTheNext)
{
    TRawTcpServer deaf(0);
    ASSERT_TRUE(deaf.FillBacklog());
    quint16 port = deaf.Port();
    const int live = Listen("127.0.0.2", port);
    if (live < 0)
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    struct TCase {
        const char* Name;
        QStringList Addresses;
    };
    const TCase cases[] = {
        {"dead, then live", {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}},
        {"refused, dead, live",
         {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTcpSocket socket;
        std::optional<TTcpSocket::TConnect> outcome;
        socket.StartConnectTo(c.Addresses, port, QDeadlineTimer(60000),
                              [&](TTcpSocket::TConnect o) { outcome = o; });
        EXPECT_FALSE(outcome.has_value()) << "told from within the call";
        ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(*outcome, TTcpSocket::TConnect::Connected) << socket.ErrorText().toStdString();
        const int accepted = ::accept(live, nullptr, nullptr);
        EXPECT_GE(accepted, 0) << "not connected to the address that answers";
        if (accepted >= 0)
            ::close(accepted);
    }
    ::close(live);
}

// Every address refuses: the last refusal is the failure.
TEST_F(Connect, EveryAddressRefusing)
{
    quint16 port = 0;
    const int probe = Listen("127.0.0.1", port);
    ASSERT_GE(probe, 0);
    ::close(probe);
    TTcpSocket socket;
    std::optional<TTcpSocket::TConnect> outcome;
    socket.StartConnectTo({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}, port,
                          QDeadlineTimer(60000), [&](TTcpSocket::TConnect o) { outcome = o; });
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(*outcome, TTcpSocket::TConnect::Failed);
    EXPECT_EQ(socket.ErrorText(), QStringLiteral("Connection refused"));
}

} // namespace
