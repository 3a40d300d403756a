#pragma once
// The file operations that change what is on disk, in one place, so that a
// test can make the k-th of them fail and see what every failure point
// leaves behind. Each returns what the system call returns and sets errno.
//
// The seam: FailAt(k, sticky) makes the k-th operation from now fail with
// EIO without touching the disk. A sticky failure also fails every later
// operation, as if the process had died at that point: nothing it would do
// afterwards (clean-up included) reaches the disk. Tests only; the program
// never arms it.

#include <sys/types.h>

namespace TFileOps {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Write(int fd, const void* data, size_t size);
int Fsync(int fd);
int Close(int fd);
int Rename(const char* from, const char* to);
int Unlink(const char* path);

// Writes all of `size` bytes, retrying on EINTR and short writes. 0 or errno.
int WriteAll(int fd, const char* data, size_t size);
// Flushes a folder's entries (renames, new and removed files) to disk. 0 or errno.
int SyncFolder(const char* folder);

// Seam: see above. `k` counts from 1; 0 disarms.
void FailAt(int k, bool sticky);
// How many operations ran since the last FailAt (or the start).
int Count();

} // namespace TFileOps
