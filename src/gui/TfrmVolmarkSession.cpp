// Telnet session, command entry and the script runner: operations of the
// main window. Placeholder bodies until the Telnet client lands; they keep the
// window consistent (never connected, the disconnect notification logged).
#include "TfrmVolmark.h"

#include "common/TErrors.h"
#include "log/TLogFile.h"

void TfrmVolmark::OpenConnection()
{
    throw ESocketError(QStringLiteral("This build has no Telnet client yet"));
}

void TfrmVolmark::CloseConnection()
{
    if (TelnetConnected())
        TelnetDisconnect();
}

void TfrmVolmark::acConnectExecute()
{
    FRunning = false;
    OpenConnection();
}

void TfrmVolmark::acDisconnectExecute()
{
    CloseConnection();
}

void TfrmVolmark::acSendCommandExecute() {}

void TfrmVolmark::acRunExecute()
{
    RunScript();
}

void TfrmVolmark::RunScript()
{
    OpenConnection();
}

bool TfrmVolmark::edtSendCommandKeyDown(QKeyEvent*)
{
    return false;
}

bool TfrmVolmark::edtSendCommandKeyPress(QKeyEvent*)
{
    return false;
}

void TfrmVolmark::IdTelnetConnected()
{
    FEchoBuffer.clear();
    SetStatusPanel(0, QStringLiteral("Connected"));
    EnableConnectionActions(TelnetConnected());
    LogFile().AddEntry(QStringLiteral("Connect"), "Connected");
}

void TfrmVolmark::IdTelnetDisconnected()
{
    SetStatusPanel(0, QStringLiteral("DisConnected"));
    EnableConnectionActions(TelnetConnected());
    LogFile().AddEntry(QStringLiteral("DisConnect"), "DisConnected");
}

void TfrmVolmark::IdTelnetDataAvailable(const QByteArray&) {}

void TfrmVolmark::TelnetDisconnect()
{
    IdTelnetDisconnected();
}

bool TfrmVolmark::TelnetConnected() const
{
    return false;
}
