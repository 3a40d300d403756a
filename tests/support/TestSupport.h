#pragma once
// Small helpers shared by the tests: a temporary working folder that the
// process changes into for the length of a test, and file helpers that read
// and write bytes exactly.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// Makes a fresh temporary folder, changes the current directory into it, and
// changes back (removing the folder) when it goes out of scope.
class TTempWorkDir {
public:
    TTempWorkDir();
    ~TTempWorkDir();
    TTempWorkDir(const TTempWorkDir&) = delete;
    TTempWorkDir& operator=(const TTempWorkDir&) = delete;

    QString Path() const { return FDir.path(); }
    QString FilePath(const QString& relative) const { return FDir.filePath(relative); }

private:
    QTemporaryDir FDir;
    QString FPrevious;
};

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);
