#pragma once
// The Telnet client: one TCP connection on a socket of the calling (GUI)
// thread (TTcpSocket), with the Telnet protocol handled by TTelnetCodec.
//
// What the program relies on:
// - Connect() blocks until the connection is made or fails, for at most
//   Timeout() (15 s unless set). On success OnConnected runs before Connect()
//   returns and before any data is delivered. A failed connect, a time-out
//   included, raises ESocketError naming the host and port, and notifies
//   nothing. When OnConnected raises, the connection is closed again without
//   OnDisconnected and the error leaves Connect().
// - Disconnect() closes the connection; OnDisconnected follows every call, also
//   when nothing was connected, before Disconnect() returns.
// - OnDataAvailable runs once per chunk read from the socket, with every Telnet
//   command removed; a chunk of nothing but commands gives an empty text.
// - When the server closes the connection, OnDisconnected runs after every
//   chunk received before the close has been delivered.
// - When the connection fails instead (reset by the peer, or another socket
//   error), the chunks received before are delivered, then the failure goes to
//   OnError as an ESocketError naming the host and port, then OnDisconnected
//   runs as for a close. So does a connection whose Telnet answers the server
//   takes nothing of for Timeout().
// - Notifications that come from the connection (data, the server's close) are
//   delivered from the event loop, one at a time and never while another
//   notification of this client is running.
// - An error raised by a notification delivered from the connection stops the
//   reading of that connection: nothing more of it is delivered (the server's
//   close included) and Connected() stays true until Disconnect(). The error is
//   handed to OnError, since no exception may cross the event loop.
// - SendChar() sends one byte at once. A carriage return goes out as CR LF until
//   the server has sent its first IAC on this connection, and as CR alone after.
//   It blocks until the system has taken the byte, for at most Timeout(). A
//   send that fails (the byte, with the answers waiting before it, not taken
//   within Timeout(); or the connection gone) raises ESocketError and ends
//   the connection: OnDisconnected follows from the event loop, also when the
//   error stopped the reading, and Connected() turns false with it.
// - The Telnet answers waiting for a server that does not take them are
//   bounded: while more than MaxUnsentAnswers bytes wait, nothing more is
//   read, so such a server waits in turn instead of filling memory, and the
//   time limit on the answers ends the connection as above.

#include "telnet/TTcpSocket.h"
#include "telnet/TTelnetCodec.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTimer;

class TTelnetClient : public QObject {
    Q_OBJECT
public:
    explicit TTelnetClient(QObject* parent = nullptr);
    ~TTelnetClient() override;

    // Taken by the next Connect().
    void SetHost(const QString& host) { FHost = host; }
    const QString& Host() const { return FHost; }
    void SetPort(int port) { FPort = port; }
    int Port() const { return FPort; }

    // The longest wait for the connect and for a send, in milliseconds (> 0).
    static constexpr int DefaultTimeout = 15000;
    void SetTimeout(int milliseconds) { FTimeout = milliseconds; }
    int Timeout() const { return FTimeout; }

    // The terminal type reported to the server ("dumb" when empty).
    void SetTerminal(const QByteArray& terminal) { FCodec.SetTerminal(terminal); }
    QByteArray Terminal() const { return FCodec.Terminal(); }

    void Connect();
    void Disconnect();
    bool Connected() const { return FOpen; }
    void SendChar(char c);

    // Whether the server has sent a Telnet command on the current connection.
    bool ServerSentCommand() const { return FCodec.ServerSentCommand(); }

    // Chunks delivered through OnDataAvailable since this client was made.
    quint64 ChunksDelivered() const { return FChunksDelivered; }

    // Largest chunk handed over at once. Nothing is read ahead of the
    // program, so a program that stops reading makes the server wait instead
    // of filling memory.
    static constexpr qint64 ReadBufferSize = 1024 * 1024;

    // The most bytes of Telnet answers left waiting before the reading stops
    // (one chunk's answers may go beyond it). An ordinary session's answers
    // are a few dozen bytes.
    static constexpr qint64 MaxUnsentAnswers = qint64{64} * 1024;

    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void(const QByteArray&)> OnDataAvailable;
    std::function<void(std::exception_ptr)> OnError;

private:
    class TBusyScope;
    void SchedulePump();
    void Pump();
    void DeliverChunk(const QByteArray& raw);
    void ServerClosed();
    void DropSocket();
    void Write(const QByteArray& bytes);
    void ReportError(std::exception_ptr error);
    void ReadFailed(TTcpSocket::TRead outcome);
    std::exception_ptr SocketFailure() const;
    void WriteReady();
    void AnswersTaken();
    void WriteStalled();
    void EndConnection(std::exception_ptr failure);
    QString TimedOutText() const;

    QString FHost;
    int FPort = 23;
    int FTimeout = DefaultTimeout;
    TTelnetCodec FCodec;
    std::unique_ptr<TTcpSocket> FSocket;
    QByteArray FReadBuffer; // the memory of the last chunk, read into again
    bool FOpen = false;     // connected, as the program sees it
    bool FReading = false;  // chunks of this connection are still delivered
    bool FBusy = false;     // a notification of this client is running
    bool FPumpScheduled = false;
    bool FPumpWanted = false;      // the pump found a notification running
    bool FAnswersBackedUp = false; // the pump stopped reading for the answers
    bool FEndOwed = false;         // the connection has ended; OnDisconnected is owed
    std::exception_ptr FFailure;   // why the connection ended, when it failed
    QTimer* FWriteTimer = nullptr; // runs while Telnet answers wait to go out
    quint64 FChunksDelivered = 0;
};
