/*
 * Each wrapper first calls Fails, which counts the operation in process-wide atomics and, when the
 * seam is armed, reports EIO instead of calling the system. WriteAll and SyncFolder are built on
 * the wrappers, so each inner write, open, fsync and close counts as one operation.
 */
#include "common/TFileOps.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> GCount{0};
std::atomic<int> GFailAt{0};
std::atomic<bool> GSticky{false};

// Counts one operation; true when the seam says it fails.
bool Fails()
{
    const int n = ++GCount;
    const int at = GFailAt.load();
    // With FailAt(3, false) only the third operation fails. With FailAt(3, true) the third and
    // every later one fail.
    if (at > 0 && (n == at || (GSticky.load() && n > at))) {
        errno = EIO;
        return true;
    }
    return false;
}

} // namespace

namespace TFileOps {

int Open(const char* path, int flags, mode_t mode)
{
    if (Fails())
        return -1;
    int fd;
    do {
        // O_CLOEXEC is added to every open, and an open interrupted by a signal is retried.
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t Write(int fd, const void* data, size_t size)
{
    if (Fails())
        return -1;
    return ::write(fd, data, size);
}

int Fsync(int fd)
{
    if (Fails())
        return -1;
    return ::fsync(fd);
}

int Close(int fd)
{
    // The real descriptor is still closed. errno is set again afterwards because ::close may have
    // changed it.
    if (Fails()) {
        ::close(fd); // the descriptor is gone either way
        errno = EIO;
        return -1;
    }
    return ::close(fd);
}

int Rename(const char* from, const char* to)
{
    if (Fails())
        return -1;
    return ::rename(from, to);
}

int Unlink(const char* path)
{
    if (Fails())
        return -1;
    return ::unlink(path);
}

int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = Write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Returns the errno value itself rather than -1, as the header requires.
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int SyncFolder(const char* folder)
{
    const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    int error = Fsync(fd) == 0 ? 0 : errno;
    // The first error is the one reported; a failing close only counts when fsync succeeded.
    if (Close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

void FailAt(int k, bool sticky)
{
    // The counter is reset before the target is set, so k counts from the next operation.
    GCount = 0;
    GSticky = sticky;
    GFailAt = k;
}

int Count()
{
    return GCount.load();
}

} // namespace TFileOps
