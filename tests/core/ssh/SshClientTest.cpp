// The SSH transport through the engine against a libssh server inside the
// test: keyboard-interactive and password logins with the password from the
// environment or asked once, a wrong or missing password, the pseudo-terminal
// it asks for and the line end it sends; and a server that stops reading.

#include "LogEntries.h"
#include "QStringPrinter.h"
#include "TEventWait.h"
#include "TLibsshServer.h"
#include "TestSupport.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"
#include "ssh/TSshClient.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Gives each test its own HOME with an empty .ssh folder, and no agent socket or password
// variable. The SSH client can then only use the known_hosts line and the password the test
// provides. The constructor saves the three variables and the destructor puts them back.
class SshClient : public ::testing::Test {
protected:
    // The saved values are taken before the constructor body changes the variables. Restore later
    // treats a null saved value as "was unset".
    SshClient()
        : FHome(qgetenv("HOME")), FAgent(qgetenv("SSH_AUTH_SOCK")),
          FPassword(qgetenv(TSshClient::PasswordVariable))
    {
        EnsureCoreApplication();
        // Relative paths: both folders are made in the current working folder, and Know writes
        // known_hosts through the same relative path.
        QDir().mkpath(QStringLiteral("Log"));
        QDir().mkpath(QStringLiteral("home/.ssh"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        // HOME now points at the test's home folder, so the client reads home/.ssh/known_hosts as
        // Know wrote it.
        qputenv("HOME", Dir.FilePath(QStringLiteral("home")).toLocal8Bit());
        // Without an agent or the password variable, a login can use only what each test sets
        // itself.
        qunsetenv("SSH_AUTH_SOCK");
        qunsetenv(TSshClient::PasswordVariable);
    }
    ~SshClient() override
    {
        qputenv("HOME", FHome);
        Restore("SSH_AUTH_SOCK", FAgent);
        Restore(TSshClient::PasswordVariable, FPassword);
    }
    // A null value unsets the variable; anything else sets it. An unset variable is therefore not
    // turned into an empty one.
    static void Restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Overwrites known_hosts with the single line for this server's key and port. Every
    // TLibsshServer makes a new key on a new port, so this is needed again for each server.
    void Know(const TLibsshServer& server)
    {
        WriteFileBytes(QStringLiteral("home/.ssh/known_hosts"), server.KnownHostsLine());
    }

    // The engine with an SSH script for the server loaded.
    void Load(TRunEngine& engine, const TLibsshServer& server)
    {
        TScript script;
        script.Name = QStringLiteral("ssh");
        script.ServerName = QStringLiteral("127.0.0.1");
        script.ServerPort = QString::number(server.Port());
        script.Protocol = TProtocol(TProtocol::TId::Ssh);
        script.User = QStringLiteral("backup");
        engine.LoadScript(script);
    }

    TTempWorkDir Dir;

private:
    QByteArray FHome;
    QByteArray FAgent;
    QByteArray FPassword;
};

// One login scenario. The two flags choose the methods the server offers. Given is put into the
// password variable, and nullopt unsets it. Logins is what the server should record, in order.
// Failure is the expected ConnectFailed text, with %1 for the port.
struct TLoginCase {
    const char* Name;
    bool KeyboardInteractive;
    bool Password;
    std::optional<QByteArray> Given; // VOLMARK_SSH_PASSWORD
    QStringList Logins;              // as the server saw them
    const char* Failure;             // nullptr: the login succeeds
};

TEST_F(SshClient, LoginsWithThePasswordFromTheEnvironment)
{
    // "wrong password" expects both methods to be tried with "wrong": keyboard-interactive first,
    // then password. "no password" expects the server to record no attempt at all, and the message
    // says "methods tried: none".
    const TLoginCase cases[] = {
        {"keyboard-interactive", true, false, "s3cret", {"keyboard-interactive:s3cret"}, nullptr},
        {"password", false, true, "s3cret", {"password:s3cret"}, nullptr},
        {"wrong password",
         true,
         true,
         "wrong",
         {"keyboard-interactive:wrong", "password:wrong"},
         "SSH: authentication of user \"backup\" at 127.0.0.1 port %1 failed; methods tried: "
         "keyboard-interactive, password"},
        {"no password",
         true,
         true,
         std::nullopt,
         {},
         "SSH: authentication of user \"backup\" at 127.0.0.1 port %1 failed; methods tried: "
         "none; no password was given (an unattended run takes it from the environment "
         "variable VOLMARK_SSH_PASSWORD)"},
    };
    // A new server per case means a new port and a new host key, hence Know inside the loop.
    for (const TLoginCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLibsshServer::TOptions options;
        options.KeyboardInteractive = c.KeyboardInteractive;
        options.Password = c.Password;
        TLibsshServer server(options);
        Know(server);
        if (c.Given)
            qputenv(TSshClient::PasswordVariable, *c.Given);
        else
            qunsetenv(TSshClient::PasswordVariable);
        // The log file is shared by all cases. Flushing and taking its size here lets later checks
        // read only what this case adds. The start is zero while the file does not exist yet.
        LogFile().Flush();
        const qsizetype logFrom = QFileInfo::exists(QStringLiteral("Log/Telnet.log"))
                                      ? ReadFileBytes(QStringLiteral("Log/Telnet.log")).size()
                                      : 0;
        TRunEngine engine;
        Load(engine, server);
        QStringList failures;
        // Connection failures arrive as a signal, not an exception, so they are collected here.
        QObject::connect(&engine, &TRunEngine::ConnectFailed,
                         [&](const QString& message) { failures << message; });
        engine.Connect();
        // Waits up to 60 s for either outcome: connected, or at least one failure.
        ASSERT_TRUE(WaitUntil([&] { return engine.Connected() || !failures.isEmpty(); }, 60000));
        if (c.Failure) {
            EXPECT_EQ(failures, QStringList{QString::fromUtf8(c.Failure).arg(server.Port())});
            EXPECT_EQ(server.Logins(), c.Logins);
            // A failed login ends the case here, because the checks that follow need a shell.
            continue;
        }
        ASSERT_TRUE(engine.Connected()) << failures.join(u'\n').toStdString();
        // Each poll flushes the log and rereads it from logFrom, for up to 30 s.
        const auto logged = [logFrom](const QByteArray& text) {
            return WaitUntil(
                [&] {
                    LogFile().Flush();
                    return ReadFileBytes(QStringLiteral("Log/Telnet.log"))
                        .mid(logFrom)
                        .contains(text);
                },
                30000);
        };
        // "Router#" is the server's greeting prompt, so seeing it shows the shell is open.
        ASSERT_TRUE(logged("Router#"));
        engine.SendCommand(QStringLiteral("hello"));
        // The server answers a line with the line, CR LF and the prompt. Finding
        // "hello\r\nRouter#" in the log shows a full round trip.
        ASSERT_TRUE(logged("hello\r\nRouter#")) << server.Received().toStdString();
        engine.SendCommand(QStringLiteral("exit"));
        // On "exit" the server writes "exit\r\nBye.\r\n" and closes the channel, which ends the
        // engine's connection.
        EXPECT_TRUE(WaitUntil([&] { return !engine.Connected(); }, 30000));
        EXPECT_EQ(server.Logins(), c.Logins);
        // The server stores the pseudo-terminal type and width from the client's pty request.
        EXPECT_EQ(server.Terminal(), QByteArray("dumb"));
        EXPECT_EQ(server.Columns(), 80);
        // The line end goes as a terminal's Enter: CR alone.
        EXPECT_EQ(server.Received(), QByteArray("hello\rexit\r"));
        LogFile().Flush();
        const QByteArray log =
            LogWithoutTimes(ReadFileBytes(QStringLiteral("Log/Telnet.log")).mid(logFrom));
        // Only the part of the log after logFrom is checked, with entry times removed by
        // LogWithoutTimes.
        EXPECT_TRUE(log.startsWith("<Connect>\r\n  Connected (SSH)\r\n")) << log.toStdString();
        // The server's last text must come before the disconnect entry.
        EXPECT_TRUE(log.contains("exit\r\nBye.\r\n<DisConnect>\r\n")) << log.toStdString();
    }
}

// The window asks for the password: once per connection, whichever methods
// then use it; the environment is not read.
TEST_F(SshClient, PasswordAskedOncePerConnection)
{
    // The environment holds the right password. A login with "s3cret" would therefore show the
    // environment had been read instead of asking.
    qputenv(TSshClient::PasswordVariable, "s3cret");
    // Default options: both methods offered, with the secret "s3cret".
    TLibsshServer server({});
    Know(server);
    TRunEngine engine;
    int asked = 0;
    // The hook runs when the engine makes its transport, before the login starts. That lets the
    // test set the SSH client's password callback in time.
    engine.OnTransportMade = [&](ITransport& transport, TProtocol protocol) {
        ASSERT_TRUE(protocol.IsSsh());
        auto& ssh = dynamic_cast<TSshClient&>(transport);
        // The callback captures the client by reference and answers at once with a wrong password,
        // so both methods get to fail.
        ssh.OnPasswordNeeded = [&ssh, &asked] {
            ++asked;
            ssh.AnswerPassword(QByteArray("typed wrong"));
        };
    };
    Load(engine, server);
    QStringList failures;
    QObject::connect(&engine, &TRunEngine::ConnectFailed,
                     [&](const QString& message) { failures << message; });
    engine.Connect();
    ASSERT_TRUE(WaitUntil([&] { return !failures.isEmpty(); }, 60000));
    // Asked once, although two methods used the answer, as the two recorded logins show.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server.Logins(),
              QStringList({"keyboard-interactive:typed wrong", "password:typed wrong"}));
}

// A server that takes nothing more: the send bound ends the connection with a
// failure naming the protocol, then the disconnected notification.
TEST_F(SshClient, ServerThatStopsReading)
{
    // With StopsReading the server opens the shell and sends the prompt, but never reads the
    // channel.
    TLibsshServer::TOptions options;
    options.StopsReading = true;
    TLibsshServer server(options);
    Know(server);
    qputenv(TSshClient::PasswordVariable, "s3cret");
    // The client is used without an engine, so its callbacks show the order of events directly.
    TSshClient client;
    QStringList events;
    client.OnConnected = [&] { events << QStringLiteral("connected"); };
    client.OnConnectFailed = [&](std::exception_ptr) {
        events << QStringLiteral("connect failed");
    };
    client.OnError = [&](std::exception_ptr) { events << QStringLiteral("error"); };
    client.OnDisconnected = [&] { events << QStringLiteral("disconnected"); };
    // The incoming prompt is ignored; only events matter here.
    client.OnDataAvailable = [](const QByteArray&) {};
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(server.Port());
    client.SetUser(QStringLiteral("backup"));
    // The expected failure text names this same 1500 ms.
    client.SetTimeout(1500);
    client.Open();
    ASSERT_TRUE(WaitUntil([&] { return !events.isEmpty(); }, 60000));
    // Only "connected" may have happened before sending. FailureText is printed if anything else
    // arrived.
    ASSERT_EQ(events, QStringList{"connected"}) << client.FailureText().toStdString();
    // More than the channel's window: the rest waits for a server that never
    // makes room.
    for (int i = 0; i < 300000 && client.Connected(); ++i)
        client.SendChar(static_cast<char>('a' + i % 26));
    // Waits until two more events follow "connected".
    ASSERT_TRUE(WaitUntil([&] { return events.size() >= 3; }, 60000));
    // The send timeout reports an error, not a connect failure, and the disconnected notification
    // comes after it.
    EXPECT_EQ(events, QStringList({"connected", "error", "disconnected"}));
    EXPECT_EQ(client.FailureText(), QStringLiteral("SSH: cannot send to 127.0.0.1 port %1: timed "
                                                   "out after 1500 ms")
                                        .arg(server.Port()));
    // The timeout leaves the client disconnected.
    EXPECT_FALSE(client.Connected());
}

} // namespace
