#include "TDisplayCheck.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool IsX11Platform(const QString& platform)
{
    return platform == QLatin1String("xcb");
}

bool IsWaylandPlatform(const QString& platform)
{
    // wayland, wayland-egl, wayland-brcm, ...: all clients of a compositor.
    return platform.startsWith(QLatin1String("wayland"));
}

// SIGPIPE ignored while it lives: a server that closes the connection while
// the probe writes to it must not end the program.
class TSigPipeIgnored {
public:
    TSigPipeIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &FPrevious);
    }
    ~TSigPipeIgnored() { ::sigaction(SIGPIPE, &FPrevious, nullptr); }
    TSigPipeIgnored(const TSigPipeIgnored&) = delete;
    TSigPipeIgnored& operator=(const TSigPipeIgnored&) = delete;

private:
    struct sigaction FPrevious = {};
};

// The value of a variable in quotes, its control characters shown as "?" so
// that the message stays one line whatever the variable holds.
QString Quoted(const QByteArray& value)
{
    QString text = QString::fromLocal8Bit(value);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QStringList WindowPlatforms()
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen.isEmpty()) {
        // The toolkit puts wayland first only when the session looks like
        // one; without WAYLAND_DISPLAY the Wayland probe fails anyway, so the
        // order and the session type change nothing here.
        return {QStringLiteral("wayland"), QStringLiteral("xcb")};
    }
    QStringList platforms;
    for (const QByteArray& entry : chosen.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = colon < 0 ? entry : entry.left(colon);
        if (!name.isEmpty())
            platforms.append(QString::fromLocal8Bit(name).toLower());
    }
    return platforms;
}

bool XDisplayAnswers(const QByteArray& display)
{
    if (display.isEmpty())
        return false;
    // libxcb parses the name, finds the socket (abstract, file or TCP) and
    // sends the authorisation the session holds (XAUTHORITY): the same steps
    // the toolkit's X platform takes, so both reach the same verdict.
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
    using TConnect = void* (*)(const char*, int*);
    using THasError = int (*)(void*);
    using TDisconnect = void (*)(void*);
    const auto connect = reinterpret_cast<TConnect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<THasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<TDisconnect>(::dlsym(library, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        TSigPipeIgnored sigPipeIgnored;
        void* connection = connect(display.constData(), nullptr);
        if (connection) {
            answers = hasError(connection) == 0;
            disconnect(connection);
        }
    }
    ::dlclose(library);
    return answers;
}

bool WaylandDisplayAnswers(const QByteArray& display)
{
    if (display.isEmpty())
        return false;
    QByteArray path = display;
    if (!display.startsWith('/')) {
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        if (runtimeDir.isEmpty())
            return false;
        path = runtimeDir + '/' + display;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking: a compositor whose queue of new clients is full is alive
    // (EAGAIN), and the probe never waits for it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const bool answers = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

QString DisplayProblem()
{
    const QStringList platforms = WindowPlatforms();
    bool tryX11 = false;
    bool tryWayland = false;
    for (const QString& platform : platforms) {
        if (IsX11Platform(platform))
            tryX11 = true;
        else if (IsWaylandPlatform(platform))
            tryWayland = true;
        else
            return {}; // offscreen, minimal, vnc, eglfs, ...: no display server
    }
    if (platforms.isEmpty())
        return QStringLiteral("QT_QPA_PLATFORM names no platform");

    QStringList unset;
    QStringList silent;
    if (tryX11) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            unset.append(QStringLiteral("DISPLAY"));
        else if (XDisplayAnswers(display))
            return {};
        else
            silent.append(QStringLiteral("the X display ") + Quoted(display));
    }
    if (tryWayland) {
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        if (display.isEmpty())
            unset.append(QStringLiteral("WAYLAND_DISPLAY"));
        else if (WaylandDisplayAnswers(display))
            return {};
        else
            silent.append(QStringLiteral("the Wayland display ") + Quoted(display));
    }
    QStringList parts;
    if (!silent.isEmpty())
        parts.append(silent.join(QStringLiteral(" and ")) + QStringLiteral(" cannot be opened"));
    if (!unset.isEmpty()) {
        parts.append(unset.join(QStringLiteral(" and ")) + (unset.size() == 1
                                                                ? QStringLiteral(" is not set")
                                                                : QStringLiteral(" are not set")));
    }
    return parts.join(QStringLiteral(", "));
}

bool DisplayAvailable()
{
    return DisplayProblem().isEmpty();
}

QString NoDisplayMessage(const QString& problem)
{
    return QStringLiteral("volmark: no display to open the window on (") + problem +
           QStringLiteral("); to run a stored script without a window, start \"volmark NAME\" "
                          "in its working folder");
}

bool RequireDisplay()
{
    const QString problem = DisplayProblem();
    if (problem.isEmpty())
        return true;
    std::fprintf(stderr, "%s\n", NoDisplayMessage(problem).toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}
