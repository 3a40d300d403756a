#include "telnet/TTcpSocket.h"

#include <QSocketNotifier>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// The milliseconds left before `deadline`, as poll() takes them.
int PollWait(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    const qint64 left = deadline.remainingTime();
    return static_cast<int>(std::min<qint64>(left < 0 ? 0 : left, 1 << 30));
}

// A name lookup that runs on the system's helper thread, so that its wait
// can end at the deadline. A lookup that cannot be cancelled any more still
// writes into its request when it ends: the request then stays allocated.
struct TLookup {
    QByteArray Name;
    QByteArray Service;
    addrinfo Hints{};
    gaicb Request{};
};

// The addresses of `host`; null when it has none. `timedOut` tells a lookup
// that did not end before the deadline.
addrinfo* LookUp(const QString& host, quint16 port, const QDeadlineTimer& deadline, bool& timedOut)
{
    timedOut = false;
    const QByteArray service = QByteArray::number(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // An address needs no lookup.
    if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list) == 0)
        return list;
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
    int status = 0;
    while ((status = ::gai_error(&lookup->Request)) == EAI_INPROGRESS) {
        if (deadline.hasExpired()) {
            if (::gai_cancel(&lookup->Request) == EAI_NOTCANCELED) {
                // The request is left to the lookup, which still writes into
                // it; it is kept for the rest of the process.
                static auto* const abandoned = new std::vector<TLookup*>;
                abandoned->push_back(lookup);
                timedOut = true;
                return nullptr;
            }
            break;
        }
        const int wait = PollWait(deadline);
        timespec step{};
        step.tv_sec = wait < 0 ? 1 : wait / 1000;
        step.tv_nsec = wait < 0 ? 0 : (wait % 1000) * 1000000L;
        ::gai_suspend(requests, 1, &step);
    }
    status = ::gai_error(&lookup->Request);
    list = status == 0 ? lookup->Request.ar_result : nullptr;
    timedOut = status == EAI_CANCELED || status == EAI_INPROGRESS;
    delete lookup;
    return list;
}

} // namespace

TTcpSocket::TTcpSocket() = default;

TTcpSocket::~TTcpSocket()
{
    Close();
}

TTcpSocket::TConnect TTcpSocket::Connect(const QString& host, quint16 port, QDeadlineTimer deadline)
{
    Close();
    FError.clear();
    FErrno = 0;
    bool timedOut = false;
    addrinfo* const list = LookUp(host, port, deadline, timedOut);
    if (!list) {
        if (timedOut)
            return TConnect::TimedOut;
        FError = QStringLiteral("Host not found");
        return TConnect::Failed;
    }
    int lastError = ECONNREFUSED;
    TConnect result = TConnect::Failed;
    for (const addrinfo* address = list; address; address = address->ai_next) {
        if (deadline.hasExpired()) {
            result = TConnect::TimedOut;
            break;
        }
        const int socket =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (socket < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(socket, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS || error == EINTR) {
                // Under way: wait until it is made or refused.
                pollfd ready{socket, POLLOUT, 0};
                int polled = 0;
                while ((polled = ::poll(&ready, 1, PollWait(deadline))) <= 0) {
                    if ((polled == 0 || errno != EINTR) && deadline.hasExpired())
                        break;
                }
                if (polled <= 0) {
                    ::close(socket);
                    result = TConnect::TimedOut;
                    break;
                }
                socklen_t size = sizeof error;
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        if (error != 0) {
            ::close(socket);
            lastError = error;
            continue;
        }
        FSocket = socket;
        result = TConnect::Connected;
        break;
    }
    ::freeaddrinfo(list);
    if (result == TConnect::Failed)
        Fail(lastError);
    if (result != TConnect::Connected)
        return result;

    // Characters are sent one at a time and must leave at once.
    const int on = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    FReadNotifier = MakeNotifier(QSocketNotifier::Read, OnReadable);
    FWriteNotifier = MakeNotifier(QSocketNotifier::Write, OnWritable);
    return TConnect::Connected;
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

void TTcpSocket::Close()
{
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
    FPending.append(bytes.data(), bytes.size());
    return Flush();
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

TTcpSocket::TWait TTcpSocket::WaitWritten(QDeadlineTimer deadline)
{
    for (;;) {
        if (!Flush())
            return TWait::Failed;
        if (Pending() == 0)
            return TWait::Done;
        if (deadline.hasExpired())
            return TWait::TimedOut;
        pollfd ready{FSocket, POLLOUT, 0};
        if (::poll(&ready, 1, PollWait(deadline)) < 0 && errno != EINTR) {
            Fail(errno);
            return TWait::Failed;
        }
    }
}
