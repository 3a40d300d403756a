#pragma once
// A connection to a device as the run engine uses it, whatever carries it
// (Telnet now; SSH beside it): open with a deadline, read, write, close, and
// the text of a failure. The engine knows nothing of sockets.
//
// What every transport promises:
// - Open() returns at once. Exactly one of OnConnected or OnConnectFailed
//   follows from the event loop, before the deadline has passed by more than
//   a moment, unless Close() comes first. When OnConnected raises, the
//   connection is closed again without OnDisconnected and that error goes to
//   OnConnectFailed.
// - Close() ends the connection (or the open under way); OnDisconnected
//   follows every call, also when nothing was open, before Close() returns.
// - OnDataAvailable runs once per chunk received, from the event loop, one at
//   a time and never while another notification of the transport runs. An
//   error it raises stops the reading of that connection; the error goes to
//   OnError.
// - SetReading(false) holds the received data back (nothing is read meanwhile,
//   the server's close included) until SetReading(true).
// - SendChar() never blocks: each character goes out in a send of its own
//   when the connection takes it at once, and otherwise waits in a queue.
//   What the peer takes nothing of for Timeout() ends the connection: the
//   failure goes to OnError, then OnDisconnected follows.
// - When the peer closes the connection, OnDisconnected runs after every chunk
//   received before the close; when it fails (a reset), the failure goes to
//   OnError first.

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

class ITransport {
public:
    virtual ~ITransport() = default;

    virtual void SetHost(const QString& host) = 0;
    virtual QString Host() const = 0;
    virtual void SetPort(int port) = 0;
    virtual int Port() const = 0;
    // The deadline of an open and the bound of a send, in milliseconds.
    virtual void SetTimeout(int milliseconds) = 0;
    virtual int Timeout() const = 0;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    virtual bool Connecting() const = 0;
    virtual void SendChar(char c) = 0;
    virtual void SetReading(bool on) = 0;
    // Why the last open or connection failed; empty when nothing failed.
    virtual QString FailureText() const = 0;

    std::function<void()> OnConnected;
    std::function<void(std::exception_ptr)> OnConnectFailed;
    std::function<void()> OnDisconnected;
    std::function<void(const QByteArray&)> OnDataAvailable;
    std::function<void(std::exception_ptr)> OnError;

protected:
    // The time limit as the failure texts name it: "timed out after 15 s", or
    // in milliseconds where it is no whole number of seconds.
    QString TimedOutText() const
    {
        const int limit = Timeout();
        return limit % 1000 == 0 ? QStringLiteral("timed out after %1 s").arg(limit / 1000)
                                 : QStringLiteral("timed out after %1 ms").arg(limit);
    }
};
