#pragma once
// Writing whole files so that a failure never leaves one half written: the new
// content goes into a temporary file beside the file, is flushed to disk, and
// only then renamed over it. A new file is created with mode 0600 (readable by
// its owner only: scripts hold device passwords); a replaced file keeps its
// permission bits and its group (and its owner where the process may set it),
// so a folder shared on purpose stays shared. A file that exists but may not
// be written fails as before, untouched, and so does a folder in the file's
// place. Nothing is written through a link: a symbolic link or a special file
// (a FIFO, a device) in the file's place is refused, untouched (see
// common/TOwnFile.h); a linked folder on the way is followed.

#include <QByteArray>
#include <QString>

#include <functional>

// Mode of every file the program creates.
inline constexpr unsigned kNewFileMode = 0600;

// Creates or replaces the file with exactly `bytes`. On failure the file keeps
// its old content (or stays missing) and EInOutError names it and the cause.
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes);

// The same with content that `fill` writes into the open temporary file (a
// descriptor); it returns 0 or an errno. For content too large to hold in
// memory at once.
void WriteFileReplacing(const QString& fileName, const std::function<int(int fd)>& fill);

// A fresh name for a temporary file beside `target` (a hidden file in the
// same folder, so that a rename replaces the target in one step).
QByteArray TempNameBeside(const QByteArray& target);

// Writes a new temporary file `temp` beside `target`: `fill` writes the
// content, then the file gets the mode and group of `target` when that exists
// (mode 0600 otherwise), is flushed to disk and closed. Refuses (EInOutError
// naming `shownName`) a target that exists but may not be written, is a
// folder, a symbolic link or a special file. On failure `temp` is removed again. Exclusive
// creation: an existing `temp` is an error.
void WriteTempBeside(const QByteArray& target, const QByteArray& temp, const QString& shownName,
                     const std::function<int(int fd)>& fill);

// "Cannot ... file "name". reason" as EInOutError.
[[noreturn]] void RaiseFileError(const char* what, const QString& fileName, int error);
