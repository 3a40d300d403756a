/*
 * Connects an SSH session in two stages: a TCP connect driven by the event loop, then a detached
 * thread running RunSshSession on a duplicate of the socket. The client and that thread share a
 * TSshLink, which holds a mutex, a wake eventfd, read credits, outgoing bytes and the answers to
 * host-key and password questions. Every session event is a closure that checks the generation
 * counter, so events from an earlier open, or from after Close or Fail, are dropped. Received
 * chunks are queued and handed out one per event-loop turn by Deliver, and the session's end is
 * handed out only after the last queued chunk. Sent bytes are appended to the link, and a write
 * timer ends the connection when the server takes none of them in time.
 */
#include "ssh/TSshClient.h"

#include "common/TErrors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMetaObject>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// How long the client's end waits for its session thread to finish.
constexpr auto kSessionEndWait = std::chrono::seconds(2);

} // namespace

// Both timers are single-shot. FDeadline bounds the whole connect, including the TCP and SSH
// stages, and FWriteTimer bounds how long sent bytes may stay untaken by the server.
TSshClient::TSshClient(QObject* parent) : QObject(parent)
{
    FDeadline.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this, &TSshClient::ConnectTimedOut);
    FWriteTimer.setSingleShot(true);
    connect(&FWriteTimer, &QTimer::timeout, this, &TSshClient::WriteStalled);
}

TSshClient::~TSshClient()
{
    // No notification from here: the owner is going away. The session ends
    // at once once its socket is shut down; it is waited for a moment so
    // that nothing of it outlives the program's own end.
    const std::shared_ptr<TSshLink> link = FLink;
    LetGo();
    FSocket.reset();
    if (link) {
        std::unique_lock lock(link->Mutex);
        // Waits at most kSessionEndWait, two seconds, for the session thread to report Finished; a
        // session still running after that is not waited for.
        link->Changed.wait_for(lock, kSessionEndWait, [&] { return link->Finished; });
    }
}

// ---------------------------------------------------------------- open

void TSshClient::Open()
{
    if (FOpen || FConnecting)
        throw ESocketError(QStringLiteral("Already connected."));
    // Everything left over from a previous connection is reset before the new attempt starts.
    FFailureText.clear();
    FChunks.clear();
    FEnd.reset();
    FUnsent = 0;
    FLastCr = false;
    FHeld = false;
    FReadingStopped = false;
    FConnecting = true;
    // Each callback of this attempt compares its copy of this number with FGeneration. A later
    // Open, Close or Fail increments it, so any stale outcome is ignored.
    const quint64 generation = ++FGeneration;
    FDeadline.start(FTimeout);
    // An out-of-range port is reported through a queued call, like any other connect failure,
    // instead of being thrown from Open.
    if (FPort < 1 || FPort > 65535) {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == FGeneration && FConnecting)
                    Fail(QStringLiteral("Port %1 is out of range (1 to 65535).").arg(FPort));
            },
            Qt::QueuedConnection);
        return;
    }
    FSocket = std::make_unique<TTcpSocket>();
    FSocket->StartConnect(FHost, static_cast<quint16>(FPort), QDeadlineTimer(FTimeout),
                          [this, generation](TTcpSocket::TConnect outcome) {
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, generation, outcome] {
                                      if (generation == FGeneration && FConnecting)
                                          TcpDone(outcome);
                                  },
                                  Qt::QueuedConnection);
                          });
}

void TSshClient::TcpDone(TTcpSocket::TConnect outcome)
{
    if (outcome != TTcpSocket::TConnect::Connected) {
        Fail(QStringLiteral("SSH: cannot connect to %1 port %2: %3")
                 .arg(FHost)
                 .arg(FPort)
                 .arg(outcome == TTcpSocket::TConnect::TimedOut ? TimedOutText()
                                                                : FSocket->ErrorText()));
        return;
    }
    // The client keeps FFd so that LetGo can shut the socket down, while the session works on its
    // own duplicate. A shutdown through either descriptor affects the socket they share.
    FFd = FSocket->TakeDescriptor();
    FSocket.reset();
    const int sessionFd = FFd >= 0 ? ::dup(FFd) : -1;
    // The eventfd lets Wake interrupt the session thread's waits. If either descriptor cannot be
    // made, errno is read before the close calls, which could change it.
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (sessionFd < 0 || wakeFd < 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        if (sessionFd >= 0)
            ::close(sessionFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        Fail(
            QStringLiteral("SSH: cannot connect to %1 port %2: %3").arg(FHost).arg(FPort).arg(why));
        return;
    }
    auto link = std::make_shared<TSshLink>();
    link->Receiver = this;
    link->WakeFd = wakeFd;
    // Deliver adds one credit for each chunk it takes off the queue.
    link->Credits = TSshLink::InitialCredits;
    FLink = link;

    // Each event belongs to this open: one that arrives after the client has
    // let go of it is dropped.
    const quint64 generation = FGeneration;
    const auto mine = [this, generation] { return generation == FGeneration; };
    auto events = std::make_shared<TSshEvents>();
    events->Connected = [this, mine] {
        if (mine())
            SessionConnected();
    };
    events->ConnectFailed = [this, mine](const QString& message) {
        if (mine() && FConnecting)
            Fail(message);
    };
    events->HostKeyUnknown = [this, mine](const TSshHostKey& key) {
        if (mine() && FConnecting)
            HostKeyUnknown(key);
    };
    events->PasswordNeeded = [this, mine] {
        if (!mine() || !FConnecting)
            return;
        // A password prompt pauses the deadline, as a host-key question does. Without a handler,
        // the answer is no password.
        FDeadlineLeft = FDeadline.remainingTime();
        FDeadline.stop();
        if (OnPasswordNeeded)
            OnPasswordNeeded();
        else
            AnswerPassword(std::nullopt);
    };
    events->Data = [this, mine](const QByteArray& chunk) {
        if (mine())
            SessionData(chunk);
    };
    events->Sent = [this, mine](qint64 bytes) {
        if (mine())
            SessionSent(bytes);
    };
    events->Ended = [this, mine](const QString& failure) {
        if (mine())
            SessionEnded(failure);
    };

    TSshSettings settings;
    settings.Host = FHost;
    settings.Port = FPort;
    settings.User = FUser;
    settings.Terminal = FTerminal;
    settings.SshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    // The remaining deadline is rounded up to whole seconds, with a minimum of one. For example,
    // 14001 ms left gives 15, and 0 ms left gives 1.
    settings.TimeoutSeconds = std::max(1, (FDeadline.remainingTime() + 999) / 1000);
    // The password comes from the first of these that is present: a password set on the client,
    // asking through OnPasswordNeeded, or the environment variable. When none is present, neither
    // Password nor AskPassword is set.
    if (FPassword) {
        settings.Password = FPassword;
    } else if (OnPasswordNeeded) {
        settings.AskPassword = true;
    } else if (!qEnvironmentVariableIsEmpty(PasswordVariable)) {
        settings.Password = qgetenv(PasswordVariable);
    }
    FPassword.reset(); // never kept beyond its connection
    // The thread is detached, so its end is seen only through the link's Finished flag, which the
    // destructor waits for.
    std::thread(RunSshSession, sessionFd, std::move(settings), std::move(link), std::move(events))
        .detach();
}

void TSshClient::HostKeyUnknown(const TSshHostKey& key)
{
    // The user's time to decide does not count against the deadline.
    FDeadlineLeft = FDeadline.remainingTime();
    FDeadline.stop();
    if (OnUnknownHostKey)
        OnUnknownHostKey(key);
    else
        AnswerHostKey(false);
}

void TSshClient::AnswerHostKey(bool accept)
{
    // An answer that comes after the connect has ended or failed is ignored.
    if (!FLink || !FConnecting)
        return;
    {
        const std::lock_guard lock(FLink->Mutex);
        FLink->HostKeyAnswer = accept;
    }
    FLink->Wake();
    // The deadline restarts with the time that was left when the question came, at least 1 ms, so
    // a deadline that had already run out still fires.
    if (!FDeadline.isActive())
        FDeadline.start(std::max(1, FDeadlineLeft));
}

void TSshClient::AnswerPassword(const std::optional<QByteArray>& password)
{
    if (!FLink || !FConnecting)
        return;
    {
        const std::lock_guard lock(FLink->Mutex);
        FLink->PasswordAnswer = password;
    }
    FLink->Wake();
    if (!FDeadline.isActive())
        FDeadline.start(std::max(1, FDeadlineLeft));
}

void TSshClient::SessionConnected()
{
    FConnecting = false;
    FDeadline.stop();
    FOpen = true;
    try {
        const TBusy busy(*this);
        if (OnConnected)
            OnConnected();
    } catch (...) {
        // The handler refused the connection: close it quietly.
        LetGo();
        FOpen = false;
        FChunks.clear();
        FEnd.reset();
        FFailureText = ErrorMessageOf(std::current_exception());
        if (OnConnectFailed)
            OnConnectFailed(std::current_exception());
        return;
    }
    // Chunks that arrived while OnConnected was running are delivered from here.
    ScheduleDeliver();
}

void TSshClient::ConnectTimedOut()
{
    if (FConnecting)
        Fail(QStringLiteral("SSH: cannot connect to %1 port %2: %3")
                 .arg(FHost)
                 .arg(FPort)
                 .arg(TimedOutText()));
}

void TSshClient::Fail(const QString& message)
{
    // The generation is incremented first, so every pending callback of this attempt is already a
    // no-op when OnConnectFailed runs.
    ++FGeneration;
    LetGo();
    FSocket.reset();
    FConnecting = false;
    FDeadline.stop();
    FFailureText = message;
    if (OnConnectFailed)
        OnConnectFailed(std::make_exception_ptr(ESocketError(message)));
}

void TSshClient::LetGo()
{
    if (FLink) {
        {
            const std::lock_guard lock(FLink->Mutex);
            FLink->Abandoned = true;
            FLink->Receiver = nullptr;
        }
        FLink->Wake();
        FLink.reset();
    }
    if (FFd >= 0) {
        // Whatever libssh call the session is in returns.
        ::shutdown(FFd, SHUT_RDWR);
        ::close(FFd);
        FFd = -1;
    }
    FWriteTimer.stop();
}

// ---------------------------------------------------------------- close

void TSshClient::Close()
{
    // OnDisconnected is called even when nothing was open or connecting.
    ++FGeneration;
    LetGo();
    FSocket.reset();
    FOpen = false;
    FConnecting = false;
    FDeadline.stop();
    FChunks.clear();
    FEnd.reset();
    FHeld = false;
    if (OnDisconnected)
        OnDisconnected();
}

// ---------------------------------------------------------------- data

void TSshClient::SetReading(bool on)
{
    // Holding stops Deliver but not the session: its chunks keep queuing until the session's
    // credits run out.
    FHeld = !on;
    if (on)
        ScheduleDeliver();
}

void TSshClient::SessionData(const QByteArray& chunk)
{
    FChunks.push_back(chunk);
    ScheduleDeliver();
}

void TSshClient::SessionEnded(const QString& failure)
{
    FEnd = failure;
    ScheduleDeliver();
}

void TSshClient::ScheduleDeliver()
{
    if (FDeliverScheduled)
        return;
    // At most one Deliver is queued at a time. The flag is cleared when Deliver starts, so a
    // handler that arrives during delivery can queue the next one.
    FDeliverScheduled = true;
    QMetaObject::invokeMethod(this, &TSshClient::Deliver, Qt::QueuedConnection);
}

void TSshClient::Deliver()
{
    FDeliverScheduled = false;
    // While a notification is running, delivery waits instead of calling a handler from inside
    // another handler.
    if (FBusy) {
        FDeliverWanted = true; // once the running notification has returned
        return;
    }
    if (!FOpen || FHeld)
        return; // held: SetReading(true) schedules it again
    if (!FChunks.empty() && !FReadingStopped) {
        // One chunk per turn of the event loop, as the Telnet client reads.
        const QByteArray chunk = std::move(FChunks.front());
        FChunks.erase(FChunks.begin());
        if (FLink) {
            {
                const std::lock_guard lock(FLink->Mutex);
                ++FLink->Credits;
            }
            FLink->Wake();
        }
        try {
            const TBusy busy(*this);
            if (OnDataAvailable)
                OnDataAvailable(chunk);
        } catch (...) {
            // Nothing more of this connection is read; it stays open until
            // it is closed.
            FReadingStopped = true;
            ReportError(std::current_exception());
        }
        // Deliver reschedules itself while chunks or an end remain. For example, three queued
        // chunks take three event-loop turns, and the end comes only after the third.
        if (!FChunks.empty() || FEnd)
            ScheduleDeliver();
        return;
    }
    // After a data handler has thrown, the end is never delivered, and the connection stays open
    // until Close.
    if (FReadingStopped || !FEnd)
        return;
    EndConnection();
}

void TSshClient::EndConnection()
{
    // An empty failure means the server closed normally: no error is reported, only
    // OnDisconnected.
    const QString failure = FEnd.value_or(QString());
    LetGo();
    FOpen = false;
    FChunks.clear();
    FEnd.reset();
    if (!failure.isEmpty()) {
        FFailureText = failure;
        ReportError(std::make_exception_ptr(ESocketError(failure)));
    }
    try {
        const TBusy busy(*this);
        if (OnDisconnected)
            OnDisconnected();
    } catch (...) {
        ReportError(std::current_exception());
    }
}

void TSshClient::ReportError(std::exception_ptr error)
{
    try {
        if (OnError)
            OnError(std::move(error));
    } catch (...) {
        // Nowhere left to report to; the event loop must not see it.
    }
}

// ---------------------------------------------------------------- send

void TSshClient::SendChar(char c)
{
    if (!FOpen || !FLink)
        throw ESocketError(QStringLiteral("Not connected."));
    // The end the session has seen and not told yet: its failure, or the
    // server's close.
    if (FEnd)
        throw ESocketError(FEnd->isEmpty() ? QStringLiteral("SSH: connection closed by the server.")
                                           : *FEnd);
    // Enter is CR on a terminal; the LF of a CR LF line end is not sent.
    const bool afterCr = std::exchange(FLastCr, c == '\r');
    if (c == '\n' && afterCr)
        return;
    {
        const std::lock_guard lock(FLink->Mutex);
        FLink->Outgoing.append(c);
    }
    // The write timer starts with the first unsent byte, and SessionSent restarts or stops it as
    // the server takes bytes.
    if (FUnsent++ == 0)
        FWriteTimer.start(FTimeout);
    FLink->Wake();
}

void TSshClient::SessionSent(qint64 bytes)
{
    // The count is clamped at zero, so the session reporting more bytes sent than are counted
    // cannot make it negative.
    FUnsent = std::max<qint64>(0, FUnsent - bytes);
    if (FUnsent == 0)
        FWriteTimer.stop();
    else
        FWriteTimer.start(FTimeout); // the server takes them: its time starts over
}

void TSshClient::WriteStalled()
{
    if (!FOpen || FUnsent == 0)
        return;
    // What waits to be read is dropped with the connection, as over Telnet.
    FChunks.clear();
    // Clearing FReadingStopped lets Deliver reach EndConnection even after an earlier handler
    // error.
    FReadingStopped = false;
    FEnd = QStringLiteral("SSH: cannot send to %1 port %2: %3")
               .arg(FHost)
               .arg(FPort)
               .arg(TimedOutText());
    LetGo();
    // The connection ends at once unless a notification is running or reading is held. When held,
    // the end waits for SetReading(true); otherwise it waits for the queued Deliver.
    if (!FBusy && !FHeld)
        EndConnection();
    else
        ScheduleDeliver();
}
