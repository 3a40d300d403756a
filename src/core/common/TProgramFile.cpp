#include "TProgramFile.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramFilePath()
{
    // The kernel's link to the running image names the real file whatever the
    // program was started as; resolving it once more also resolves any link
    // in the folders above it.
    QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!real.isEmpty())
        return real;
    if (!QCoreApplication::instance())
        return {};
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}
