#pragma once
// File operations of the stored documents. Files are opened for one call and
// closed before it returns, on every path. A file that is replaced as a whole
// is written beside its final place first and then renamed over it, so a
// failed write never destroys what the file held before.

#include <QByteArray>
#include <QString>

#include <functional>

// The whole content of the file, byte for byte. When `createWhenMissing` and
// the file does not exist, it is created empty (and stays on disk) and the
// result is empty. Raises EInOutError naming the file when it cannot be
// opened or created.
QByteArray ReadWholeFile(const QString& path, bool createWhenMissing);

// Replaces the file at `path` (or creates it) with what `writeTemp` writes
// into the temporary file whose name it is given: that file lies beside
// `path`, is hidden and does not end in ".xml". Only when `writeTemp`
// returns is the temporary file renamed over `path`; when it raises, the
// temporary file is removed, `path` keeps its old content and the error goes
// on. An existing `path` that may not be written fails with EInOutError
// before anything is written; a replaced file keeps its permission bits.
void ReplaceFile(const QString& path,
                 const std::function<void(const QString& tempPath)>& writeTemp);

// ReplaceFile with exactly these bytes.
void ReplaceFileContent(const QString& path, const QByteArray& bytes);

// Writes the bytes into an existing or new file, cutting it first. Raises
// EInOutError naming `reportedPath` (the name the user knows) on failure.
void WriteWholeFile(const QString& path, const QByteArray& bytes, const QString& reportedPath);

// "Cannot open file "<path>". <reason>" and its siblings, for errno `err`.
QString FileErrorText(const char* action, const QString& path, int err);
