/*
 * Implements the raw server on POSIX sockets. The constructor binds a listener to a system-chosen
 * loopback port, and Accept makes one accepted socket the current connection, which the other
 * calls act on. FLock is held whenever FConnection is replaced or closed, so the destructor can
 * shut it down and wake a blocked script thread before joining that thread. FillBacklog keeps its
 * non-blocking client sockets until destruction.
 */
#include "TRawTcpServer.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Waits for `events` on fd; false on time-out.
bool PollFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int result;
    do {
        result = ::poll(&p, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    // Zero means the wait timed out; an error other than EINTR also gives false.
    return result > 0;
}

} // namespace

TRawTcpServer::TRawTcpServer(int backlog, int receiveBuffer) : FReceiveBuffer(receiveBuffer)
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0)
        throw std::runtime_error("raw server: no socket");
    if (receiveBuffer > 0) // set before listening: it sizes the window offered
        ::setsockopt(FListener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, backlog) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(FListener);
        throw std::runtime_error("raw server cannot listen");
    }
    // getsockname reports the port the system picked for port 0.
    FPort = ntohs(address.sin_port);
}

TRawTcpServer::~TRawTcpServer()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Shuts down rather than closes inside the lock, so a recv or poll blocked on these
        // descriptors returns while the descriptor numbers stay valid until the join.
        if (FConnection >= 0)
            ::shutdown(FConnection, SHUT_RDWR);
        ::shutdown(FListener, SHUT_RDWR);
    }
    if (FServer.joinable())
        FServer.join();
    if (FConnection >= 0)
        ::close(FConnection);
    ::close(FListener);
    for (int i = 0; i < FFillerCount; ++i)
        ::close(FFillers[i]);
}

bool TRawTcpServer::FillBacklog()
{
    // Each connect that completes at once or within a second takes one backlog slot; the first
    // that stays unanswered for a second means the queue is full.
    while (FFillerCount < MaxFillers) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        FFillers[FFillerCount++] = fd;
        const sockaddr_in address = Loopback(FPort);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        // Answered at once on loopback while the backlog has room; a second
        // is plenty on a loaded machine.
        if (!PollFor(fd, POLLOUT, 1000))
            return true;
    }
    // Using up all 64 slots without an unanswered connect counts as failure.
    return false;
}

void TRawTcpServer::Serve(std::function<void()> script)
{
    // Joins any earlier script first, so at most one script thread runs at a time.
    if (FServer.joinable())
        FServer.join();
    FServer = std::thread(std::move(script));
}

bool TRawTcpServer::Accept(int timeoutMs)
{
    if (!PollFor(FListener, POLLIN, timeoutMs))
        return false;
    const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // Set on the accepted socket as well as on the listener.
    if (FReceiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &FReceiveBuffer, sizeof FReceiveBuffer);
    std::lock_guard<std::mutex> guard(FLock);
    if (FConnection >= 0)
        ::close(FConnection);
    FConnection = fd;
    FReceived.clear();
    return true;
}

bool TRawTcpServer::Send(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a vanished peer report an error instead of raising SIGPIPE.
        const ssize_t n = ::send(FConnection, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool TRawTcpServer::WaitForText(const QByteArray& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!FReceived.contains(text)) {
        // The time left shrinks across reads, so the whole wait stays within timeoutMs; a closed
        // peer (recv returns 0) or an error ends it with false.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !PollFor(FConnection, POLLIN, static_cast<int>(left)))
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(FConnection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        FReceived.append(buffer, n);
    }
    return true;
}

void TRawTcpServer::Reset()
{
    // Closing with a zero linger time sends RST instead of FIN.
    const linger abortive{1, 0};
    ::setsockopt(FConnection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    CloseAtOnce();
}

void TRawTcpServer::Close()
{
    // FIN first, then read until the client has closed too: closing with
    // unread data would send RST instead.
    ::shutdown(FConnection, SHUT_WR);
    char buffer[4096];
    // Stops on the client's FIN (recv returns 0), on an error, or after 10 seconds without data.
    while (PollFor(FConnection, POLLIN, 10000)) {
        const ssize_t n = ::recv(FConnection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    CloseAtOnce();
}

void TRawTcpServer::CloseAtOnce()
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FConnection >= 0)
        ::close(FConnection);
    // -1 marks that there is no current connection, so later CloseAtOnce calls and the destructor
    // skip the close.
    FConnection = -1;
}
