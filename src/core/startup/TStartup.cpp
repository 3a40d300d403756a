#include "startup/TStartup.h"

#include "log/TLogFile.h"
#include "protect/TCipherKey.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool EnsureFolder(const QString& name)
{
    if (QFileInfo(name).isDir())
        return true;
    return ::mkdir(QFile::encodeName(name).constData(), 0777) == 0;
}

void StaticStartup()
{
    EnsureFolder(QStringLiteral("Script"));
    EnsureFolder(QStringLiteral("Log"));
    EnsureFolder(QStringLiteral("State"));
    LogFile().SetFileName(QString::fromLatin1(kLogFileName));
    LogFile().KeepLastLines(kLogKeepLines);
    MakeStateKey();
}
