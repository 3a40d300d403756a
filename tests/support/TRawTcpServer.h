#pragma once
// A loopback TCP server on the system's own sockets, for the servers that
// misbehave below what QTcpServer lets a test do: one whose SYNs go
// unanswered (a full backlog that is never accepted), one that accepts and
// never reads (a small receive buffer fills at once), one that resets the
// connection. Its blocking calls do not run the event loop; a test whose
// client lives in the same thread runs them on Serve()'s thread.

#include <QByteArray>

#include <functional>
#include <mutex>
#include <thread>

class TRawTcpServer {
public:
    // Listens on a free loopback port with this backlog. receiveBuffer > 0
    // sets the receive buffer of the connections it accepts, in bytes.
    explicit TRawTcpServer(int backlog = 16, int receiveBuffer = 0);
    // Ends the connections (which unblocks Serve()'s thread) and waits for
    // that thread.
    ~TRawTcpServer();
    TRawTcpServer(const TRawTcpServer&) = delete;
    TRawTcpServer& operator=(const TRawTcpServer&) = delete;

    quint16 Port() const { return FPort; }

    // Connects to the server, never accepting, until a connect is no longer
    // answered: the system then drops every further SYN to Port(). Needs a
    // small backlog (0 or 1). False when the backlog never filled.
    bool FillBacklog();

    // Runs `script` on a thread of its own (one at a time).
    void Serve(std::function<void()> script);

    // Takes the next connection, waiting for it; it becomes the current one.
    bool Accept(int timeoutMs = 10000);
    // Sends every byte to the current connection (blocking); false when the
    // connection ended first.
    bool Send(const QByteArray& bytes);
    // Reads from the current connection until what it received holds `text`.
    bool WaitForText(const QByteArray& text, int timeoutMs = 10000);
    // Ends the current connection with a reset (RST), or in order: FIN, then
    // whatever the client still sends is read until it closes its end.
    void Reset();
    void Close();
    // Closes the current connection at once (FIN while nothing sent to it is
    // left unread).
    void CloseAtOnce();

private:
    int FListener = -1;
    quint16 FPort = 0;
    int FReceiveBuffer = 0;
    std::mutex FLock; // guards FConnection between Serve()'s thread and the destructor
    int FConnection = -1;
    QByteArray FReceived;
    std::thread FServer;
    static constexpr int MaxFillers = 64;
    int FFillers[MaxFillers];
    int FFillerCount = 0;
};
