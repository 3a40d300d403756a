#include "telnet/TTelnetClient.h"

#include "common/TErrors.h"

#include <QMetaObject>
#include <QTcpSocket>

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

TTelnetClient::TTelnetClient(QObject* parent) : QObject(parent) {}

TTelnetClient::~TTelnetClient()
{
    // No notification from here: the owner is going away.
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        delete FSocket;
        FSocket = nullptr;
    }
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
    if (!socket->waitForConnected(-1)) {
        const QString message = QStringLiteral("Cannot connect to %1 port %2: %3")
                                    .arg(FHost)
                                    .arg(FPort)
                                    .arg(socket->errorString());
        socket->abort();
        delete socket;
        throw ESocketError(message);
    }
    // Characters are sent one at a time and must leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &TTelnetClient::SchedulePump);
    connect(socket, &QTcpSocket::stateChanged, this, &TTelnetClient::SchedulePump);
    connect(socket, &QTcpSocket::errorOccurred, this, &TTelnetClient::SchedulePump);

    FSocket = socket;
    FCodec.Reset();
    FOpen = true;
    FReading = true;
    try {
        TBusyScope busy(*this);
        if (OnConnected)
            OnConnected();
    } catch (...) {
        // The handler refused the connection: close it quietly.
        DropSocket();
        FOpen = false;
        FReading = false;
        throw;
    }
    // Whatever arrived meanwhile is delivered from the event loop, after
    // Connect() has returned.
    SchedulePump();
}

void TTelnetClient::Disconnect()
{
    DropSocket();
    FOpen = false;
    FReading = false;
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
    socket->disconnect(this);
    socket->abort();
    // It may be emitting a signal right now; let the event loop delete it.
    socket->deleteLater();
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
    if (FSocket->state() != QAbstractSocket::ConnectedState)
        throw ESocketError(QStringLiteral("Connection closed by the server."));
    if (FSocket->write(bytes) != bytes.size())
        throw ESocketError(QStringLiteral("Cannot send: %1").arg(FSocket->errorString()));
    FSocket->flush();
    // Block until the system has taken every byte. Notifications raised on the
    // way only schedule the pump.
    while (FSocket && FSocket->bytesToWrite() > 0) {
        if (!FSocket->waitForBytesWritten(-1))
            throw ESocketError(QStringLiteral("Cannot send: %1").arg(FSocket->errorString()));
    }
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
    if (!FSocket || !FOpen || !FReading)
        return;
    if (FSocket->bytesAvailable() > 0) {
        DeliverChunk(FSocket->read(FSocket->bytesAvailable()));
        // One chunk per turn of the event loop; come back for the rest.
        if (FSocket && (FSocket->bytesAvailable() > 0 ||
                        FSocket->state() == QAbstractSocket::UnconnectedState))
            SchedulePump();
        return;
    }
    if (FSocket->state() == QAbstractSocket::UnconnectedState)
        ServerClosed();
}

void TTelnetClient::DeliverChunk(const QByteArray& raw)
{
    TTelnetCodec::TOutput out = FCodec.Feed(raw);
    if (!out.Reply.isEmpty() && FSocket->state() == QAbstractSocket::ConnectedState) {
        // The answers go out before the data is handed on. A failure here shows
        // as the server's close.
        FSocket->write(out.Reply);
        FSocket->flush();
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
    DropSocket();
    FOpen = false;
    FReading = false;
    FCodec.Reset();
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
