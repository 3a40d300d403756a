// The main window's share of the capture: the same kind of output as
// volmark_bench_capture, through the real window (offscreen) with a script run
// in progress, so the output pane and the status bar do their real work.
// 5 MB each of CR LF lines, bare LF lines, and one line with no break at all.

#include "TfrmVolmark.h"
#include "log/TLogFile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBytes = 5 * 1024 * 1024;

// Serves one connection on a loopback port: `kBytes` of `block`, repeated.
class TServer {
public:
    explicit TServer(QByteArray block) : FBlock(std::move(block))
    {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(FListener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TServer()
    {
        FThread.join();
        ::close(FListener);
    }
    quint16 Port() const { return FPort; }

private:
    void Serve()
    {
        const int fd = ::accept(FListener, nullptr, nullptr);
        qint64 sent = 0;
        while (sent < kBytes) {
            const qint64 n = std::min<qint64>(FBlock.size(), kBytes - sent);
            const ssize_t w = ::send(fd, FBlock.constData(), static_cast<size_t>(n), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            sent += w;
        }
        ::shutdown(fd, SHUT_WR);
        char sink[64];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    }

    QByteArray FBlock;
    int FListener = -1;
    quint16 FPort = 0;
    std::thread FThread;
};

double Run(const char* lineEnd)
{
    QByteArray block;
    for (int i = 0; i < 1000; ++i)
        block += QByteArray(80, static_cast<char>('a' + i % 26)) + lineEnd;
    TServer server(block);
    TfrmVolmark window;
    window.SetHostText(QStringLiteral("127.0.0.1"));
    window.SetPortValue(server.Port());
    window.SetCommandPaneText(QStringLiteral("never-seen-prompt#<?>show version"));
    window.show();
    QElapsedTimer clock;
    clock.start();
    window.acRun->trigger();
    while (window.TelnetConnected())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    for (const char* folder : {"Script", "State", "Log"})
        QDir().mkdir(QString::fromLatin1(folder));
    LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));

    std::printf("Output through the main window (offscreen), script run in progress, 5 MB each:\n");
    std::printf("%-34s %8s %9s\n", "case", "MB/s", "seconds");
    const std::pair<const char*, const char*> cases[] = {
        {"80-column lines, CR LF", "\r\n"},
        {"80-column lines, bare LF", "\n"},
        {"one line without any break", ""},
    };
    for (const auto& [name, end] : cases) {
        const double seconds = Run(end);
        std::printf("%-34s %8.1f %9.2f\n", name, kBytes / 1048576.0 / seconds, seconds);
    }
    return 0;
}
