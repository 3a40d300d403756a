#pragma once
// Writing whole files so that a failure never leaves one half written: the new
// content goes into a temporary file beside the file, is flushed to disk, and
// only then renamed over it. The file keeps its permission bits; a file that
// exists but may not be written fails as before, untouched. A symbolic link
// is followed: the file it points to is replaced, the link stays.

#include <QByteArray>
#include <QList>
#include <QString>

// Creates or replaces the file with exactly `bytes`. On failure the file keeps
// its old content (or stays missing) and EInOutError names it and the cause.
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes);

struct TFileReplacement {
    QString FileName;
    QByteArray OldContent; // what the file holds now; written back if the group fails
    QByteArray NewContent;
};

// Replaces a group of existing files as one: every new content is written
// beside its file before any file is replaced, so that most failures (disk
// full, no permission) leave every file as it was. If replacing one fails
// after others were replaced, those get their old content back. Raises
// EInOutError naming the file that failed.
void ReplaceFiles(const QList<TFileReplacement>& items);
