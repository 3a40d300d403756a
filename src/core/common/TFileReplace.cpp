#include "common/TFileReplace.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TOwnFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void RaiseFileError(const char* what, const QString& fileName, int error)
{
    throw EInOutError(QStringLiteral("%1 \"%2\". %3")
                          .arg(QString::fromLatin1(what), fileName,
                               QString::fromLocal8Bit(std::strerror(error))));
}

namespace {

// Gives the fresh temporary file the group and mode of the file it replaces
// (mode 0600 for a new file), flushes it to disk and closes it. The group
// first: changing it may clear set-id bits that the mode then restores.
// Returns 0 or the first errno.
int FinishAndClose(int fd, int error, const struct stat* replaced)
{
    if (error == 0 && replaced) {
        // Best effort, as for any editor: the group where the process is a
        // member of it, the owner only where the process is privileged.
        if (replaced->st_gid != ::getegid()) {
            [[maybe_unused]] const int group =
                ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
        }
        if (replaced->st_uid != ::geteuid()) {
            [[maybe_unused]] const int owner =
                ::fchown(fd, replaced->st_uid, static_cast<gid_t>(-1));
        }
    }
    if (error == 0 && ::fchmod(fd, replaced ? (replaced->st_mode & 07777) : kNewFileMode) != 0)
        error = errno;
    if (error == 0 && TFileOps::Fsync(fd) != 0)
        error = errno;
    if (TFileOps::Close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

} // namespace

QByteArray TempNameBeside(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return FolderOf(target) + '.' + target.mid(slash + 1) + ".tmp-" +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

void WriteTempBeside(const QByteArray& target, const QByteArray& temp, const QString& shownName,
                     const std::function<int(int fd)>& fill)
{
    struct stat st {};
    const bool exists = StatOwnFile(target, shownName, &st);
    if (exists && S_ISDIR(st.st_mode))
        RaiseFileError("Cannot create file", shownName, EISDIR);
    if (exists && ::access(target.constData(), W_OK) != 0)
        RaiseFileError("Cannot create file", shownName, errno);

    const int fd = TFileOps::Open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0)
        RaiseFileError("Cannot create file", shownName, errno);
    const int error = FinishAndClose(fd, fill(fd), exists ? &st : nullptr);
    if (error != 0) {
        TFileOps::Unlink(temp.constData());
        RaiseFileError("Cannot write file", shownName, error);
    }
}

void WriteFileReplacing(const QString& fileName, const std::function<int(int fd)>& fill)
{
    const QByteArray target = QFile::encodeName(fileName);
    const QByteArray temp = TempNameBeside(target);
    WriteTempBeside(target, temp, fileName, fill);
    // The rename replaces whatever entry is there now and writes through
    // nothing; what was there was looked at before the temporary file was made.
    if (TFileOps::Rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        TFileOps::Unlink(temp.constData());
        RaiseFileError("Cannot replace file", fileName, error);
    }
}

void WriteFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    WriteFileReplacing(fileName, [&bytes](int fd) {
        return TFileOps::WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    });
}
