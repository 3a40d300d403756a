#include "log/TLogFile.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TFileReplace.h"
#include "common/TLocalText.h"
#include "common/TLocaleDateTime.h"
#include "common/TOwnFile.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char kCannotCreate[] = "Не фозможно создать Log File";

EInOutError IoError(const char* action, const QString& file, int err)
{
    return EInOutError(QStringLiteral("%1 \"%2\": %3")
                           .arg(QString::fromLatin1(action), file, qt_error_string(err)));
}

// An open file descriptor holding an exclusive flock. The lock is taken right
// after the open and released by the close, on every path out of the scope.
class TLockedFile {
public:
    // Raises for a symbolic link or a special file in the log's place
    // (common/TOwnFile.h): the log is never written through a link nor
    // waited on as a FIFO.
    TLockedFile(const QString& name, int flags)
    {
        FFd = OpenOwnFile(name, flags);
        if (FFd < 0) {
            FErr = errno;
            return;
        }
        int rc;
        do {
            rc = ::flock(FFd, LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            FErr = errno;
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TLockedFile()
    {
        if (FFd >= 0)
            ::close(FFd); // closing the last descriptor releases the flock
    }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    int Error() const { return FErr; }

    // Closes now and reports a failing close (a write that the system could
    // not complete surfaces here on some file systems).
    void Close(const QString& name)
    {
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) < 0 && errno != EINTR)
            throw IoError("Cannot close", name, errno);
    }

private:
    int FFd = -1;
    int FErr = 0;
};

void WriteAll(int fd, QByteArrayView bytes, const QString& file)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError("Cannot write", file, errno);
        }
        p += n;
        left -= n;
    }
}

QByteArray ReadAll(int fd, const QString& file)
{
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError("Cannot read", file, errno);
        }
        if (n == 0)
            break;
        all.append(buf, n);
    }
    return all;
}

// Lines as a text file reader sees them: a line ends at LF, a CR right before
// the LF belongs to the line end, text after the last LF is a line of its own.
QList<QByteArray> SplitLines(const QByteArray& all)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype lf = all.indexOf('\n', from);
        if (lf < 0) {
            lines.append(all.mid(from));
            break;
        }
        qsizetype end = lf;
        if (end > from && all.at(end - 1) == '\r')
            --end;
        lines.append(all.mid(from, end - from));
        from = lf + 1;
    }
    return lines;
}

} // namespace

TLogFile::~TLogFile()
{
    try {
        Flush();
    } catch (...) {
        // Nothing can report it any more.
    }
    ReleaseSharedLock();
}

void TLogFile::ReleaseSharedLock()
{
    if (FLockFd >= 0)
        ::close(FLockFd); // closing releases the lock
    FLockFd = -1;
}

void TLogFile::SetFileName(const QString& name)
{
    QMutexLocker guard(&FLock);
    if (!FHeld.isEmpty() && !FFileName.isEmpty()) {
        try {
            Flush();
        } catch (const EInOutError&) {
            // The old file is gone; the new one does not get its text.
        }
    }
    FHeld.clear();
    ReleaseSharedLock();
    FFileName = name;
    const QByteArray path = QFile::encodeName(name);
    struct stat st;
    // A link or a special file in the log's place is refused now, before
    // anything is trimmed or written.
    if (StatOwnFile(path, name, &st))
        return; // an existing file is left as it is
    if (errno != ENOENT)
        throw EInOutError(QString::fromUtf8(kCannotCreate));
    const int fd = OpenOwnFile(name, O_WRONLY | O_CREAT, kNewFileMode);
    if (fd < 0 || ::close(fd) < 0)
        throw EInOutError(QString::fromUtf8(kCannotCreate));
}

QString TLogFile::FileName() const
{
    QMutexLocker guard(&FLock);
    return FFileName;
}

void TLogFile::ReadAllLines(QList<QByteArray>& list)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_RDONLY);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    const QByteArray all = ReadAll(f.Fd(), FFileName);
    f.Close(FFileName);
    list.append(SplitLines(all));
}

namespace {

// Opens (creating it when missing) the lock file beside the log. A new lock
// file gets the log's permission bits and group, so whoever may write the log
// may lock it. -1 when it cannot be opened; a link or a special file in its
// place raises.
int OpenLockFile(const QString& logName)
{
    const QByteArray log = QFile::encodeName(logName);
    const QString lockName = logName + QStringLiteral(".lock");
    struct stat st {};
    const bool haveLog = ::lstat(log.constData(), &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = haveLog ? (st.st_mode & 0666) : kNewFileMode;
    int fd = OpenOwnFile(lockName, O_RDONLY);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = OpenOwnFile(lockName, O_RDONLY | O_CREAT, mode);
    if (fd >= 0 && haveLog) {
        if (st.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        }
        ::fchmod(fd, mode);
    }
    return fd;
}

int FlockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Where the last `count` lines of the open file begin, found by reading
// backwards from its end; -1 when it has no more than `count` lines. Lines
// as SplitLines sees them: a final line without LF is a line too.
qint64 StartOfLastLines(int fd, qint64 size, int count, const QString& file)
{
    if (size == 0)
        return -1;
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1)
        throw IoError("Cannot read", file, errno);
    // The LF that ends the line before the kept ones, counted from the end.
    const qint64 wanted = last == '\n' ? qint64(count) + 1 : qint64(count);
    if (wanted == 0)
        return size;
    qint64 found = 0;
    qint64 pos = size;
    char buf[65536];
    while (pos > 0) {
        const qint64 n = std::min<qint64>(sizeof buf, pos);
        pos -= n;
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, buf + got, static_cast<size_t>(n - got), pos + got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw IoError("Cannot read", file, r < 0 ? errno : EIO);
            got += r;
        }
        for (qint64 i = n - 1; i >= 0; --i)
            if (buf[i] == '\n' && ++found == wanted)
                return pos + i + 1;
    }
    return -1;
}

// Copies the file from `from` to its end into `out`, every line ended with
// CR LF: a bare LF gets its CR, a final line without LF gets CR LF. 0 or an
// errno.
int CopyLinesWithCrLf(int in, qint64 from, int out)
{
    char buf[65536];
    QByteArray converted;
    char previous = 0;
    bool any = false;
    for (qint64 pos = from;;) {
        const ssize_t n = ::pread(in, buf, sizeof buf, pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        pos += n;
        any = true;
        converted.resize(0);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n' && previous != '\r')
                converted.append('\r');
            converted.append(buf[i]);
            previous = buf[i];
        }
        if (const int error = TFileOps::WriteAll(out, converted.constData(),
                                                 static_cast<size_t>(converted.size())))
            return error;
    }
    if (any && previous != '\n')
        return TFileOps::WriteAll(out, "\r\n", 2);
    return 0;
}

} // namespace

void TLogFile::KeepLastLines(int count)
{
    count = std::max(count, 0);
    QMutexLocker guard(&FLock);
    if (FLockFd < 0)
        FLockFd = OpenLockFile(FFileName);
    if (FLockFd < 0)
        return; // no way to know whether another process uses the log
    // Not atomic: a shared lock held already is given up first, and taken
    // again below. Nothing is written in between.
    if (FlockRetrying(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        FlockRetrying(FLockFd, LOCK_SH); // another process uses the log
        return;
    }
    try {
        TrimLocked(count);
    } catch (...) {
        FlockRetrying(FLockFd, LOCK_SH);
        throw;
    }
    FlockRetrying(FLockFd, LOCK_SH);
}

void TLogFile::TrimLocked(int count)
{
    // The log's own lock too, against a writer that could not open the lock
    // file; it stays on the old file until the new one has replaced it.
    TLockedFile f(FFileName, O_RDONLY);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    struct stat st {};
    if (::fstat(f.Fd(), &st) != 0)
        throw IoError("Cannot read", FFileName, errno);
    const qint64 start = StartOfLastLines(f.Fd(), st.st_size, count, FFileName);
    if (start < 0)
        return;
    const int in = f.Fd();
    WriteFileReplacing(FFileName,
                       [in, start](int out) { return CopyLinesWithCrLf(in, start, out); });
    f.Close(FFileName);
}

void TLogFile::Append(QByteArrayView head, QByteArrayView body)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_WRONLY | O_APPEND);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    WriteAll(f.Fd(), head, FFileName);
    WriteAll(f.Fd(), body, FFileName);
    f.Close(FFileName);
}

void TLogFile::AppendAfterHeld(const QByteArray& bytes)
{
    QMutexLocker guard(&FLock);
    const QByteArray held = std::exchange(FHeld, QByteArray()); // never written twice
    Append(held, bytes);
}

void TLogFile::WriteRaw(QByteArrayView text)
{
    QMutexLocker guard(&FLock);
    const void* lastLf = ::memrchr(text.data(), '\n', static_cast<size_t>(text.size()));
    if (!lastLf) {
        if (FHeld.size() + text.size() <= MaxHeldLine) {
            FHeld.append(text);
            return;
        }
        AppendAfterHeld(text.toByteArray());
        return;
    }
    // What ends in the last LF goes out now, after the held line; the rest
    // is held (kept even when the write fails: it was never written).
    const qsizetype end = static_cast<const char*>(lastLf) - text.data() + 1;
    const QByteArray held = std::exchange(FHeld, text.sliced(end).toByteArray());
    Append(held, text.first(end));
}

void TLogFile::Flush()
{
    QMutexLocker guard(&FLock);
    if (!FHeld.isEmpty())
        AppendAfterHeld(QByteArray());
}

void TLogFile::WriteLine(const QByteArray& text)
{
    AppendAfterHeld(text + "\r\n");
}

void TLogFile::WriteLine(const QString& text)
{
    WriteLine(ToLocal8(text));
}

void TLogFile::WriteLine(const char* text)
{
    WriteLine(QString::fromUtf8(text));
}

void TLogFile::AddEntry(const QString& tag, const QByteArray& text)
{
    // Heading and body in one write: another process's line never falls
    // between them.
    const QString when = DateTimeText(Now(), QLocale::system());
    AppendAfterHeld(ToLocal8(QStringLiteral("< ") + tag + QStringLiteral(" > ") + when) + "\r\n  " +
                    text + "\r\n");
}

void TLogFile::AddEntry(const QString& tag, const QString& text)
{
    AddEntry(tag, ToLocal8(text));
}

void TLogFile::AddEntry(const QString& tag, const char* text)
{
    AddEntry(tag, QString::fromUtf8(text));
}

void TLogFile::SetClock(std::function<QDateTime()> clock)
{
    QMutexLocker guard(&FLock);
    FClock = std::move(clock);
}

QDateTime TLogFile::Now() const
{
    QMutexLocker guard(&FLock);
    return FClock ? FClock() : QDateTime::currentDateTime();
}

TLogFile& LogFile()
{
    static TLogFile log;
    return log;
}
