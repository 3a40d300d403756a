// The session against a real telnetd (GNU inetutils, started by inetd on a
// loopback port) serving the simulated device of tools/telnetd.

#include "SessionFixture.h"
#include "TTelnetdServer.h"

namespace {

// Points the session at a separate daemon that serves the simulated device.
class RealTelnetd : public SessionFixture {
protected:
    // Host and port are set in the view, because Sync hands the view's values to the engine before
    // it connects.
    RealTelnetd()
    {
        View.Host = TTelnetdServer::Host();
        View.Port = Device.Port();
    }

    // Joins the lines with newlines so that substring checks and failure messages see the whole
    // pane.
    QString PaneText() const { return View.Pane.join(QLatin1Char('\n')); }

    TTelnetdServer Device;
};

TEST_F(RealTelnetd, ScriptRunsAgainstTheDevice)
{
    View.ScriptBox = QStringLiteral("device");
    // Each line waits for its prompt and then sends. The final "exit" makes the device close the
    // connection, which ends the wait below.
    View.Script = {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show terminal"),
                   QStringLiteral("Router#<?>show version"), QStringLiteral("Router#<?>exit")};
    RunNow();
    EXPECT_TRUE(Session.Connected());
    // The real daemon gets up to 30 seconds for the whole run, and the pane is printed if it does
    // not finish.
    ASSERT_TRUE(WaitUntil([this] { return !Session.Connected(); }, 30000))
        << PaneText().toStdString();

    // telnetd negotiates first, and it only goes on once it is answered: the
    // device then reports the terminal type the client gave.
    const QString pane = PaneText();
    EXPECT_TRUE(pane.contains(QStringLiteral("login: admin"))) << pane.toStdString();
    EXPECT_TRUE(pane.contains(QStringLiteral("Terminal type is dumb"))) << pane.toStdString();
    EXPECT_TRUE(pane.contains(QStringLiteral("Volmark Test Router Software")))
        << pane.toStdString();
    EXPECT_TRUE(pane.contains(QStringLiteral("Bye."))) << pane.toStdString();
    // An index of 4 means all four lines went out.
    EXPECT_EQ(Session.CommandIndex(), 4);
    EXPECT_EQ(View.Panel[0], QStringLiteral("DisConnected"));

    const QByteArray log = Log();
    EXPECT_TRUE(log.startsWith("<Run>\r\n  Start execute script: \"device\"\r\n<Connect>\r\n"));
    EXPECT_TRUE(log.contains("Terminal type is dumb\r\n"));
    EXPECT_TRUE(log.endsWith("<DisConnect>\r\n  DisConnected\r\n"));
    EXPECT_FALSE(log.contains(QByteArray(1, '\xff'))) << "Telnet commands reached the log";
}

TEST_F(RealTelnetd, TypedCommandsAndDisconnect)
{
    ConnectNow();
    ASSERT_TRUE(WaitUntil([this] { return PaneText().contains(QStringLiteral("login: ")); }));
    // The daemon's negotiation counts as a server command, so typed lines end in "\r\n" alone.
    EXPECT_TRUE(Client().ServerSentCommand());
    View.Command = QStringLiteral("operator");
    Enter();
    ASSERT_TRUE(WaitUntil([this] { return View.Pane.last() == QStringLiteral("Router#"); }));
    // The "\\t" escape is decoded to a tab before sending, and the device echoes it, so the pane
    // line holds a real tab.
    View.Command = QStringLiteral("echo tab\\there");
    Enter();
    ASSERT_TRUE(WaitUntil([this] { return View.Pane.contains(QStringLiteral("tab\there")); }))
        << PaneText().toStdString();
    // The close takes effect at once: Connected is false right after the call, with no waiting.
    Session.CloseConnection();
    EXPECT_FALSE(Session.Connected());
    EXPECT_TRUE(Log().endsWith("<DisConnect>\r\n  DisConnected\r\n"));
}

} // namespace
