#pragma once
// A session wired to a fake view and a fake server on loopback, with the
// session log in a temporary working folder.

#include "FakeSessionView.h"
#include "LogEntries.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TestSupport.h"
#include "log/TLogFile.h"
#include "session/TTelnetSession.h"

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
        View.Output = &Session.Output();
    }

    // The Connect action, and the server takes the connection.
    void Connect()
    {
        Session.acConnectExecute();
        ASSERT_TRUE(Server.WaitForClient());
    }

    // The Run action, and the server takes the connection.
    void Run()
    {
        Session.RunScript();
        ASSERT_TRUE(Server.WaitForClient());
    }

    // The server sends one chunk; returns once the session has handled it.
    bool Chunk(const QByteArray& bytes)
    {
        return Server.SendChunk(bytes, [this] { return Session.IdTelnet().ChunksDelivered(); });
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
    TTelnetSession Session{View};
};
