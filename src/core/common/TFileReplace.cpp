#include "common/TFileReplace.h"

#include "common/TErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void RaiseFileError(const char* what, const QString& fileName, int error)
{
    throw EInOutError(QStringLiteral("%1 \"%2\". %3")
                          .arg(QString::fromLatin1(what), fileName,
                               QString::fromLocal8Bit(std::strerror(error))));
}

// The permission bits a newly created file gets: 0666 less the umask. Read
// from /proc so the process-wide umask is never changed, not even briefly.
mode_t NewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = static_cast<mode_t>(value);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// The file that is really replaced: the target of a symbolic link, else the name.
QString ReplaceTarget(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return fileName;
}

// Writes the whole content to a fresh temporary file, gives it the mode (and,
// where allowed, the owner) of the file it replaces, flushes it to disk and
// closes it. Returns 0 or the first errno.
int WriteAndClose(int fd, const QByteArray& bytes, const struct stat* replaced)
{
    int error = 0;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        data += n;
        left -= n;
    }
    if (error == 0 && ::fchmod(fd, replaced ? (replaced->st_mode & 07777) : NewFileMode()) != 0)
        error = errno;
    if (replaced && (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid())) {
        // Best effort, as for any editor: only a privileged process can.
        [[maybe_unused]] const int ignored = ::fchown(fd, replaced->st_uid, replaced->st_gid);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// New content written beside its file, waiting to be renamed over it. The
// temporary file is removed unless Commit() succeeded.
class TStagedFile {
public:
    TStagedFile(const QString& fileName, const QByteArray& bytes) : FName(fileName)
    {
        FTarget = QFile::encodeName(ReplaceTarget(fileName));

        struct stat st {};
        const bool exists = ::stat(FTarget.constData(), &st) == 0;
        if (exists && ::access(FTarget.constData(), W_OK) != 0)
            RaiseFileError("Cannot create file", FName, errno);

        const int slash = FTarget.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray() : FTarget.left(slash + 1);
        const QByteArray base = FTarget.mid(slash + 1);
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            FTemp = folder + '.' + base + ".tmp-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd = ::open(FTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int error = errno;
            FTemp.clear();
            RaiseFileError("Cannot create file", FName, error);
        }

        const int error = WriteAndClose(fd, bytes, exists ? &st : nullptr);
        if (error != 0) {
            ::unlink(FTemp.constData());
            FTemp.clear();
            RaiseFileError("Cannot write file", FName, error);
        }
    }

    ~TStagedFile()
    {
        if (!FTemp.isEmpty())
            ::unlink(FTemp.constData());
    }

    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    void Commit()
    {
        if (::rename(FTemp.constData(), FTarget.constData()) != 0)
            RaiseFileError("Cannot replace file", FName, errno);
        FTemp.clear();
    }

private:
    QString FName;
    QByteArray FTarget;
    QByteArray FTemp;
};

} // namespace

void WriteFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    TStagedFile staged(fileName, bytes);
    staged.Commit();
}

void ReplaceFiles(const QList<TFileReplacement>& items)
{
    std::vector<std::unique_ptr<TStagedFile>> staged;
    staged.reserve(static_cast<std::size_t>(items.size()));
    for (const TFileReplacement& item : items)
        staged.push_back(std::make_unique<TStagedFile>(item.FileName, item.NewContent));

    for (std::size_t i = 0; i < staged.size(); ++i) {
        try {
            staged[i]->Commit();
        } catch (const EInOutError& error) {
            QString message = error.Message();
            for (std::size_t j = 0; j < i; ++j) {
                const TFileReplacement& done = items[static_cast<qsizetype>(j)];
                try {
                    WriteFileReplacing(done.FileName, done.OldContent);
                } catch (const EInOutError& restore) {
                    message +=
                        QStringLiteral("; could not restore the old content: ") + restore.Message();
                }
            }
            throw EInOutError(message);
        }
    }
}
