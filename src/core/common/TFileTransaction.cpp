#include "common/TFileTransaction.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TFileReplace.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kHeader = QByteArrayLiteral("volmark transaction 1");
const QByteArray kEnd = QByteArrayLiteral("end");

struct TPair {
    QByteArray Temp;   // the temporary file with the new content
    QByteArray Target; // the file it replaces
};

struct TJournal {
    QList<TPair> Pairs;
    bool Complete = false; // written to its end
};

QByteArray Native(const QString& name)
{
    return QFile::encodeName(name);
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : path.left(slash));
}

bool Exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray JournalText(const QList<TPair>& pairs)
{
    QByteArray text = kHeader + '\n';
    for (const TPair& p : pairs)
        text += p.Temp.toPercentEncoding("/") + ' ' + p.Target.toPercentEncoding("/") + '\n';
    return text + kEnd + '\n';
}

TJournal ParseJournal(const QByteArray& text)
{
    TJournal journal;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader)
        return journal;
    // Only whole lines count: a journal cut short by a crash lists a prefix.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line == kEnd) {
            journal.Complete = true;
            break;
        }
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            break;
        journal.Pairs.append(
            {QByteArray::fromPercentEncoding(parts[0]), QByteArray::fromPercentEncoding(parts[1])});
    }
    return journal;
}

QByteArray ReadSmallFile(const QByteArray& path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The journal folders this thread holds the lock of, by device and inode,
// with the number of scopes holding each: a transaction inside a scope that
// already holds the folder's lock (TTransactionLock) must not wait for itself.
struct THeldFolder {
    dev_t Device;
    ino_t Inode;
    int Count;
};
thread_local std::vector<THeldFolder> tHeldFolders;

// An exclusive lock on the journal folder for the life of the scope. A folder
// that cannot be opened (it does not exist) raises. Taken again by the thread
// that holds it, it only counts.
class TFolderLock {
public:
    explicit TFolderLock(const QByteArray& folder, const QString& shown)
    {
        do {
            FFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (FFd < 0 && errno == EINTR);
        if (FFd < 0)
            RaiseFileError("Cannot open folder", shown, errno);
        struct stat st {};
        if (::fstat(FFd, &st) != 0) {
            const int error = errno;
            ::close(FFd);
            RaiseFileError("Cannot open folder", shown, error);
        }
        FDevice = st.st_dev;
        FInode = st.st_ino;
        if (THeldFolder* held = Held()) {
            ++held->Count;
            ::close(FFd);
            FFd = -1;
            return;
        }
        int rc;
        do {
            rc = ::flock(FFd, LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        tHeldFolders.push_back({FDevice, FInode, 1});
    }
    ~TFolderLock()
    {
        THeldFolder* held = Held();
        if (held && --held->Count == 0)
            tHeldFolders.erase(tHeldFolders.begin() + (held - tHeldFolders.data()));
        if (FFd >= 0)
            ::close(FFd);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    THeldFolder* Held()
    {
        for (THeldFolder& held : tHeldFolders)
            if (held.Device == FDevice && held.Inode == FInode)
                return &held;
        return nullptr;
    }

    int FFd = -1;
    dev_t FDevice = 0;
    ino_t FInode = 0;
};

void SyncFolders(const QList<TPair>& pairs)
{
    std::set<QByteArray> folders;
    for (const TPair& p : pairs)
        folders.insert(FolderOf(p.Target));
    for (const QByteArray& folder : folders)
        TFileOps::SyncFolder(folder.constData());
}

// Renames every temporary file still there over its file. The first failure
// raises; what was renamed stays renamed (a later call goes on from there).
void RollForward(const QList<TPair>& pairs)
{
    for (const TPair& p : pairs) {
        if (!Exists(p.Temp))
            continue; // renamed before
        if (TFileOps::Rename(p.Temp.constData(), p.Target.constData()) != 0)
            RaiseFileError("Cannot replace file", QString::fromLocal8Bit(p.Target), errno);
    }
    SyncFolders(pairs);
}

// Removes the temporary files and the journal of an uncommitted group. Best
// effort: what stays is removed by the next recovery.
void RollBack(const QList<TPair>& pairs, const QByteArray& prepare)
{
    for (const TPair& p : pairs)
        if (Exists(p.Temp))
            TFileOps::Unlink(p.Temp.constData());
    TFileOps::Unlink(prepare.constData());
    TFileOps::SyncFolder(FolderOf(prepare).constData());
}

void RecoverLocked(const QByteArray& folder)
{
    const QByteArray commit = folder + '/' + kTransactionCommit;
    const QByteArray prepare = folder + '/' + kTransactionPrepare;
    if (Exists(commit)) {
        RollForward(ParseJournal(ReadSmallFile(commit)).Pairs);
        if (TFileOps::Unlink(commit.constData()) != 0 && errno != ENOENT)
            RaiseFileError("Cannot remove file", QString::fromLocal8Bit(commit), errno);
        TFileOps::SyncFolder(folder.constData());
    }
    if (Exists(prepare)) {
        // The temporary files are listed before any of them is made, so
        // whatever the journal lists (a cut-short one too) is all there is.
        const QList<TPair> pairs = ParseJournal(ReadSmallFile(prepare)).Pairs;
        for (const TPair& p : pairs)
            if (Exists(p.Temp) && TFileOps::Unlink(p.Temp.constData()) != 0)
                RaiseFileError("Cannot remove file", QString::fromLocal8Bit(p.Temp), errno);
        if (TFileOps::Unlink(prepare.constData()) != 0 && errno != ENOENT)
            RaiseFileError("Cannot remove file", QString::fromLocal8Bit(prepare), errno);
        TFileOps::SyncFolder(folder.constData());
    }
}

// Writes the prepare journal and flushes it (and its folder entry) to disk.
void WriteJournal(const QByteArray& path, const QByteArray& text)
{
    const int fd = TFileOps::Open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
    if (fd < 0)
        RaiseFileError("Cannot create file", QString::fromLocal8Bit(path), errno);
    int error = TFileOps::WriteAll(fd, text.constData(), static_cast<size_t>(text.size()));
    if (error == 0 && TFileOps::Fsync(fd) != 0)
        error = errno;
    if (TFileOps::Close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = TFileOps::SyncFolder(FolderOf(path).constData());
    if (error != 0)
        RaiseFileError("Cannot write file", QString::fromLocal8Bit(path), error);
}

} // namespace

struct TTransactionLock::THeld {
    explicit THeld(const QString& journalFolder) : Lock(Native(journalFolder), journalFolder) {}
    TFolderLock Lock;
};

TTransactionLock::TTransactionLock(const QString& journalFolder)
    : FHeld(std::make_unique<THeld>(journalFolder))
{
    RecoverLocked(Native(journalFolder));
}

TTransactionLock::~TTransactionLock() = default;

void RecoverFileTransaction(const QString& journalFolder)
{
    const QByteArray folder = Native(journalFolder);
    if (!Exists(folder + '/' + kTransactionCommit) && !Exists(folder + '/' + kTransactionPrepare))
        return;
    const TFolderLock lock(folder, journalFolder);
    RecoverLocked(folder);
}

TTransactionOutcome ReplaceFilesTogether(const QList<TFileWrite>& files,
                                         const QString& journalFolder)
{
    TTransactionOutcome outcome;
    if (files.isEmpty())
        return outcome;
    const QByteArray folder = Native(journalFolder);
    const TFolderLock lock(folder, journalFolder);
    RecoverLocked(folder); // a crashed group first, so its journal is not overwritten

    QList<TPair> pairs;
    for (const TFileWrite& file : files) {
        const QByteArray target = Native(ReplaceTarget(file.FileName));
        pairs.append({TempNameBeside(target), target});
    }
    const QByteArray prepare = folder + '/' + kTransactionPrepare;
    const QByteArray commit = folder + '/' + kTransactionCommit;

    try {
        WriteJournal(prepare, JournalText(pairs));
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray& content = files.at(i).Content;
            WriteTempBeside(pairs.at(i).Target, pairs.at(i).Temp, files.at(i).FileName,
                            [&content](int fd) {
                                return TFileOps::WriteAll(fd, content.constData(),
                                                          static_cast<size_t>(content.size()));
                            });
        }
        // The temporary files' entries must be on disk before the commit is.
        SyncFolders(pairs);
        if (TFileOps::Rename(prepare.constData(), commit.constData()) != 0)
            RaiseFileError("Cannot replace file", QString::fromLocal8Bit(commit), errno);
    } catch (const EInOutError&) {
        RollBack(pairs, prepare);
        throw;
    }

    // Committed: from here on the new contents win.
    TFileOps::SyncFolder(folder.constData());
    try {
        RollForward(pairs);
    } catch (const EInOutError&) {
        try {
            RollForward(pairs); // once more: a passing fault should not leave a mix
        } catch (const EInOutError& again) {
            outcome.Incomplete = again.Message();
            return outcome;
        }
    }
    TFileOps::Unlink(commit.constData()); // if it stays, the next recovery only removes it
    TFileOps::SyncFolder(folder.constData());
    return outcome;
}
