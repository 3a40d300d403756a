#include "telnet/TTelnetClient.h"

#include "common/TErrors.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <cerrno>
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
    FSocket.reset();
}

void TTelnetClient::Open()
{
    if (FOpen || FConnecting)
        throw ESocketError(QStringLiteral("Already connected."));
    FFailureText.clear();
    const quint64 generation = ++FGeneration;
    FConnecting = true;
    if (FPort < 1 || FPort > 65535) {
        // Told as every failed open is: from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == FGeneration && FConnecting)
                    ConnectDone(TTcpSocket::TConnect::Failed);
            },
            Qt::QueuedConnection);
        return;
    }
    auto socket = std::make_unique<TTcpSocket>();
    // The socket's callbacks run inside its own dispatch: they only schedule.
    socket->OnReadable = [this] { SchedulePump(); };
    socket->OnWritable = [this] {
        QMetaObject::invokeMethod(this, &TTelnetClient::WriteReady, Qt::QueuedConnection);
    };
    FSocket = std::move(socket);
    FSocket->StartConnect(FHost, static_cast<quint16>(FPort), QDeadlineTimer(FTimeout),
                          [this, generation](TTcpSocket::TConnect outcome) {
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, generation, outcome] {
                                      if (generation == FGeneration && FConnecting)
                                          ConnectDone(outcome);
                                  },
                                  Qt::QueuedConnection);
                          });
}

void TTelnetClient::ConnectDone(TTcpSocket::TConnect outcome)
{
    FConnecting = false;
    if (outcome != TTcpSocket::TConnect::Connected) {
        if (FPort < 1 || FPort > 65535)
            FFailureText = QStringLiteral("Port %1 is out of range (1 to 65535).").arg(FPort);
        else
            FFailureText =
                QStringLiteral("Cannot connect to %1 port %2: %3")
                    .arg(FHost)
                    .arg(FPort)
                    .arg(outcome == TTcpSocket::TConnect::TimedOut ? TimedOutText()
                                                                   : FSocket->ErrorText());
        DropSocket();
        if (OnConnectFailed)
            OnConnectFailed(std::make_exception_ptr(ESocketError(FFailureText)));
        return;
    }
    FCodec.Reset();
    FOpen = true;
    FReading = true;
    FHeld = false;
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
        FFailureText = ErrorMessageOf(std::current_exception());
        if (OnConnectFailed)
            OnConnectFailed(std::current_exception());
        return;
    }
    // Whatever arrived meanwhile is delivered from the event loop.
    SchedulePump();
}

void TTelnetClient::Close()
{
    // The program ends the connection itself: how it may have failed
    // meanwhile no longer matters, and an open under way is given up.
    ++FGeneration;
    FConnecting = false;
    DropSocket();
    FOpen = false;
    FReading = false;
    FHeld = false;
    FEndOwed = false;
    FFailure = nullptr;
    FCodec.Reset();
    if (OnDisconnected)
        OnDisconnected();
}

void TTelnetClient::SetReading(bool on)
{
    FHeld = !on;
    if (on)
        SchedulePump();
}

void TTelnetClient::DropSocket()
{
    FWriteTimer->stop();
    FAnswersBackedUp = false;
    FSocket.reset();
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
    if (FEndOwed || !FSocket->IsOpen())
        fail(QStringLiteral("Connection closed by the server."));
    // Queued without waiting: what the server does not take goes out once
    // it does, and must be taken within the time limit.
    const bool waiting = FSocket->Pending() > 0;
    if (!FSocket->Write(bytes)) {
        if (std::exception_ptr failure = SocketFailure())
            FFailure = failure; // a reset found by the send is the reason
        fail(QStringLiteral("Cannot send: %1").arg(FSocket->ErrorText()));
    }
    if (FSocket->Pending() > 0) {
        if (!waiting)
            FWriteTimer->start(FTimeout);
        FSocket->WatchWrite(true);
    }
    AnswersTaken();
}

// The server has taken enough of the answers: the reading goes on if it had
// stopped for them.
void TTelnetClient::AnswersTaken()
{
    if (FAnswersBackedUp && FSocket && FSocket->Pending() <= MaxUnsentAnswers) {
        FAnswersBackedUp = false;
        SchedulePump();
    }
}

void TTelnetClient::WriteReady()
{
    // The Telnet answers go out without waiting for them; the server must
    // take them within the time limit all the same.
    if (!FSocket || !FSocket->IsOpen() || FEndOwed || FSocket->Pending() == 0)
        return;
    const qint64 before = FSocket->Pending();
    if (!FSocket->Flush()) {
        // The send took the system's error, so the reading would find a plain
        // end: the error is the reason. A send after the server's orderly
        // close is left to the reading, which finds that close.
        std::exception_ptr failure = SocketFailure();
        if (failure || !FReading)
            EndConnection(failure);
        return;
    }
    AnswersTaken();
    if (FSocket->Pending() == 0) {
        FWriteTimer->stop();
        return;
    }
    if (FSocket->Pending() < before)
        FWriteTimer->start(FTimeout);
    FSocket->WatchWrite(true);
}

void TTelnetClient::WriteStalled()
{
    if (!FSocket || FSocket->Pending() == 0)
        return;
    EndConnection(
        std::make_exception_ptr(ESocketError(QStringLiteral("Cannot send to %1 port %2: %3")
                                                 .arg(FHost)
                                                 .arg(FPort)
                                                 .arg(TimedOutText()))));
    // Told at once rather than after the other timers due now: a server that
    // stopped taking the answers is often silent as long (it waits for the
    // client to read), and the failed send is why the connection ends.
    if (!FBusy)
        Pump();
}

void TTelnetClient::EndConnection(std::exception_ptr failure)
{
    FWriteTimer->stop();
    FSocket->Close();
    FFailure = failure;
    FEndOwed = true;
    SchedulePump();
}

// Why the connection failed, from the system's error of the last read or
// send that failed; none for the answer to a send after an orderly close.
std::exception_ptr TTelnetClient::SocketFailure() const
{
    switch (FSocket->Error()) {
    case EPIPE:
        return nullptr; // the server had closed the connection in order
    case ECONNRESET:
        return std::make_exception_ptr(ESocketError(
            QStringLiteral("Connection to %1 port %2 reset by peer.").arg(FHost).arg(FPort)));
    default:
        return std::make_exception_ptr(
            ESocketError(QStringLiteral("Connection to %1 port %2 failed: %3")
                             .arg(FHost)
                             .arg(FPort)
                             .arg(FSocket->ErrorText())));
    }
}

void TTelnetClient::ReadFailed(TTcpSocket::TRead outcome)
{
    if (outcome == TTcpSocket::TRead::Failed)
        FFailure = SocketFailure();
    FSocket->Close();
    FEndOwed = true;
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
    // Held: SetReading(true) schedules the pump again. An end that a failed
    // send found is told all the same: the program may never read again (it
    // holds the reading after an error), and the connection is gone.
    if (!FSocket || !FOpen || !(FReading || FEndOwed) || (FHeld && !FEndOwed))
        return;
    if (FReading && !FEndOwed) {
        // A server that takes none of the answers gets no more read: each of
        // its requests could add to them. The answers' time limit judges it;
        // the reading goes on once it takes them (AnswersTaken).
        if (FSocket->Pending() > MaxUnsentAnswers) {
            FAnswersBackedUp = true;
            return;
        }
        // One chunk per turn of the event loop; the socket tells when there
        // is more. A close or a failure comes after everything before it.
        const TTcpSocket::TRead outcome = FSocket->Read(FReadBuffer, ReadBufferSize);
        if (outcome == TTcpSocket::TRead::Data) {
            DeliverChunk(FReadBuffer);
            if (FHeld)
                return; // SetReading(true) schedules the pump again
            if (FSocket && FSocket->IsOpen() && FReading && !FEndOwed) {
                if (FSocket->Pending() > MaxUnsentAnswers)
                    FAnswersBackedUp = true;
                else
                    FSocket->WatchRead(true);
            } else if (FEndOwed) {
                SchedulePump();
            }
            return;
        }
        if (outcome == TTcpSocket::TRead::Nothing) {
            FSocket->WatchRead(true);
            return;
        }
        ReadFailed(outcome);
    }
    if (FEndOwed)
        ServerClosed();
}

void TTelnetClient::DeliverChunk(const QByteArray& raw)
{
    TTelnetCodec::TOutput out = FCodec.Feed(raw);
    if (!out.Reply.isEmpty() && FSocket->IsOpen()) {
        // The answers go out before the data is handed on, without waiting
        // for the server to take them (it may be sending more meanwhile). A
        // failure here shows as the end of the connection.
        const bool waiting = FSocket->Pending() > 0;
        if (!FSocket->Write(out.Reply)) {
            // As for a later send of the answers (WriteReady): the error the
            // send took is the reason the connection ends.
            if (std::exception_ptr failure = SocketFailure())
                EndConnection(failure);
        } else if (FSocket->Pending() > 0) {
            if (!waiting)
                FWriteTimer->start(FTimeout);
            FSocket->WatchWrite(true);
        }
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
    if (failure) {
        FFailureText = ErrorMessageOf(failure);
        ReportError(failure);
    }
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
