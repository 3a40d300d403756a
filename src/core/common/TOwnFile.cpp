#include "common/TOwnFile.h"

#include "common/TErrors.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("TOwnFile", "именованный канал");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("TOwnFile", "устройство");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("TOwnFile", "сокет");
    return QCoreApplication::translate("TOwnFile", "особый файл");
}

// Refuses what lstat() found at the path unless it is a regular file or a
// folder (a folder fails later with the caller's own message, as before).
void Refuse(const QString& fileName, const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        RaiseLinkedFile(fileName);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        RaiseSpecialFile(fileName, st.st_mode);
}

} // namespace

void RaiseLinkedFile(const QString& fileName)
{
    throw EInOutError(QCoreApplication::translate(
                          "TOwnFile", "Файл \"%1\" является символической ссылкой. Volmark не "
                                      "пишет и не читает свои файлы через ссылки: поставьте на "
                                      "его место обычный файл (ссылка на папку допустима)")
                          .arg(fileName));
}

void RaiseSpecialFile(const QString& fileName, mode_t mode)
{
    throw EInOutError(QCoreApplication::translate("TOwnFile",
                                                  "Файл \"%1\" не является обычным файлом "
                                                  "(%2). Volmark работает только с обычными "
                                                  "файлами")
                          .arg(fileName, KindOf(mode)));
}

bool StatOwnFile(const QByteArray& path, const QString& shownName, struct stat* st)
{
    if (::lstat(path.constData(), st) != 0)
        return false;
    Refuse(shownName, *st);
    return true;
}

int OpenOwnFile(const QString& fileName, int flags, mode_t mode)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Looked at first, so a device is never even opened; the descriptor is
    // checked again below, as something else may have been put there since.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0)
        Refuse(fileName, st);

    int fd;
    do {
        fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (::lstat(path.constData(), &st) == 0)
            Refuse(fileName, st); // swapped in meanwhile: say what is there
        errno = error;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (!S_ISDIR(st.st_mode))
            RaiseSpecialFile(fileName, st.st_mode);
        errno = EISDIR;
        return -1;
    }
    // Regular: reads and writes wait as usual again.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}
