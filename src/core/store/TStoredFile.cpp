#include "store/TStoredFile.h"

#include "common/TErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file descriptor, closed on every path out of the scope.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    // Closes now; returns the errno of a failed close, or 0.
    int Close()
    {
        int err = 0;
        if (FFd >= 0 && ::close(FFd) < 0)
            err = errno;
        FFd = -1;
        return err;
    }

private:
    int FFd;
};

int OpenRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Removes the temporary file unless the replacement went through.
class TTempFileGuard {
public:
    explicit TTempFileGuard(QByteArray path) : FPath(std::move(path)) {}
    ~TTempFileGuard()
    {
        if (!FCommitted)
            ::unlink(FPath.constData());
    }
    TTempFileGuard(const TTempFileGuard&) = delete;
    TTempFileGuard& operator=(const TTempFileGuard&) = delete;
    void Commit() { FCommitted = true; }

private:
    QByteArray FPath;
    bool FCommitted = false;
};

void SyncFile(const QByteArray& path)
{
    TFd fd(OpenRetrying(path, O_RDONLY));
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

} // namespace

QString FileErrorText(const char* action, const QString& path, int err)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(action), path, QString::fromLocal8Bit(std::strerror(err)));
}

QByteArray ReadWholeFile(const QString& path, bool createWhenMissing)
{
    const QByteArray native = QFile::encodeName(path);
    TFd fd(OpenRetrying(native, O_RDONLY));
    if (!fd.IsOpen() && errno == ENOENT && createWhenMissing) {
        const int created = OpenRetrying(native, O_RDONLY | O_CREAT, 0666);
        if (created < 0)
            throw EInOutError(FileErrorText("Cannot create file", path, errno));
        TFd createdFd(created);
        return QByteArray();
    }
    if (!fd.IsOpen())
        throw EInOutError(FileErrorText("Cannot open file", path, errno));

    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError(FileErrorText("Cannot read file", path, errno));
        }
        if (n == 0)
            break;
        all.append(buf, n);
    }
    return all;
}

void WriteWholeFile(const QString& path, const QByteArray& bytes, const QString& reportedPath)
{
    TFd fd(OpenRetrying(QFile::encodeName(path), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!fd.IsOpen())
        throw EInOutError(FileErrorText("Cannot create file", reportedPath, errno));
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.Get(), p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError(FileErrorText("Cannot write file", reportedPath, errno));
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd.Get()) < 0 && errno != EINVAL)
        throw EInOutError(FileErrorText("Cannot write file", reportedPath, errno));
    if (const int err = fd.Close())
        throw EInOutError(FileErrorText("Cannot write file", reportedPath, err));
}

void ReplaceFile(const QString& path, const std::function<void(const QString& tempPath)>& writeTemp)
{
    const QByteArray native = QFile::encodeName(path);

    // An existing file must be one we may write, as if it were rewritten in
    // place: a read-only file is refused, not silently replaced.
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            throw EInOutError(FileErrorText("Cannot create file", path, EISDIR));
        TFd probe(OpenRetrying(native, O_WRONLY));
        if (!probe.IsOpen())
            throw EInOutError(FileErrorText("Cannot open file", path, errno));
    }

    // A hidden name beside the file that the script listing never shows
    // (it does not end in ".xml").
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString base = info.fileName().left(64);
    QString tempPath;
    QByteArray tempNative;
    int tempFd = -1;
    for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
        tempPath = QStringLiteral("%1/.%2.%3.tmp")
                       .arg(folder, base)
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        tempNative = QFile::encodeName(tempPath);
        tempFd = OpenRetrying(tempNative, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (tempFd < 0 && errno != EEXIST)
            break;
    }
    if (tempFd < 0)
        throw EInOutError(FileErrorText("Cannot create file", path, errno));
    TTempFileGuard guard(tempNative);
    {
        TFd temp(tempFd);
        if (exists) {
            // Keep the replaced file's permissions and, where allowed, owner.
            if (::fchown(temp.Get(), old.st_uid, old.st_gid) < 0) {
                // Not permitted for other owners' files: the new file is ours.
            }
            ::fchmod(temp.Get(), old.st_mode & 07777);
        }
    }

    writeTemp(tempPath);
    SyncFile(tempNative);

    if (::rename(tempNative.constData(), native.constData()) < 0)
        throw EInOutError(FileErrorText("Cannot create file", path, errno));
    guard.Commit();

    TFd dir(OpenRetrying(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY));
    if (dir.IsOpen())
        ::fsync(dir.Get());
}

void ReplaceFileContent(const QString& path, const QByteArray& bytes)
{
    ReplaceFile(path, [&](const QString& tempPath) { WriteWholeFile(tempPath, bytes, path); });
}
