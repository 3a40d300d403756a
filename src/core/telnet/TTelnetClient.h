#pragma once
// The Telnet client: one TCP connection on a socket of the calling (GUI)
// thread (TTcpSocket), with the Telnet protocol handled by TTelnetCodec. It is
// the Telnet transport (ITransport says what every transport promises); what
// is particular to it:
// - Open() looks the host up and connects with the deadline Timeout() (15 s
//   unless set), trying the host's addresses as TTcpSocket does. A failed
//   open, a time-out included, goes to OnConnectFailed as an ESocketError
//   naming the host and port. An open while connected or connecting raises
//   ESocketError at once.
// - OnDataAvailable gets each chunk with every Telnet command removed; a
//   chunk of nothing but commands gives an empty text. The answers to the
//   server's negotiation go out before the chunk is handed on.
// - SendChar() sends a carriage return as CR LF until the server has sent its
//   first IAC on this connection, and as CR alone after. It raises
//   ESocketError when there is no connection or the system refuses the send
//   at once; a send that waits in the queue and is not taken within Timeout()
//   ends the connection (OnError, then OnDisconnected).
// - A connection whose Telnet answers the server takes nothing of for
//   Timeout() ends the same way.
// - The Telnet answers waiting for a server that does not take them are
//   bounded: while more than MaxUnsentAnswers bytes wait, nothing more is
//   read, so such a server waits in turn instead of filling memory, and the
//   time limit on the answers ends the connection as above.

#include "telnet/TTcpSocket.h"
#include "telnet/TTelnetCodec.h"
#include "transport/ITransport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTimer;

class TTelnetClient : public QObject, public ITransport {
    Q_OBJECT
public:
    explicit TTelnetClient(QObject* parent = nullptr);
    ~TTelnetClient() override;

    // Taken by the next Open().
    void SetHost(const QString& host) override { FHost = host; }
    QString Host() const override { return FHost; }
    void SetPort(int port) override { FPort = port; }
    int Port() const override { return FPort; }

    // The longest wait for the connect and for a send, in milliseconds (> 0).
    static constexpr int DefaultTimeout = 15000;
    void SetTimeout(int milliseconds) override { FTimeout = milliseconds; }
    int Timeout() const override { return FTimeout; }

    // The terminal type reported to the server ("dumb" when empty).
    void SetTerminal(const QByteArray& terminal) { FCodec.SetTerminal(terminal); }
    QByteArray Terminal() const { return FCodec.Terminal(); }

    void Open() override;
    void Close() override;
    bool Connected() const override { return FOpen; }
    bool Connecting() const override { return FConnecting; }
    void SendChar(char c) override;
    void SetReading(bool on) override;
    QString FailureText() const override { return FFailureText; }

    // Whether the server has sent a Telnet command on the current connection.
    bool ServerSentCommand() const { return FCodec.ServerSentCommand(); }

    // Bytes sent that the system has not taken yet: they wait in the queue
    // until the socket is writable again.
    qint64 Unsent() const { return FSocket ? FSocket->Pending() : 0; }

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

private:
    void ConnectDone(TTcpSocket::TConnect outcome);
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

    QString FHost;
    int FPort = 23;
    int FTimeout = DefaultTimeout;
    TTelnetCodec FCodec;
    std::unique_ptr<TTcpSocket> FSocket;
    QByteArray FReadBuffer; // the memory of the last chunk, read into again
    bool FOpen = false;     // connected, as the program sees it
    bool FConnecting = false;
    bool FHeld = false;      // SetReading(false): nothing is read meanwhile
    quint64 FGeneration = 0; // the open a late outcome belongs to
    QString FFailureText;
    bool FReading = false; // chunks of this connection are still delivered
    bool FBusy = false;    // a notification of this client is running
    bool FPumpScheduled = false;
    bool FPumpWanted = false;      // the pump found a notification running
    bool FAnswersBackedUp = false; // the pump stopped reading for the answers
    bool FEndOwed = false;         // the connection has ended; OnDisconnected is owed
    std::exception_ptr FFailure;   // why the connection ended, when it failed
    QTimer* FWriteTimer = nullptr; // runs while Telnet answers wait to go out
    quint64 FChunksDelivered = 0;
};
