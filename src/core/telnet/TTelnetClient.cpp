#include "telnet/TTelnetClient.h"

#include "common/TErrors.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

// Marks a notification as running for the length of a scope, on every path.
// When the pump was wanted meanwhile, it runs once the outermost notification
// has returned.
class TTelnetClient::TBusyScope {
public:
    explicit TBusyScope(TTelnetClient& client) : FClient(client), FWasBusy(client.FBusy)
    {
        FClient.FBusy = true;
    }
    ~TBusyScope()
    {
        FClient.FBusy = FWasBusy;
        if (!FWasBusy && FClient.FPumpWanted) {
            FClient.FPumpWanted = false;
            FClient.SchedulePump();
        }
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TTelnetClient& FClient;
    bool FWasBusy;
};

TTelnetClient::TTelnetClient(QObject* parent) : QObject(parent), FWriteTimer(new QTimer(this))
{
    FWriteTimer->setSingleShot(true);
    connect(FWriteTimer, &QTimer::timeout, this, &TTelnetClient::WriteStalled);
}

TTelnetClient::~TTelnetClient()
{
    // No notification from here: the owner is going away.
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        delete FSocket;
        FSocket = nullptr;
    }
    if (FSocketCopy >= 0)
        ::close(FSocketCopy);
}

QString TTelnetClient::TimedOutText() const
{
    return FTimeout % 1000 == 0 ? QStringLiteral("timed out after %1 s").arg(FTimeout / 1000)
                                : QStringLiteral("timed out after %1 ms").arg(FTimeout);
}

void TTelnetClient::Connect()
{
    if (FOpen)
        throw ESocketError(QStringLiteral("Already connected."));
    if (FPort < 1 || FPort > 65535)
        throw ESocketError(QStringLiteral("Port %1 is out of range (1 to 65535).").arg(FPort));

    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(ReadBufferSize);
    socket->connectToHost(FHost, static_cast<quint16>(FPort));
    // Bounded: the system's own limit is minutes, and nothing else runs on
    // this thread meanwhile (an unattended run's inactivity timer included).
    if (!socket->waitForConnected(FTimeout)) {
        const QString reason = socket->error() == QAbstractSocket::SocketTimeoutError
                                   ? TimedOutText()
                                   : socket->errorString();
        const QString message =
            QStringLiteral("Cannot connect to %1 port %2: %3").arg(FHost).arg(FPort).arg(reason);
        socket->abort();
        delete socket;
        throw ESocketError(message);
    }
    // Characters are sent one at a time and must leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &TTelnetClient::SchedulePump);
    connect(socket, &QTcpSocket::stateChanged, this, &TTelnetClient::SchedulePump);
    // Direct: the reason is taken while the system still tells it.
    connect(socket, &QTcpSocket::errorOccurred, this, &TTelnetClient::SocketFailed);
    connect(socket, &QTcpSocket::errorOccurred, this, &TTelnetClient::SchedulePump);
    connect(socket, &QTcpSocket::bytesWritten, this, &TTelnetClient::WriteProgress);

    FSocket = socket;
    FSocketCopy = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    FCodec.Reset();
    FOpen = true;
    FReading = true;
    FEndOwed = false;
    FFailure = nullptr;
    try {
        TBusyScope busy(*this);
        if (OnConnected)
            OnConnected();
    } catch (...) {
        // The handler refused the connection: close it quietly.
        DropSocket();
        FOpen = false;
        FReading = false;
        FEndOwed = false;
        FFailure = nullptr;
        throw;
    }
    // Whatever arrived meanwhile is delivered from the event loop, after
    // Connect() has returned.
    SchedulePump();
}

void TTelnetClient::Disconnect()
{
    // The program ends the connection itself: how it may have failed
    // meanwhile no longer matters.
    DropSocket();
    FOpen = false;
    FReading = false;
    FEndOwed = false;
    FFailure = nullptr;
    FCodec.Reset();
    if (OnDisconnected)
        OnDisconnected();
}

void TTelnetClient::DropSocket()
{
    if (!FSocket)
        return;
    QTcpSocket* socket = FSocket;
    FSocket = nullptr;
    FWriteTimer->stop();
    socket->disconnect(this);
    socket->abort();
    // It may be emitting a signal right now; let the event loop delete it.
    socket->deleteLater();
    if (FSocketCopy >= 0) {
        ::close(FSocketCopy);
        FSocketCopy = -1;
    }
}

void TTelnetClient::SendChar(char c)
{
    if (!FOpen || !FSocket)
        throw ESocketError(QStringLiteral("Not connected."));
    if (c == '\r' && !FCodec.ServerSentCommand())
        Write(QByteArrayLiteral("\r\n"));
    else
        Write(QByteArray(1, c));
}

void TTelnetClient::Write(const QByteArray& bytes)
{
    // A failed send ends the connection; the error goes to the caller, so the
    // end is notified without a failure of its own.
    const auto fail = [this](const QString& message) {
        std::exception_ptr failure = std::exchange(FFailure, nullptr);
        EndConnection(nullptr);
        if (failure)
            std::rethrow_exception(failure); // what the system told of the end
        throw ESocketError(message);
    };
    if (FSocket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("Connection closed by the server."));
    if (FSocket->write(bytes) != bytes.size())
        fail(QStringLiteral("Cannot send: %1").arg(FSocket->errorString()));
    FSocket->flush();
    // Block until the system has taken every byte, for a limited time.
    // Notifications raised on the way only schedule the pump.
    const QDeadlineTimer deadline(FTimeout);
    while (FSocket->bytesToWrite() > 0) {
        if (FSocket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            continue;
        if (FSocket->state() == QAbstractSocket::ConnectedState && deadline.hasExpired())
            fail(QStringLiteral("Cannot send to %1 port %2: %3")
                     .arg(FHost)
                     .arg(FPort)
                     .arg(TimedOutText()));
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            fail(QStringLiteral("Cannot send: %1").arg(FSocket->errorString()));
    }
}

void TTelnetClient::WriteProgress()
{
    // The Telnet answers go out without waiting for them; the server must
    // take them within the time limit all the same.
    if (FSocket && FSocket->bytesToWrite() > 0)
        FWriteTimer->start(FTimeout);
    else
        FWriteTimer->stop();
}

void TTelnetClient::WriteStalled()
{
    if (!FSocket || FSocket->bytesToWrite() == 0)
        return;
    EndConnection(
        std::make_exception_ptr(ESocketError(QStringLiteral("Cannot send to %1 port %2: %3")
                                                 .arg(FHost)
                                                 .arg(FPort)
                                                 .arg(TimedOutText()))));
}

void TTelnetClient::EndConnection(std::exception_ptr failure)
{
    FWriteTimer->stop();
    // A socket the server has closed keeps what it received for delivery.
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
    FFailure = failure;
    FEndOwed = true;
    SchedulePump();
}

void TTelnetClient::SocketFailed(QAbstractSocket::SocketError error)
{
    if (!FSocket || FFailure || FEndOwed)
        return;
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return; // a bounded wait ran out; Write() decides
    case QAbstractSocket::RemoteHostClosedError:
        if (!PeerReset())
            return; // the server's orderly close
        FFailure = std::make_exception_ptr(ESocketError(
            QStringLiteral("Connection to %1 port %2 reset by peer.").arg(FHost).arg(FPort)));
        return;
    default:
        FFailure = std::make_exception_ptr(
            ESocketError(QStringLiteral("Connection to %1 port %2 failed: %3")
                             .arg(FHost)
                             .arg(FPort)
                             .arg(FSocket->errorString())));
        return;
    }
}

bool TTelnetClient::PeerReset() const
{
    // The socket layer reports a reset by the peer as the peer's close, and it
    // has closed its descriptor by then. The second descriptor keeps the
    // connection's state: after the peer's orderly close it waits for ours
    // (CLOSE_WAIT), after a reset it is closed. A reset that only answered
    // data sent after the peer's orderly close leaves the error EPIPE behind
    // (a reset of an open connection leaves ECONNRESET, which the read that
    // found it has taken already): the peer closed in order then.
#ifdef TCP_INFO
    if (FSocketCopy < 0)
        return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(FSocketCopy, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        info.tcpi_state != TCP_CLOSE)
        return false;
    int pending = 0;
    size = sizeof pending;
    if (::getsockopt(FSocketCopy, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return true;
    return pending != EPIPE;
#else
    return false;
#endif
}

void TTelnetClient::SchedulePump()
{
    if (FPumpScheduled)
        return;
    FPumpScheduled = true;
    QMetaObject::invokeMethod(this, &TTelnetClient::Pump, Qt::QueuedConnection);
}

void TTelnetClient::Pump()
{
    FPumpScheduled = false;
    if (FBusy) {
        // A notification is running and lets the event loop run (a dialog, a
        // wait): come back once it has returned.
        FPumpWanted = true;
        return;
    }
    if (!FSocket || !FOpen || !(FReading || FEndOwed))
        return;
    if (FReading && FSocket->bytesAvailable() > 0) {
        DeliverChunk(FSocket->read(FSocket->bytesAvailable()));
        // One chunk per turn of the event loop; come back for the rest.
        if (FSocket && (FSocket->bytesAvailable() > 0 || FEndOwed ||
                        FSocket->state() == QAbstractSocket::UnconnectedState))
            SchedulePump();
        return;
    }
    if (FEndOwed || FSocket->state() == QAbstractSocket::UnconnectedState)
        ServerClosed();
}

void TTelnetClient::DeliverChunk(const QByteArray& raw)
{
    TTelnetCodec::TOutput out = FCodec.Feed(raw);
    if (!out.Reply.isEmpty() && FSocket->state() == QAbstractSocket::ConnectedState) {
        // The answers go out before the data is handed on, without waiting
        // for the server to take them (it may be sending more meanwhile). A
        // failure here shows as the end of the connection.
        FSocket->write(out.Reply);
        FSocket->flush();
        if (FSocket->bytesToWrite() > 0 && !FWriteTimer->isActive())
            FWriteTimer->start(FTimeout);
    }
    ++FChunksDelivered;
    try {
        TBusyScope busy(*this);
        if (OnDataAvailable)
            OnDataAvailable(out.Data);
    } catch (...) {
        FReading = false;
        ReportError(std::current_exception());
    }
}

void TTelnetClient::ServerClosed()
{
    const std::exception_ptr failure = std::exchange(FFailure, nullptr);
    DropSocket();
    FOpen = false;
    FReading = false;
    FEndOwed = false;
    FCodec.Reset();
    // A failed connection is an error first, then ends as a closed one does.
    if (failure)
        ReportError(failure);
    try {
        TBusyScope busy(*this);
        if (OnDisconnected)
            OnDisconnected();
    } catch (...) {
        ReportError(std::current_exception());
    }
}

void TTelnetClient::ReportError(std::exception_ptr error)
{
    // Not a notification of the connection: the handler may show a dialog, and
    // a new connection made meanwhile is served as usual.
    try {
        if (OnError)
            OnError(error);
    } catch (...) {
        // Nowhere left to report to; the event loop must not see it.
    }
}
