/*
 * Runs the fake Telnet server on a QTcpServer bound to a system-chosen loopback port. Each
 * accepted client is kept in FClients, and the last one is the one that sending, reading and
 * closing act on. Bytes read from that client collect in FReceived, which is emptied whenever a
 * new client is taken. The waits run the event loop through WaitUntil, so a client in the same
 * thread can keep working meanwhile.
 */
#include "TFakeTelnetServer.h"

#include "TEventWait.h"

#include <QHostAddress>
#include <stdexcept>

TFakeTelnetServer::TFakeTelnetServer()
{
    EnsureCoreApplication();
    // Port 0 lets the system pick a free port, which Port() then reads back.
    if (!FServer.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("fake server cannot listen: " +
                                 FServer.errorString().toStdString());
}

TFakeTelnetServer::~TFakeTelnetServer()
{
    for (QTcpSocket* s : FClients) {
        s->abort();
        delete s;
    }
}

bool TFakeTelnetServer::WaitForClient(int timeoutMs)
{
    // The event loop runs meanwhile: the program's connect is made on it.
    if (!FServer.hasPendingConnections() &&
        !WaitUntil([this] { return FServer.hasPendingConnections(); }, timeoutMs))
        return false;
    QTcpSocket* s = FServer.nextPendingConnection();
    if (!s)
        return false;
    // Detached from the server, so that only the destructor deletes it.
    s->setParent(nullptr);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FClients.append(s);
    FReceived.clear();
    return true;
}

void TFakeTelnetServer::Send(const QByteArray& bytes)
{
    QTcpSocket* s = Latest();
    if (!s)
        throw std::runtime_error("fake server: no client");
    s->write(bytes);
    s->flush();
    // Loops because waitForBytesWritten may return after only part of the buffer has gone.
    while (s->bytesToWrite() > 0) {
        if (!s->waitForBytesWritten(10000))
            throw std::runtime_error("fake server cannot send");
    }
}

bool TFakeTelnetServer::SendChunk(const QByteArray& bytes,
                                  const std::function<quint64()>& delivered, int timeoutMs)
{
    const quint64 before = delivered();
    Send(bytes);
    // Success needs delivered() to rise above the count it had before the send.
    return WaitUntil([&] { return delivered() > before; }, timeoutMs);
}

QByteArray TFakeTelnetServer::Received()
{
    if (QTcpSocket* s = Latest()) {
        // A zero-time wait lets the socket take in bytes the system already holds when no event
        // loop has delivered them.
        if (s->bytesAvailable() == 0 && s->state() == QAbstractSocket::ConnectedState)
            s->waitForReadyRead(0);
        FReceived.append(s->readAll());
    }
    return FReceived;
}

bool TFakeTelnetServer::WaitForReceived(qsizetype count, int timeoutMs)
{
    return WaitUntil([&] { return Received().size() >= count; }, timeoutMs);
}

bool TFakeTelnetServer::WaitForText(const QByteArray& text, int timeoutMs)
{
    return WaitUntil([&] { return Received().contains(text); }, timeoutMs);
}

void TFakeTelnetServer::ClearReceived()
{
    Received();
    FReceived.clear();
}

void TFakeTelnetServer::CloseClient()
{
    if (QTcpSocket* s = Latest()) {
        s->flush();
        s->disconnectFromHost();
    }
}

bool TFakeTelnetServer::WaitForClientClosed(int timeoutMs)
{
    return WaitUntil(
        [&] {
            QTcpSocket* s = Latest();
            if (!s)
                return false;
            Received();
            return s->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}
