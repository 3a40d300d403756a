#pragma once
// Opening the program's own files (the session log and its lock file, the
// state file, the scripts, the transaction journal) so that nothing planted in
// their place is used instead: a symbolic link as the file itself is never
// followed (a linked folder on the way is: `Log` may point elsewhere), and
// anything but a regular file (a FIFO, a device, a socket) is refused at once,
// without waiting on it. A refusal is an EInOutError that names the file and
// says what is there.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Opens the program's own file `fileName` with `flags` (O_RDONLY,
// O_WRONLY | O_APPEND, ...; O_CREAT creates a missing one with `mode`). The
// descriptor is close-on-exec and blocking. Returns -1 with errno set when
// the file cannot be opened (ENOENT, EACCES, ...; a folder in its place gives
// EISDIR); raises for a symbolic link or a file that is not regular.
int OpenOwnFile(const QString& fileName, int flags, mode_t mode = 0600);

// What is at `path` before the program writes it or renames over it, without
// following a symbolic link: false when nothing is there; true with `st`
// filled for a regular file or a folder. Raises (naming `shownName`) for a
// symbolic link or a file that is not regular.
bool StatOwnFile(const QByteArray& path, const QString& shownName, struct stat* st);

// The refusals, for callers that found such a file themselves.
[[noreturn]] void RaiseLinkedFile(const QString& fileName);
[[noreturn]] void RaiseSpecialFile(const QString& fileName, mode_t mode);
