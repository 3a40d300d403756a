// Throughput and memory of Volmark's output capture, beside a plain reader of
// the same kind of socket that writes what it gets to a file.
//
// A local server sends device-like output: 50 MB of 80-column lines ending in
// CR LF, and 10 MB whose lines end in a bare LF (one endless output line for
// Volmark), in chunks of realistic sizes. Volmark's side is the Telnet client
// and the session with a script run in progress (its expected echo never
// arrives, so every piece is matched), the session log on disk and an output
// pane kept in memory as lines, as the window keeps it.
//
// A second table takes the window's output store alone (everything kept,
// full segments spilled to its file, lines indexed) through 400 MB, as it is
// built and with the huge pages of its line index switched off.
//
// Each measurement runs in a child process of its own, so the peak memory of
// one does not hide in another's: volmark_bench_capture with no argument runs
// them all and prints the tables.

#include "common/TBigAllocator.h"
#include "engine/IRunLines.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"
#include "output/TOutputStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kMB = 1024 * 1024;

struct TDataSet {
    const char* Name;
    qint64 Bytes;
    const char* LineEnd;
};

const TDataSet kCrLf{"crlf", 50 * kMB, "\r\n"};
const TDataSet kLf{"lf", 10 * kMB, "\n"};

// A block of 1000 different device-like lines of 80 columns.
QByteArray MakeBlock(const char* lineEnd)
{
    QByteArray block;
    for (int i = 0; i < 1000; ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "GigabitEthernet0/%-3d is up, line protocol is up  input %9d packets %6d err",
                      i % 48, i * 7919 % 1000000, i % 97);
        QByteArray text(line);
        text = text.leftJustified(80, ' ', true);
        block += text;
        block += lineEnd;
    }
    return block;
}

// Serves one connection: sends `total` bytes of the data set in chunks of
// 256 to 16384 bytes, then closes.
void Serve(int listener, const TDataSet& set)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const QByteArray block = MakeBlock(set.LineEnd);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> chunkSize(256, 16384);
    qint64 sent = 0;
    qsizetype at = 0;
    while (sent < set.Bytes) {
        qint64 n = std::min<qint64>(chunkSize(random), set.Bytes - sent);
        n = std::min<qint64>(n, block.size() - at);
        const ssize_t w = ::send(fd, block.constData() + at, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (w <= 0)
            break;
        sent += w;
        at = (at + w) % block.size();
    }
    ::shutdown(fd, SHUT_WR);
    char sink[256];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

int Listen(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 1) < 0)
        return -1;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

qint64 StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Forgets the peak so far: from now on VmHWM is the peak of what follows.
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The script the benchmark runs: its prompt never comes, so every chunk is
// only captured.
class TBenchLines : public IRunLines {
public:
    QStringList Script{QStringLiteral("never-seen-prompt#<?>show version")};
    int Count() const override { return static_cast<int>(Script.size()); }
    QString Line(int index) const override { return Script.at(index); }
};

// One measurement in this process: prints "bytes seconds peak_kb".
int Measure(const QString& reader, const TDataSet& set)
{
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    quint16 port = 0;
    const int listener = Listen(port);
    if (listener < 0)
        return 1;
    std::thread server(Serve, listener, std::cref(set));

    ResetPeak();
    const qint64 baseKb = StatusKb("VmRSS:");
    QElapsedTimer clock;
    qint64 received = 0;
    double seconds = 0;

    if (reader == QLatin1String("plain")) {
        const int out = ::open("plain.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        clock.start();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
            return 1;
        static char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received += n;
            if (::write(out, buffer, static_cast<size_t>(n)) != n)
                return 1;
        }
        ::close(fd);
        ::close(out);
        seconds = clock.nsecsElapsed() / 1e9;
    } else {
        QDir().mkdir(QStringLiteral("Log"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        TBenchLines lines;
        QEventLoop loop;
        TRunEngine session;
        session.SetLineSource(&lines);
        session.SetHost(QStringLiteral("127.0.0.1"));
        session.SetPort(port);
        session.SetScriptName(QStringLiteral("bench"));
        QObject::connect(&session, &TRunEngine::ConnectionChanged, &loop,
                         [&loop](TConnectionState state) {
                             if (state == TConnectionState::Disconnected)
                                 loop.quit();
                         });
        QObject::connect(&session, &TRunEngine::Failure, &loop, [](const QString&) {
            std::fprintf(stderr, "error while capturing\n");
            std::exit(1);
        });
        clock.start();
        session.Run();
        loop.exec();
        seconds = clock.nsecsElapsed() / 1e9;
        received = QFileInfo(QStringLiteral("Log/Telnet.log")).size();
    }
    const qint64 peakKb = StatusKb("VmHWM:") - baseKb;
    server.join();
    ::close(listener);
    std::printf("%lld %.6f %lld\n", static_cast<long long>(received), seconds,
                static_cast<long long>(peakKb));
    return 0;
}

constexpr qint64 kStoreBytes = 400 * kMB;

// The output store alone: prints "seconds cpu_seconds peak_kb minor_faults"
// (the CPU time says more than the wall time on a busy machine). `variant`:
// "built" (as the program has it) or "no-huge" (the line index without huge
// pages).
int MeasureStore(const QString& variant)
{
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    TOutputStore::TOptions options;
    BigMemory::SetHugePages(variant != QLatin1String("no-huge"));
    const QByteArray block = MakeBlock("\r\n");
    std::mt19937 random(42);
    std::uniform_int_distribution<int> chunkSize(256, 16384);
    ResetPeak();
    const qint64 baseKb = StatusKb("VmRSS:");
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    {
        TOutputStore store(options);
        qint64 added = 0;
        qsizetype at = 0;
        while (added < kStoreBytes) {
            qint64 n = std::min<qint64>(chunkSize(random), kStoreBytes - added);
            n = std::min<qint64>(n, block.size() - at);
            store.Append(QByteArrayView(block.constData() + at, n));
            added += n;
            at = (at + n) % block.size();
        }
        if (store.Size() != kStoreBytes)
            return 1;
        store.MemoryBytes(); // waits for the segments being spilled
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& r) {
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("%.6f %.6f %lld %ld\n", seconds, cpu(after) - cpu(before),
                static_cast<long long>(StatusKb("VmHWM:") - baseKb),
                after.ru_minflt - before.ru_minflt);
    return 0;
}

void StoreTable()
{
    std::printf("Output store alone, 400 MB of CR LF lines as the window keeps them:\n\n");
    std::printf("%-42s %8s %9s %9s %9s %12s\n", "case", "MB/s", "seconds", "CPU s", "peak MB",
                "page faults");
    for (const auto& [variant, label] : {std::pair{"built", "as built (index in huge pages)"},
                                         std::pair{"no-huge", "line index without huge pages"}}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("store"), QString::fromLatin1(variant)});
        const bool ok = child.waitForFinished(600000) && child.exitCode() == 0;
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (!ok || f.size() != 4) {
            std::printf("%-42s  FAILED\n", label);
            continue;
        }
        const double seconds = f[0].toDouble();
        std::printf("%-42s %8.1f %9.3f %9.3f %9.1f %12lld\n", label,
                    kStoreBytes / double(kMB) / seconds, seconds, f[1].toDouble(),
                    f[2].toDouble() / 1024.0, f[3].toLongLong());
    }
}

struct TResult {
    bool Ok = false;
    double MBs = 0;
    double PeakMB = 0;
    double Seconds = 0;
};

TResult RunChild(const QString& reader, const TDataSet& set)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {reader, QString::fromLatin1(set.Name)});
    TResult r;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return r;
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return r;
    r.Seconds = f[1].toDouble();
    r.MBs = set.Bytes / double(kMB) / r.Seconds;
    r.PeakMB = f[2].toDouble() / 1024.0;
    r.Ok = f[0].toLongLong() >= set.Bytes; // the log holds the output and the entries
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("store"))
        return MeasureStore(args[2]);
    if (args.size() == 3)
        return Measure(args[1], args[2] == QLatin1String("lf") ? kLf : kCrLf);

    std::printf("Output capture: Volmark (client + session, run in progress, log on disk,\n"
                "pane kept as lines) beside a plain socket reader writing to a file.\n\n");
    std::printf("%-42s %8s %9s %9s %10s\n", "case", "MB/s", "seconds", "peak MB", "peak/size");
    bool allOk = true;
    double volmarkMBs[2] = {0, 0};
    int row = 0;
    for (const TDataSet* set : {&kCrLf, &kLf}) {
        const TResult plain = RunChild(QStringLiteral("plain"), *set);
        const TResult volmark = RunChild(QStringLiteral("volmark"), *set);
        const double size = set->Bytes / double(kMB);
        const char* label = set == &kCrLf ? "50 MB, CR LF lines" : "10 MB, LF only (one line)";
        for (const auto& [who, r] :
             {std::pair{"plain reader", plain}, std::pair{"Volmark", volmark}}) {
            std::printf("%-42s %8.1f %9.3f %9.1f %9.2fx%s\n",
                        (QByteArray(label) + ", " + who).constData(), r.MBs, r.Seconds, r.PeakMB,
                        r.PeakMB / size, r.Ok ? "" : "  (FAILED)");
            allOk = allOk && r.Ok;
        }
        const double share = volmark.MBs / plain.MBs;
        const bool memoryOk = volmark.PeakMB < 4 * size;
        std::printf("  Volmark at %.1f%% of the plain reader (target >= 10%%): %s\n", 100 * share,
                    share >= 0.10 ? "met" : "MISSED");
        std::printf("  Volmark peak memory %.2fx the output (target < 4x): %s\n\n",
                    volmark.PeakMB / size, memoryOk ? "met" : "MISSED");
        volmarkMBs[row++] = volmark.MBs;
    }
    const double slowdown = volmarkMBs[0] / volmarkMBs[1];
    std::printf("Endless LF line %.2fx slower than CR LF lines (target <= 2x): %s\n\n", slowdown,
                slowdown <= 2.0 ? "met" : "MISSED");
    StoreTable();
    return allOk ? 0 : 1;
}
