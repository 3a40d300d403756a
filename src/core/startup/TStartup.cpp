#include "startup/TStartup.h"

#include "common/TErrors.h"
#include "common/TFileTransaction.h"
#include "log/TLogFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool EnsureFolder(const QString& name)
{
    if (QFileInfo(name).isDir())
        return true;
    // Owner only: the folders hold scripts with device passwords, the log
    // holds typed commands.
    return ::mkdir(QFile::encodeName(name).constData(), kNewFolderMode) == 0;
}

void StaticStartup()
{
    EnsureFolder(QStringLiteral("Script"));
    EnsureFolder(QStringLiteral("Log"));
    EnsureFolder(QStringLiteral("State"));
    LogFile().SetFileName(QString::fromLatin1(kLogFileName));
    LogFile().KeepLastLines(kLogKeepLines);
    try {
        // A password change that a crash interrupted is completed or undone
        // before anything reads the scripts or the state file.
        RecoverFileTransaction(QStringLiteral("State"));
    } catch (const EInOutError& error) {
        LogFile().AddEntry(QStringLiteral("ERROR"), error.Message());
        throw;
    }
}
