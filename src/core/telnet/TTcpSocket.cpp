#include "telnet/TTcpSocket.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString ErrorTextOf(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("Connection refused");
    case ETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case ENETUNREACH:
        return QStringLiteral("Network unreachable");
    case EHOSTUNREACH:
        return QStringLiteral("Host unreachable");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    case EPIPE:
    case ECONNRESET:
        return QStringLiteral("The remote host closed the connection");
    default: {
        char buffer[256];
        return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
    }
    }
}

// A name lookup that runs on the system's helper thread, so that the event
// loop goes on meanwhile. A lookup that cannot be cancelled any more still
// writes into its request when it ends: the request then stays allocated.
struct TLookup {
    QByteArray Name;
    QByteArray Service;
    addrinfo Hints{};
    gaicb Request{};
};

// The addresses of `host` when it is an address itself (no lookup needed).
addrinfo* NumericAddresses(const QString& host, const QByteArray& service)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list) == 0)
        return list;
    return nullptr;
}

// Starts looking `host` up; null when no lookup can start.
TLookup* StartLookUp(const QString& host, const QByteArray& service)
{
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return nullptr;
    auto* lookup = new TLookup;
    lookup->Name = name;
    lookup->Service = service;
    lookup->Hints.ai_family = AF_UNSPEC;
    lookup->Hints.ai_socktype = SOCK_STREAM;
    lookup->Hints.ai_flags = AI_NUMERICSERV;
    lookup->Request.ar_name = lookup->Name.constData();
    lookup->Request.ar_service = lookup->Service.constData();
    lookup->Request.ar_request = &lookup->Hints;
    gaicb* requests[] = {&lookup->Request};
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        delete lookup;
        return nullptr;
    }
    return lookup;
}

// Ends a lookup that is no longer wanted.
void DropLookUp(TLookup* lookup)
{
    if (!lookup)
        return;
    if (::gai_error(&lookup->Request) == EAI_INPROGRESS &&
        ::gai_cancel(&lookup->Request) == EAI_NOTCANCELED) {
        // The request is left to the lookup, which still writes into it; it
        // is kept for the rest of the process.
        static auto* const abandoned = new std::vector<TLookup*>;
        abandoned->push_back(lookup);
        return;
    }
    if (::gai_error(&lookup->Request) == 0 && lookup->Request.ar_result)
        ::freeaddrinfo(lookup->Request.ar_result);
    delete lookup;
}

} // namespace

TTcpSocket::TTcpSocket() = default;

TTcpSocket::~TTcpSocket()
{
    Close();
}

// A connect under way: the lookup, then one attempt per address tried so
// far, each with its notifier.
struct TTcpSocket::TConnectState {
    QString Host;
    QByteArray Service;
    QDeadlineTimer Deadline;
    std::function<void(TConnect)> Done;
    TLookup* Lookup = nullptr;
    addrinfo* List = nullptr;
    const addrinfo* Next = nullptr; // the address tried next
    struct TAttempt {
        int Fd = -1;
        std::unique_ptr<QSocketNotifier> Notifier;
    };
    std::vector<TAttempt> Attempts;
    int LastError = ECONNREFUSED;
    std::unique_ptr<QTimer> Step;     // the lookup's polling, and the first step
    std::unique_ptr<QTimer> Fallback; // the next address beside the ones under way
    std::unique_ptr<QTimer> Expiry;   // the deadline

    ~TConnectState()
    {
        for (TAttempt& attempt : Attempts) {
            attempt.Notifier.reset();
            if (attempt.Fd >= 0)
                ::close(attempt.Fd);
        }
        if (List)
            ::freeaddrinfo(List);
        DropLookUp(Lookup);
    }
};

void TTcpSocket::StartConnect(const QString& host, quint16 port, QDeadlineTimer deadline,
                              std::function<void(TConnect)> done)
{
    Close();
    FError.clear();
    FErrno = 0;
    auto state = std::make_unique<TConnectState>();
    state->Host = host;
    state->Service = QByteArray::number(port);
    state->Deadline = deadline;
    state->Done = std::move(done);
    state->Step = std::make_unique<QTimer>();
    state->Step->setSingleShot(true);
    state->Step->callOnTimeout([this] { ConnectStep(); });
    state->Fallback = std::make_unique<QTimer>();
    state->Fallback->setSingleShot(true);
    state->Fallback->callOnTimeout([this] {
        if (FConnect && FConnect->Next)
            StartAttempt();
    });
    state->Expiry = std::make_unique<QTimer>();
    state->Expiry->setSingleShot(true);
    state->Expiry->callOnTimeout([this] { EndConnect(TConnect::TimedOut); });
    FConnect = std::move(state);
    if (!deadline.isForever())
        FConnect->Expiry->start(
            static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30)));
    FConnect->Step->start(0); // the outcome always comes from the event loop
}

void TTcpSocket::StartConnectTo(const QStringList& addresses, quint16 port, QDeadlineTimer deadline,
                                std::function<void(TConnect)> done)
{
    StartConnect(QString(), port, deadline, std::move(done));
    // The list is made here, as a lookup would have made it.
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    for (const QString& address : addresses) {
        addrinfo* one = NumericAddresses(address, FConnect->Service);
        if (!one)
            continue;
        *tail = one;
        while (*tail)
            tail = &(*tail)->ai_next;
    }
    FConnect->List = first;
}

// The lookup's part of the connect: the addresses once known, then the first
// attempt.
void TTcpSocket::ConnectStep()
{
    TConnectState& state = *FConnect;
    if (!state.List && !state.Lookup) {
        state.List = NumericAddresses(state.Host, state.Service);
        if (!state.List) {
            state.Lookup = StartLookUp(state.Host, state.Service);
            if (!state.Lookup) {
                FError = QStringLiteral("Host not found");
                EndConnect(TConnect::Failed);
                return;
            }
        }
    }
    if (!state.List) {
        const int status = ::gai_error(&state.Lookup->Request);
        if (status == EAI_INPROGRESS) {
            state.Step->start(5); // asked again shortly: the lookup runs on its own thread
            return;
        }
        state.List = status == 0 ? state.Lookup->Request.ar_result : nullptr;
        delete state.Lookup;
        state.Lookup = nullptr;
        if (!state.List) {
            FError = QStringLiteral("Host not found");
            EndConnect(TConnect::Failed);
            return;
        }
    }
    state.Next = state.List;
    StartAttempt();
}

// Starts connecting to the next address; one that fails at once makes way
// for the one after it.
void TTcpSocket::StartAttempt()
{
    TConnectState& state = *FConnect;
    while (state.Next) {
        const addrinfo* const address = state.Next;
        state.Next = address->ai_next;
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd < 0) {
            state.LastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0)
            error = errno;
        if (error == 0) {
            AttemptReady(fd); // made at once (never the case for TCP, but allowed)
            return;
        }
        if (error != EINPROGRESS && error != EINTR) {
            ::close(fd);
            state.LastError = error;
            continue;
        }
        TConnectState::TAttempt attempt;
        attempt.Fd = fd;
        attempt.Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(attempt.Notifier.get(), &QSocketNotifier::activated,
                         attempt.Notifier.get(), [this, fd] { AttemptReady(fd); });
        state.Attempts.push_back(std::move(attempt));
        if (state.Next)
            state.Fallback->start(FallbackDelay);
        return;
    }
    if (state.Attempts.empty()) {
        Fail(state.LastError);
        EndConnect(TConnect::Failed);
    }
}

// An attempt has been made or refused.
void TTcpSocket::AttemptReady(int fd)
{
    TConnectState& state = *FConnect;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    const auto found = std::find_if(state.Attempts.begin(), state.Attempts.end(),
                                    [fd](const TConnectState::TAttempt& a) { return a.Fd == fd; });
    if (found != state.Attempts.end()) {
        // Its notifier is running this: it goes once the event loop has
        // left it.
        found->Notifier->setEnabled(false);
        found->Notifier.release()->deleteLater();
        state.Attempts.erase(found);
    }
    if (error != 0) {
        ::close(fd);
        state.LastError = error;
        // Refused: the next address at once, or the end once none is left.
        if (state.Next)
            StartAttempt();
        else if (state.Attempts.empty()) {
            Fail(state.LastError);
            EndConnect(TConnect::Failed);
        }
        return;
    }
    FSocket = fd;
    // Characters are sent one at a time and must leave at once.
    const int on = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    FReadNotifier = MakeNotifier(QSocketNotifier::Read, OnReadable);
    FWriteNotifier = MakeNotifier(QSocketNotifier::Write, OnWritable);
    EndConnect(TConnect::Connected);
}

void TTcpSocket::EndConnect(TConnect outcome)
{
    std::unique_ptr<TConnectState> state = std::move(FConnect);
    std::function<void(TConnect)> done = std::move(state->Done);
    // The timers may be the ones running this: they go once the event loop
    // has left them.
    for (std::unique_ptr<QTimer>* timer : {&state->Step, &state->Fallback, &state->Expiry}) {
        (*timer)->stop();
        (*timer)->disconnect();
        timer->release()->deleteLater();
    }
    for (TConnectState::TAttempt& attempt : state->Attempts) {
        attempt.Notifier->setEnabled(false);
        attempt.Notifier.release()->deleteLater();
    }
    state.reset(); // closes the attempts that lost
    if (done)
        done(outcome);
}

// A notifier of the socket, off until watched, that turns itself off when it
// fires and then calls `callback`.
std::unique_ptr<QSocketNotifier> TTcpSocket::MakeNotifier(QSocketNotifier::Type type,
                                                          const std::function<void()>& callback)
{
    auto notifier = std::make_unique<QSocketNotifier>(FSocket, type);
    notifier->setEnabled(false);
    QSocketNotifier* const raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, [raw, &callback] {
        raw->setEnabled(false);
        if (callback)
            callback();
    });
    return notifier;
}

int TTcpSocket::TakeDescriptor()
{
    if (FConnect)
        return -1;
    FReadNotifier.reset();
    FWriteNotifier.reset();
    return std::exchange(FSocket, -1);
}

void TTcpSocket::Close()
{
    if (FConnect) {
        // Called from the attempt's own dispatch at most through `done`, which
        // comes after EndConnect has taken the state: the timers and
        // notifiers here are idle.
        FConnect.reset();
    }
    FReadNotifier.reset();
    FWriteNotifier.reset();
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FPending.clear();
    FPendingFrom = 0;
}

bool TTcpSocket::Fail(int error)
{
    FErrno = error;
    FError = ErrorTextOf(error);
    return false;
}

void TTcpSocket::WatchRead(bool on)
{
    if (FReadNotifier)
        FReadNotifier->setEnabled(on);
}

void TTcpSocket::WatchWrite(bool on)
{
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(on);
}

TTcpSocket::TRead TTcpSocket::Read(QByteArray& into, qint64 max)
{
    if (FSocket < 0) {
        into.resize(0);
        return TRead::Closed;
    }
    // A buffer someone else still holds is left to them.
    if (!into.isDetached() || into.capacity() < max)
        into = QByteArray(static_cast<qsizetype>(max), Qt::Uninitialized);
    else
        into.resize(static_cast<qsizetype>(max));
    ssize_t got = 0;
    do
        got = ::read(FSocket, into.data(), static_cast<size_t>(max));
    while (got < 0 && errno == EINTR);
    const int error = errno;
    into.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
    if (got > 0)
        return TRead::Data;
    if (got == 0)
        return TRead::Closed;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return TRead::Nothing;
    Fail(error);
    return TRead::Failed;
}

bool TTcpSocket::Write(QByteArrayView bytes)
{
    if (FSocket < 0)
        return Fail(ENOTCONN);
    const bool waited = Pending() > 0;
    FPending.append(bytes.data(), bytes.size());
    // Behind bytes that wait, the socket has said it takes nothing more: the
    // bytes wait with them until it says it is writable again.
    return waited || Flush();
}

bool TTcpSocket::Flush()
{
    if (FSocket < 0)
        return Pending() == 0 || Fail(ENOTCONN);
    while (Pending() > 0) {
        const ssize_t sent = ::send(FSocket, FPending.constData() + FPendingFrom,
                                    static_cast<size_t>(Pending()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent < 0)
            return Fail(errno);
        FPendingFrom += sent;
    }
    if (Pending() == 0) {
        FPending.resize(0);
        FPendingFrom = 0;
    } else if (FPendingFrom > FPending.size() / 2) {
        FPending.remove(0, FPendingFrom);
        FPendingFrom = 0;
    }
    return true;
}
