#pragma once
// A Telnet server under the test's control, on a free loopback port, running in
// the test's own thread: it sends exactly the bytes it is given, when it is
// told, so a test decides where one received chunk ends and the next begins;
// it records every byte the client sends.
//
// Chunk boundaries: SendChunk() waits until the client has delivered one more
// chunk before it returns, so the next SendChunk() cannot merge with it.

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class TFakeTelnetServer {
public:
    TFakeTelnetServer();
    ~TFakeTelnetServer();
    TFakeTelnetServer(const TFakeTelnetServer&) = delete;
    TFakeTelnetServer& operator=(const TFakeTelnetServer&) = delete;

    quint16 Port() const { return FServer.serverPort(); }

    // Takes the next client that connects (waiting for it when none is
    // waiting yet); it becomes the latest client. Does not run the event loop.
    bool WaitForClient(int timeoutMs = 10000);
    int Connections() const { return static_cast<int>(FClients.size()); }

    // Writes bytes to the latest client and waits until they have left.
    void Send(const QByteArray& bytes);

    // Sends one chunk and waits (running the event loop) until `delivered`
    // counts one more chunk than before.
    bool SendChunk(const QByteArray& bytes, const std::function<quint64()>& delivered,
                   int timeoutMs = 10000);

    // Everything the latest client has sent so far (reads what is waiting).
    QByteArray Received();
    // Runs the event loop until Received() holds at least `count` bytes.
    bool WaitForReceived(qsizetype count, int timeoutMs = 10000);
    // Runs the event loop until Received() contains `text`.
    bool WaitForText(const QByteArray& text, int timeoutMs = 10000);
    // Drops what has been received so far.
    void ClearReceived();

    // The server closes the latest connection.
    void CloseClient();
    // Runs the event loop until the latest client has closed its end.
    bool WaitForClientClosed(int timeoutMs = 10000);

    // Stops listening: connecting to Port() is then refused.
    void StopListening() { FServer.close(); }

private:
    QTcpSocket* Latest() const { return FClients.isEmpty() ? nullptr : FClients.last(); }

    QTcpServer FServer;
    QList<QTcpSocket*> FClients;
    QByteArray FReceived;
};
