// The main window under a flood of output, beside a plain socket reader of the
// same server in the same run: the window is shown (offscreen unless the
// caller gives a display, as bench/output-flood.sh does with Xvfb), a script
// run waits for the prompt at the end and answers it, so the output pane, the
// status bar and the runner do their real work.
//
//   volmark_bench_window                 every case below
//   volmark_bench_window crlf MB         MB of 80-column CR LF lines
//   volmark_bench_window lf MB           one line of MB whose pieces end in a bare LF
//   volmark_bench_window flood MB        MB of CR LF lines; a key press during the
//                                        flood, and the last line after the prompt
//
// Throughput counts from the first byte sent to the script's answer, less the
// runner's 200 ms pause before it.

#include "TOutputView.h"
#include "TSpinEdit.h"
#include "TfrmVolmark.h"
#include "log/TLogFile.h"
#include "startup/TStartup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start, TClock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

// CPU seconds (user and system) of the calling thread so far: the window's
// own work, without the server thread's, and steadier than the wall clock
// on a busy machine.
double ThreadCpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const QByteArray kPrompt("router# ");

// Serves one connection on a loopback port: `bytes` of 80-column lines, then
// the prompt; notes when the first byte went out, how much has been sent,
// and when the client's lines arrive.
class TServer {
public:
    TServer(qint64 bytes, const char* lineEnd) : FBytes(bytes)
    {
        for (int i = 0; i < 12000; ++i)
            FBlock += QByteArray(80, static_cast<char>('a' + i % 26)) + lineEnd;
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
        if (FReader.joinable())
            FReader.join();
        ::close(FListener);
    }
    quint16 Port() const { return FPort; }
    qint64 Total() const { return FBytes + kPrompt.size(); }

    std::atomic<qint64> Sent{0};
    TClock::time_point Start;
    std::atomic<bool> Answered{false};
    TClock::time_point AnswerAt; // the script's answer ("done")
    std::atomic<bool> KeyArrived{false};
    TClock::time_point KeyAt; // the typed command ("k")

private:
    void Serve()
    {
        const int fd = ::accept(FListener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FReader = std::thread([this, fd] { Read(fd); });
        Start = TClock::now();
        while (Sent < FBytes) {
            const qint64 n = std::min<qint64>(FBlock.size(), FBytes - Sent);
            const ssize_t w = ::send(fd, FBlock.constData(), static_cast<size_t>(n), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            Sent += w;
        }
        ::send(fd, kPrompt.constData(), static_cast<size_t>(kPrompt.size()), MSG_NOSIGNAL);
        Sent += kPrompt.size();
        while (!FClosed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    }
    void Read(int fd)
    {
        char buffer[4096];
        ssize_t n;
        QByteArray line;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                if (line.contains("done") && !Answered) {
                    AnswerAt = TClock::now();
                    Answered = true;
                } else if (line.contains('k') && !KeyArrived) {
                    KeyAt = TClock::now();
                    KeyArrived = true;
                }
                line.clear();
            }
        }
        FClosed = true;
    }

    QByteArray FBlock;
    qint64 FBytes;
    int FListener = -1;
    quint16 FPort = 0;
    std::thread FThread;
    std::thread FReader;
    std::atomic<bool> FClosed{false};
};

// The plain reader: reads everything until the prompt, answers, closes.
double PlainReader(qint64 bytes, const char* lineEnd)
{
    TServer server(bytes, lineEnd);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.Port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    FILE* out = std::fopen("plain-reader.out", "wb");
    std::vector<char> buffer(1 << 20);
    qint64 got = 0;
    while (got < server.Total()) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
        got += n;
    }
    std::fclose(out);
    ::send(fd, "done\r\n", 6, MSG_NOSIGNAL);
    while (!server.Answered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(fd);
    std::remove("plain-reader.out");
    return bytes / 1048576.0 / Since(server.Start, server.AnswerAt);
}

struct TWindowResult {
    double MBps = 0;
    double KeyMs = -1;      // key press in the command line to its bytes on the wire
    double LastLineMs = -1; // prompt received to the prompt painted
    double CpuMs = 0;       // the window thread's CPU from the run's start to the answer
};

TWindowResult Window(qint64 bytes, const char* lineEnd, bool flood)
{
    TServer server(bytes, lineEnd);
    TKeyRing keys;
    TfrmVolmark window(keys);
    // The controls, by the names a person knows them by.
    auto* const host = window.findChild<QLineEdit*>(QStringLiteral("edtServer"));
    auto* const port = window.findChild<TSpinEdit*>(QStringLiteral("spnedtPort"));
    auto* const commandLine = window.findChild<QLineEdit*>(QStringLiteral("edtSendCommand"));
    auto* const commandPane = window.findChild<QPlainTextEdit*>(QStringLiteral("mmCommand"));
    auto* const outputPane = window.findChild<TOutputView*>(QStringLiteral("mmLog"));
    auto* const run = window.findChild<QAction*>(QStringLiteral("acRun"));
    host->setText(QStringLiteral("127.0.0.1"));
    port->setValue(server.Port());
    window.resize(900, 700);
    window.show();
    QCoreApplication::processEvents();
    // After showing: FormShow loads the selected script (none) into the pane.
    commandPane->setPlainText(QStringLiteral("router# <?>done"));
    // A person starts the run in a window that is on screen already: the
    // first paint, which the display server may still be busy with, is not
    // part of the flood.
    QElapsedTimer settling;
    settling.start();
    while (
        settling.elapsed() < 300 ||
        (window.windowHandle() && !window.windowHandle()->isExposed() && settling.elapsed() < 5000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    TWindowResult result;
    TClock::time_point keyAt;
    bool keySent = false;
    TClock::time_point promptAt;
    bool promptSeen = false;
    TClock::time_point paintedAt;
    bool painted = false;

    // Paints of the pane: the first one that shows everything received.
    struct TPaintWatch : QObject {
        std::function<void()> OnPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, this, [this] { OnPaint(); });
            return false;
        }
    } watch;
    watch.OnPaint = [&] {
        if (promptSeen && !painted && outputPane->ShownBytes() >= server.Total()) {
            paintedAt = TClock::now();
            painted = true;
        }
    };
    outputPane->viewport()->installEventFilter(&watch);

    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (flood && !keySent && server.Sent > bytes / 2) {
            // A person types a command in the middle of the flood.
            keyAt = TClock::now();
            keySent = true;
            QWidget* field = commandLine;
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_K,
                                                             Qt::NoModifier, QStringLiteral("k")));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return,
                                                             Qt::NoModifier, QStringLiteral("\r")));
        }
        if (!promptSeen && window.Engine().Output().Size() >= server.Total()) {
            promptAt = TClock::now();
            promptSeen = true;
        }
    });
    poll.start();
    commandLine->setFocus();
    const double cpuAtStart = ThreadCpu();
    run->trigger();
    while (!server.Answered || (flood && (!painted || !server.KeyArrived)))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The runner's pause is a sleep: it costs no CPU.
    result.CpuMs = (ThreadCpu() - cpuAtStart) * 1000;
    const double seconds = Since(server.Start, server.AnswerAt) - 0.2; // the runner's pause
    result.MBps = bytes / 1048576.0 / seconds;
    if (flood) {
        result.KeyMs = Since(keyAt, server.KeyAt) * 1000;
        result.LastLineMs = Since(promptAt, paintedAt) * 1000;
    }
    window.Engine().CloseConnection();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    KeepFreedBuffersMapped(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    for (const char* folder : {"Script", "State", "Log"})
        QDir().mkdir(QString::fromLatin1(folder));
    LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));

    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const qint64 megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 0;
    if (!kind.isEmpty()) {
        const char* end = kind == QLatin1String("lf") ? "\n" : "\r\n";
        const qint64 bytes = megabytes * 1048576;
        const double plain = PlainReader(bytes, end);
        const TWindowResult window = Window(bytes, end, kind == QLatin1String("flood"));
        std::printf("case=%s MB=%lld plain_MBps=%.1f window_MBps=%.1f key_ms=%.0f "
                    "last_line_ms=%.0f cpu_ms=%.0f platform=%s\n",
                    argv[1], megabytes, plain, window.MBps, window.KeyMs, window.LastLineMs,
                    window.CpuMs, qPrintable(QGuiApplication::platformName()));
        return 0;
    }
    std::printf("Output through the main window (%s) beside a plain reader:\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-36s %12s %12s %8s\n", "case", "plain MB/s", "window MB/s", "share");
    const std::tuple<const char*, const char*, qint64> cases[] = {
        {"20 MB of 80-column lines, CR LF", "\r\n", 20},
        {"10 MB of one line, bare LF pieces", "\n", 10},
    };
    for (const auto& [name, end, mb] : cases) {
        const double plain = PlainReader(mb * 1048576, end);
        const double shown = Window(mb * 1048576, end, false).MBps;
        std::printf("%-36s %12.1f %12.1f %7.0f%%\n", name, plain, shown, 100 * shown / plain);
    }
    const TWindowResult flood = Window(qint64(50) * 1048576, "\r\n", true);
    std::printf("50 MB flood: key press to the wire %.0f ms, last line on screen %.0f ms after "
                "the prompt\n",
                flood.KeyMs, flood.LastLineMs);
    return 0;
}
