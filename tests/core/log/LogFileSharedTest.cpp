// Several processes sharing one log: writers append while other processes
// start up and try to trim the file. A trim must wait for a moment when no
// other process uses the log; every line written must end up in the file
// exactly once and whole, and the trim after the last writer has ended does
// take place.
#include "TestSupport.h"
#include "log/TLogFile.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 5000;
constexpr int kOldLines = 20000;
// Larger than everything the writers add, so a trim only ever drops old lines.
constexpr int kKeep = kWriters * kLinesPerWriter + 500;

// Memory shared with the children: how many writers have finished, and how
// many start-ups the starting process made.
struct TShared {
    std::atomic<int> WritersDone;
    std::atomic<int> Starts;
};

QByteArray WriterLine(int writer, int i)
{
    // Long enough that a line cut by a competing write would show.
    return "w" + QByteArray::number(writer) + "-" + QByteArray::number(i).rightJustified(4, '0') +
           " " + QByteArray(120, static_cast<char>('a' + writer));
}

// Runs `body` in a child process that starts once the parent closes the
// write end of the `start` pipe.
pid_t Spawn(const int (&start)[2], const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(start[1]);
        char c;
        while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
        }
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return pid;
}

TEST(LogFileShared, WritersAndTrimmerLoseAndSplitNothing)
{
    TTempWorkDir dir;
    QByteArray old;
    for (int i = 0; i < kOldLines; ++i)
        old += "old-" + QByteArray::number(i).rightJustified(5, '0') + "\r\n";
    WriteFileBytes(QStringLiteral("shared.log"), old);

    void* mem =
        ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = new (mem) TShared{{0}, {0}};

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    QList<pid_t> children;
    for (int w = 0; w < kWriters; ++w)
        children.append(Spawn(start, [w, shared] {
            {
                TLogFile log; // a start-up: trim (or not), then share the log
                log.SetFileName(QStringLiteral("shared.log"));
                log.KeepLastLines(kKeep);
                for (int i = 0; i < kLinesPerWriter; ++i) {
                    // Output cut anywhere, then its line end: only whole
                    // lines may reach the file.
                    const QByteArray line = WriterLine(w, i);
                    log.WriteRaw(line.left(i % 7 * 10));
                    log.WriteRaw(line.mid(i % 7 * 10));
                    log.WriteRaw("\r\n");
                }
            }
            shared->WritersDone.fetch_add(1);
        }));
    // Start-ups keep coming for as long as any writer is still at work.
    children.append(Spawn(start, [shared] {
        do {
            TLogFile log;
            log.SetFileName(QStringLiteral("shared.log"));
            log.KeepLastLines(kKeep);
            shared->Starts.fetch_add(1);
        } while (shared->WritersDone.load() < kWriters);
    }));
    ::close(start[0]);
    ::close(start[1]); // all children start together

    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    }
    const int starts = shared->Starts.load();
    ::munmap(mem, sizeof(TShared));
    {
        TLogFile log; // the next start, alone
        log.SetFileName(QStringLiteral("shared.log"));
        log.KeepLastLines(kKeep);
    }

    const QByteArray all = ReadFileBytes(QStringLiteral("shared.log"));
    ASSERT_TRUE(all.endsWith("\r\n"));
    QList<QByteArray> lines = all.split('\n');
    lines.removeLast(); // the empty text after the last line end

    QHash<int, int> nextOfWriter; // writer -> index of its next expected line
    int firstOld = -1, lastOld = -1, oldCount = 0;
    for (const QByteArray& raw : lines) {
        ASSERT_TRUE(raw.endsWith('\r')) << "line without CR LF: " << raw.constData();
        const QByteArray line = raw.chopped(1);
        if (line.startsWith("old-")) {
            const int n = line.mid(4).toInt();
            ASSERT_EQ(line, "old-" + QByteArray::number(n).rightJustified(5, '0'));
            if (firstOld < 0)
                firstOld = n;
            else
                ASSERT_EQ(n, lastOld + 1) << "old lines are not one contiguous run";
            lastOld = n;
            ++oldCount;
            continue;
        }
        ASSERT_TRUE(line.startsWith('w')) << "foreign or cut line: " << line.constData();
        const int w = line.mid(1, line.indexOf('-') - 1).toInt();
        ASSERT_TRUE(w >= 0 && w < kWriters) << line.constData();
        const int i = nextOfWriter.value(w, 0);
        ASSERT_EQ(line, WriterLine(w, i)) << "a line was lost, repeated or cut";
        nextOfWriter[w] = i + 1;
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(nextOfWriter.value(w), kLinesPerWriter) << "writer " << w << " lost lines";
    EXPECT_EQ(lastOld, kOldLines - 1) << "the newest old lines must survive";
    EXPECT_LT(oldCount, kOldLines) << "no trim took place";
    EXPECT_EQ(lines.size(), kKeep) << "the final trim keeps exactly the last lines";
    EXPECT_GE(starts, 1);
}

} // namespace
