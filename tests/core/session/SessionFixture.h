#pragma once
// The engine with its Telnet client, observed by a fake window and connected
// to a fake server on loopback, with the session log in a temporary working
// folder.

#include "FakeSessionView.h"
#include "LogEntries.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TestSupport.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"
#include "telnet/TTelnetClient.h"

#include <QDir>
#include <gtest/gtest.h>

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture()
    {
        EnsureCoreApplication();
        QDir().mkdir(QStringLiteral("Log"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        View.Port = Server.Port();
        View.Attach(Session);
    }

    // The Telnet client behind the engine.
    TTelnetClient& Client() { return static_cast<TTelnetClient&>(Session.Transport()); }

    // The Connect action; returns once the connect has come out.
    void ConnectNow()
    {
        View.Sync();
        Session.Connect();
        ASSERT_TRUE(WaitUntil([this] { return !Session.Connecting(); }));
    }
    // The Run action; returns once the connect has come out.
    void RunNow()
    {
        View.Sync();
        Session.Run();
        ASSERT_TRUE(WaitUntil([this] { return !Session.Connecting(); }));
    }

    // The Connect action, and the server takes the connection.
    void Connect()
    {
        ConnectNow();
        ASSERT_TRUE(Server.WaitForClient());
    }

    // The Run action, and the server takes the connection.
    void Run()
    {
        RunNow();
        ASSERT_TRUE(Server.WaitForClient());
    }

    // Enter in the command field: sends it while connected, and the field is
    // emptied once it went out.
    void Enter()
    {
        if (!Session.Connected())
            return;
        Session.SendCommand(View.Command);
        View.Command.clear();
    }
    // Esc in the command field.
    void Escape() { Session.SendEscape(); }
    // Up and Down in the command field; true when the key was consumed.
    bool KeyUp()
    {
        if (const std::optional<QString> text = Session.HistoryBack())
            View.Command = *text;
        return false;
    }
    bool KeyDown()
    {
        const std::optional<QString> text = Session.HistoryForward();
        if (text)
            View.Command = *text;
        return text.has_value();
    }

    // The server sends one chunk; returns once the session has handled it.
    bool Chunk(const QByteArray& bytes)
    {
        return Server.SendChunk(bytes, [this] { return Client().ChunksDelivered(); });
    }

    // The log with every entry heading's date and time left out:
    // "< Tag > date time" reads "<Tag>". An unfinished output line that the
    // log holds back is written first.
    static QByteArray Log()
    {
        LogFile().Flush();
        return LogWithoutTimes(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    // The log after the last "Connect" entry.
    static QByteArray LogSinceConnect()
    {
        const QByteArray log = Log();
        const QByteArray mark("<Connect>\r\n  Connected\r\n");
        const qsizetype at = log.lastIndexOf(mark);
        return at < 0 ? QByteArray("(no connect entry)") : log.mid(at + mark.size());
    }

    // Waits until the server has received `bytes` in total, and returns them.
    QByteArray Wire(qsizetype count)
    {
        Server.WaitForReceived(count);
        return Server.Received();
    }

    TTempWorkDir Dir;
    TFakeTelnetServer Server;
    TFakeSessionView View;
    TRunEngine Session;
};
