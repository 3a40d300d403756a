// Many unattended runs at once in one working folder, all writing the one
// session log, against scripted servers that send numbered lines in pieces
// that cut lines anywhere, as devices do. Every line must reach the log once
// and whole, every run must write its entries from "Started" to the closing
// asterisk line, and every run must end with status 0.
//
// VOLMARK_LOAD_BINARY names another binary to measure (the test then prints
// what was lost or split, and fails if anything was).
#include "../batch/BatchFixture.h"

#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 64;
constexpr int kLines = 300;
constexpr int kPiece = 1000; // bytes per write: cuts lines anywhere
const QByteArray kPrompt = "DONE>";

QByteArray NumberedLine(int connection, int line)
{
    const QByteArray head = "C" + QByteArray::number(connection).rightJustified(2, '0') + " L" +
                            QByteArray::number(line).rightJustified(3, '0') + " ";
    return head + QByteArray(70, static_cast<char>('a' + (connection + line) % 26));
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// One listening socket; each connection, in accept order, gets its number and
// is served on a thread of its own: the numbered lines in pieces with short
// pauses, then a prompt without line end, then whatever the client sends is
// read until it closes.
class TPieceServer {
public:
    TPieceServer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(FListen, kRuns) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(addr.sin_port);
        FAccepter = std::thread([this] { Accept(); });
    }
    ~TPieceServer()
    {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FAccepter.join();
        for (std::thread& t : FServers)
            t.join();
    }
    int Port() const { return FPort; }

private:
    void Accept()
    {
        for (int n = 0; n < kRuns; ++n) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            FServers.emplace_back([fd, n] { Serve(fd, n); });
        }
    }
    static void Serve(int fd, int connection)
    {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray all;
        for (int i = 1; i <= kLines; ++i)
            all += NumberedLine(connection, i) + "\r\n";
        all += kPrompt;
        for (qsizetype from = 0; from < all.size(); from += kPiece) {
            const qsizetype n = std::min<qsizetype>(kPiece, all.size() - from);
            WriteAll(fd, all.constData() + from, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }

    int FListen = -1;
    int FPort = 0;
    std::thread FAccepter;
    std::vector<std::thread> FServers;
};

pid_t Spawn(const QByteArray& binary, const QByteArray& argument, const QByteArray& folder)
{
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith("QT_QPA_PLATFORM=") && !entry.startsWith("DISPLAY=") &&
            !entry.startsWith("WAYLAND_DISPLAY="))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    QByteArray bin = binary, arg = argument;
    char* argv[] = {bin.data(), arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, bin.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

TEST(ParallelRunsLoad, EveryLineOnceAndWholeEveryRunFromStartToEnd)
{
    const QByteArray override = qgetenv("VOLMARK_LOAD_BINARY");
    const QByteArray binary = override.isEmpty() ? QByteArray(VOLMARK_BINARY) : override;
    TTempWorkDir work;
    ASSERT_TRUE(QDir().mkpath("Script"));
    ASSERT_TRUE(QDir().mkpath("Log"));
    TPieceServer server;
    for (int r = 0; r < kRuns; ++r)
        WriteFileBytes(QStringLiteral("Script/run%1.xml").arg(r),
                       ScriptDocument(QStringLiteral("127.0.0.1"), server.Port(),
                                      {QString::fromLatin1(kPrompt)})); // a stop line

    // Another Volmark process is at work in the folder the whole time (as in
    // a busy cron slot), so no run's start-up trim may cut the log.
    const int lock = ::open("Log/Telnet.log.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_SH), 0);

    std::vector<pid_t> pids;
    for (int r = 0; r < kRuns; ++r) {
        pids.push_back(Spawn(binary, "run" + QByteArray::number(r), work.Path().toLocal8Bit()));
        ASSERT_GT(pids.back(), 0);
    }
    int failed = 0;
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    ::close(lock);
    EXPECT_EQ(failed, 0) << "runs that did not end with status 0";

    const QByteArray log = ReadFileBytes("Log/Telnet.log");
    const QList<QByteArray> lines = log.split('\n');
    QHash<QByteArray, int> seen;
    int split = 0, separators = 0;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == QByteArray(51, '*')) {
            ++separators;
            continue;
        }
        const qsizetype at = line.indexOf(" L");
        if (line.startsWith('C') && at == 3) {
            const int c = line.mid(1, 2).toInt(), n = line.mid(5, 3).toInt();
            if (line == NumberedLine(c, n)) {
                ++seen[line];
                continue;
            }
        }
        if (line.contains("aaaaa") || QRegularExpression(QStringLiteral("C\\d\\d L\\d\\d\\d"))
                                          .match(QString::fromLatin1(line))
                                          .hasMatch())
            ++split;
    }
    int lost = 0, repeated = 0;
    for (int c = 0; c < kRuns; ++c)
        for (int n = 1; n <= kLines; ++n) {
            const int count = seen.value(NumberedLine(c, n));
            lost += count == 0;
            repeated += count > 1;
        }
    const QList<TLogEntry> entries = ParseLogEntries(log);
    auto count = [&entries](const char* tag, const char* text) {
        return entries.count(TLogEntry{QString::fromLatin1(tag), QString::fromLatin1(text)});
    };
    std::printf("load: %d runs x %d lines: %d lost, %d split, %d repeated; %d runs failed\n", kRuns,
                kLines, lost, split, repeated, failed);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(separators, 2 * kRuns);
    EXPECT_EQ(count("App", "Started"), kRuns);
    EXPECT_EQ(count("Connect", "Connected"), kRuns);
    EXPECT_EQ(count("App", "DoCommand_WM_QUIT2"), kRuns);
    EXPECT_EQ(count("APP", "Terminated"), kRuns);
    // Every heading is followed by its body: no other line falls between.
    EXPECT_EQ(LogHeadingCount(log), entries.size()) << "an entry's heading without its body";
}

} // namespace
