#pragma once
// One TCP connection on a non-blocking socket of the calling thread, for the
// Telnet client. Nothing here blocks: the connect runs on the event loop
// with its deadline, and afterwards the event loop tells through OnReadable
// and OnWritable when the socket is ready, and Read() and Flush() do the
// work, so nothing is buffered between the system and the program's own
// chunk.
//
// A host with several addresses is tried as browsers and OpenSSH do: the
// addresses share the deadline, and when one neither answers nor refuses
// within FallbackDelay the next is tried beside it; the first that answers
// is kept, the others are dropped.
//
// The texts of failures are the ones the log has always carried for them
// ("Connection refused", "Host not found", ...).

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

class TTcpSocket {
public:
    enum class TConnect { Connected, Failed, TimedOut };
    enum class TRead { Data, Nothing, Closed, Failed };

    TTcpSocket();
    ~TTcpSocket();
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // How long an address may neither answer nor refuse before the next one
    // is tried beside it, in milliseconds.
    static constexpr int FallbackDelay = 250;

    // Starts looking the host up and connecting to the first of its
    // addresses that answers, all before `deadline`. `done` follows from the
    // event loop (never from within this call) with the outcome; on failure
    // ErrorText() says why. Close() before then ends the attempt and `done`
    // does not follow.
    void StartConnect(const QString& host, quint16 port, QDeadlineTimer deadline,
                      std::function<void(TConnect)> done);
    // The same for a list of addresses (numeric, IPv4 or IPv6) that the
    // host's lookup would give, in that order.
    void StartConnectTo(const QStringList& addresses, quint16 port, QDeadlineTimer deadline,
                        std::function<void(TConnect)> done);
    bool Connecting() const { return FConnect != nullptr; }
    bool IsOpen() const { return FSocket >= 0; }
    // Closes at once; what waits to go out is dropped.
    void Close();
    // Hands the connected socket over to the caller, who closes it; this
    // object is closed afterwards. -1 when nothing is connected. (The SSH
    // client runs its protocol library on a socket connected here.)
    int TakeDescriptor();

    // Reads what the system holds, at most `max` bytes, into `into` (its
    // memory is reused when nobody else holds it). Data: `into` holds it;
    // Nothing: nothing there yet; Closed: the peer's orderly close;
    // Failed: Error() and ErrorText() say why (ECONNRESET: the peer reset the
    // connection).
    TRead Read(QByteArray& into, qint64 max);

    // Queues bytes; when nothing waited before them, sends what the system
    // takes at once (so each call is a send of its own while the peer keeps
    // up, and costs no system call while it does not). False when the
    // connection has failed (ErrorText()).
    bool Write(QByteArrayView bytes);
    // Sends more of what waits; false when the connection has failed.
    bool Flush();
    qint64 Pending() const { return FPending.size() - FPendingFrom; }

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
    struct TConnectState;
    void ConnectStep();
    void StartAttempt();
    void AttemptReady(int fd);
    void EndConnect(TConnect outcome);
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
    std::unique_ptr<TConnectState> FConnect; // the connect under way
};
