#include "startup/TStartup.h"

#include "common/TErrors.h"
#include "common/TFileTransaction.h"
#include "log/TLogFile.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <malloc.h>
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

void KeepFreedBuffersMapped()
{
    // Blocks below 32 MiB come from the heap, and the heap's top is given
    // back only when 64 MiB lie free there.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void IgnoreWriteSignals()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
