/*
 * Reads a stored file to its end through a descriptor that TFd closes on every exit, including
 * when RaiseFileError throws. A missing file may first be created empty, and reads interrupted by
 * a signal are retried rather than treated as failures.
 */
#include "store/TStoredFile.h"

#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "common/TOwnFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An open file descriptor, closed on every path out of the scope.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

} // namespace

QByteArray ReadWholeFile(const QString& path, bool createWhenMissing)
{
    int fd = OpenOwnFile(path, O_RDONLY);
    if (fd < 0 && errno == ENOENT && createWhenMissing) {
        // O_EXCL makes creation fail with EEXIST instead of reusing a file another process made
        // meanwhile, so that case falls back to a plain open.
        fd = OpenOwnFile(path, O_RDONLY | O_CREAT | O_EXCL, kNewFileMode);
        if (fd < 0 && errno == EEXIST) // made meanwhile by another process
            fd = OpenOwnFile(path, O_RDONLY);
        if (fd < 0)
            RaiseFileError("Cannot create file", path, errno);
    }
    if (fd < 0)
        RaiseFileError("Cannot open file", path, errno);
    const TFd file(fd);

    QByteArray all;
    char buf[65536];
    // Reads until read() returns 0 (end of file); a 65536-byte chunk is appended each turn, so a
    // 100000-byte file takes two reads and a third that returns 0.
    for (;;) {
        const ssize_t n = ::read(file.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseFileError("Cannot read file", path, errno);
        }
        if (n == 0)
            break;
        all.append(buf, n);
    }
    return all;
}
