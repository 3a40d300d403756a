/*
 * Implements the working-folder guard and the byte helpers; each failure throws std::runtime_error
 * that names the folder or path.
 */
#include "TestSupport.h"

#include <QFile>
#include <stdexcept>

// The previous folder is recorded before the body changes directory, so the destructor can return
// to it.
TTempWorkDir::TTempWorkDir() : FPrevious(QDir::currentPath())
{
    if (!FDir.isValid() || !QDir::setCurrent(FDir.path()))
        throw std::runtime_error("cannot make a temporary working folder");
}

TTempWorkDir::~TTempWorkDir()
{
    QDir::setCurrent(FPrevious);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write throws too, not only a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}
