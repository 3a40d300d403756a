#pragma once
// One TCP connection on a non-blocking socket of the calling thread, for the
// Telnet client. The connect blocks for a limited time; afterwards the event
// loop tells through OnReadable and OnWritable when the socket is ready, and
// Read() and Flush() do the work, so nothing is buffered between the system
// and the program's own chunk.
//
// The texts of failures are the ones the log has always carried for them
// ("Connection refused", "Host not found", ...).

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>

class TTcpSocket {
public:
    enum class TConnect { Connected, Failed, TimedOut };
    enum class TRead { Data, Nothing, Closed, Failed };
    enum class TWait { Done, Failed, TimedOut };

    TTcpSocket();
    ~TTcpSocket();
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Looks the host up and connects to the first of its addresses that
    // answers, all before `deadline`. On failure ErrorText() says why.
    TConnect Connect(const QString& host, quint16 port, QDeadlineTimer deadline);
    bool IsOpen() const { return FSocket >= 0; }
    // Closes at once; what waits to go out is dropped.
    void Close();

    // Reads what the system holds, at most `max` bytes, into `into` (its
    // memory is reused when nobody else holds it). Data: `into` holds it;
    // Nothing: nothing there yet; Closed: the peer's orderly close;
    // Failed: Error() and ErrorText() say why (ECONNRESET: the peer reset the
    // connection).
    TRead Read(QByteArray& into, qint64 max);

    // Queues bytes and sends what the system takes at once; false when the
    // connection has failed (ErrorText()).
    bool Write(QByteArrayView bytes);
    // Sends more of what waits; false when the connection has failed.
    bool Flush();
    qint64 Pending() const { return FPending.size() - FPendingFrom; }
    // Blocks until nothing waits to go out, or the deadline passes.
    TWait WaitWritten(QDeadlineTimer deadline);

    // Whether OnReadable / OnWritable are called. Each turns itself off when it
    // fires: the owner turns it on again once it has read or written. They
    // run inside the event loop's dispatch of the socket: they may schedule
    // work, but must not close or delete the socket.
    void WatchRead(bool on);
    void WatchWrite(bool on);
    std::function<void()> OnReadable;
    std::function<void()> OnWritable;

    QString ErrorText() const { return FError; }
    // The system's error number of the last failure (0 when none).
    int Error() const { return FErrno; }

private:
    bool Fail(int error);
    std::unique_ptr<QSocketNotifier> MakeNotifier(QSocketNotifier::Type type,
                                                  const std::function<void()>& callback);
    void DropNotifiers();

    int FSocket = -1;
    QByteArray FPending; // bytes taken for sending, not yet taken by the system
    qsizetype FPendingFrom = 0;
    QString FError;
    int FErrno = 0;
    std::unique_ptr<QSocketNotifier> FReadNotifier;
    std::unique_ptr<QSocketNotifier> FWriteNotifier;
};
