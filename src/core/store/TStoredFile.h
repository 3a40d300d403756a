#pragma once
// Reading a stored file whole. (Stored files are written whole through
// WriteFileReplacing, common/TFileReplace.h, so a failed write never destroys
// what the file held before.)

#include <QByteArray>
#include <QString>

// The whole content of the file, byte for byte, read within this call. When
// `createWhenMissing` and the file does not exist, it is created empty (and
// stays on disk) and the result is empty. Raises EInOutError naming the file
// when it cannot be opened, created or read, and when it is a symbolic link
// or not a regular file (a FIFO is refused at once, never waited on).
QByteArray ReadWholeFile(const QString& path, bool createWhenMissing);
