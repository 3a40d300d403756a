#include "common/TFileTransaction.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TFileReplace.h"
#include "common/TOwnFile.h"

#include <QCoreApplication>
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

// True when `target` is one of the files `scope` allows and `temp` is a
// temporary file that TempNameBeside could have made for it.
bool InScope(const TPair& pair, const TJournalScope& scope)
{
    const QByteArray& target = pair.Target;
    if (target.isEmpty() || target.contains('\0') || pair.Temp.contains('\0'))
        return false;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    const bool stateFile = !scope.StateFile.isEmpty() && target == Native(scope.StateFile);
    const bool script = !scope.ScriptFolder.isEmpty() && folder == Native(scope.ScriptFolder) &&
                        name.size() > 4 && name.right(4).toLower() == ".xml";
    if (!stateFile && !script)
        return false;
    // The temporary file: the hidden name beside the target, ".tmp-" and a
    // number in base 36.
    const QByteArray stem = target.left(slash + 1) + '.' + name + ".tmp-";
    if (!pair.Temp.startsWith(stem) || pair.Temp.size() == stem.size())
        return false;
    for (qsizetype i = stem.size(); i < pair.Temp.size(); ++i) {
        const char c = pair.Temp.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// A journal line as the refusal shows it: printable, and not too long.
QString ShownLine(const QByteArray& line)
{
    QByteArray shown = line.left(300);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return QString::fromLocal8Bit(shown) + (line.size() > 300 ? QStringLiteral("...") : QString());
}

[[noreturn]] void RaiseForeignLine(const QString& journal, qsizetype lineNumber,
                                   const QByteArray& line)
{
    throw EInOutError(
        QCoreApplication::translate("TFileTransaction",
                                    "Журнал \"%1\", строка %2: \"%3\". Журнал может называть "
                                    "только файлы программы: файл состояния и файлы .xml прямо "
                                    "в папке скриптов, каждый со своим временным файлом рядом. "
                                    "Ничего не изменено; удалите журнал, если его оставила не "
                                    "программа")
            .arg(journal)
            .arg(lineNumber)
            .arg(ShownLine(line)));
}

// The pairs of a journal. A journal cut short by a crash lists a prefix: only
// whole lines count, and one without even its whole first line lists
// nothing. Every whole line up to "end" must be a pair in `scope`; any other
// refuses the journal (naming `journal` and the line) before anything acts
// on it.
TJournal ParseJournal(const QByteArray& text, const TJournalScope& scope, const QString& journal)
{
    TJournal result;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader)
        return result;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line == kEnd) {
            result.Complete = true;
            break;
        }
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            RaiseForeignLine(journal, i + 1, line);
        const TPair pair{QByteArray::fromPercentEncoding(parts[0]),
                         QByteArray::fromPercentEncoding(parts[1])};
        if (!InScope(pair, scope))
            RaiseForeignLine(journal, i + 1, line);
        result.Pairs.append(pair);
    }
    return result;
}

// The journal's text. Missing: empty. A link or a special file in its place
// is refused, as is one that cannot be read: acting on an unread committed
// journal would lose the group.
QByteArray ReadJournal(const QByteArray& path)
{
    const QString shown = QString::fromLocal8Bit(path);
    const int fd = OpenOwnFile(shown, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        RaiseFileError("Cannot open file", shown, errno);
    }
    QByteArray all;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            RaiseFileError("Cannot read file", shown, error);
        }
        if (n == 0)
            break;
        all.append(buf, n);
    }
    ::close(fd);
    return all;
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
// Only a regular file is renamed, and only over a regular file: a link or a
// special file on either side is refused.
void RollForward(const QList<TPair>& pairs)
{
    for (const TPair& p : pairs) {
        struct stat st {};
        if (!StatOwnFile(p.Temp, QString::fromLocal8Bit(p.Temp), &st))
            continue; // renamed before
        StatOwnFile(p.Target, QString::fromLocal8Bit(p.Target), &st);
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

void RecoverLocked(const QByteArray& folder, const TJournalScope& scope)
{
    const QByteArray commit = folder + '/' + kTransactionCommit;
    const QByteArray prepare = folder + '/' + kTransactionPrepare;
    if (Exists(commit)) {
        RollForward(ParseJournal(ReadJournal(commit), scope, QString::fromLocal8Bit(commit)).Pairs);
        if (TFileOps::Unlink(commit.constData()) != 0 && errno != ENOENT)
            RaiseFileError("Cannot remove file", QString::fromLocal8Bit(commit), errno);
        TFileOps::SyncFolder(folder.constData());
    }
    if (Exists(prepare)) {
        // The temporary files are listed before any of them is made, so
        // whatever the journal lists (a cut-short one too) is all there is.
        const QList<TPair> pairs =
            ParseJournal(ReadJournal(prepare), scope, QString::fromLocal8Bit(prepare)).Pairs;
        for (const TPair& p : pairs)
            if (Exists(p.Temp) && TFileOps::Unlink(p.Temp.constData()) != 0)
                RaiseFileError("Cannot remove file", QString::fromLocal8Bit(p.Temp), errno);
        if (TFileOps::Unlink(prepare.constData()) != 0 && errno != ENOENT)
            RaiseFileError("Cannot remove file", QString::fromLocal8Bit(prepare), errno);
        TFileOps::SyncFolder(folder.constData());
    }
}

// Writes the prepare journal and flushes it (and its folder entry) to disk.
// It is a new file: recovery has removed any earlier one, and whatever is in
// its place now (a link too) is not written.
void WriteJournal(const QByteArray& path, const QByteArray& text)
{
    const int fd = TFileOps::Open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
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

TTransactionLock::TTransactionLock(const QString& journalFolder, const TJournalScope& scope)
    : FHeld(std::make_unique<THeld>(journalFolder))
{
    RecoverLocked(Native(journalFolder), scope);
}

TTransactionLock::~TTransactionLock() = default;

void RecoverFileTransaction(const QString& journalFolder, const TJournalScope& scope)
{
    const QByteArray folder = Native(journalFolder);
    if (!Exists(folder + '/' + kTransactionCommit) && !Exists(folder + '/' + kTransactionPrepare))
        return;
    const TFolderLock lock(folder, journalFolder);
    RecoverLocked(folder, scope);
}

TTransactionOutcome ReplaceFilesTogether(const QList<TFileWrite>& files,
                                         const QString& journalFolder, const TJournalScope& scope)
{
    TTransactionOutcome outcome;
    if (files.isEmpty())
        return outcome;
    // Only what recovery would act on goes into a journal.
    QList<TPair> pairs;
    for (const TFileWrite& file : files) {
        const QByteArray target = Native(file.FileName);
        pairs.append({TempNameBeside(target), target});
        if (!InScope(pairs.last(), scope))
            throw EInOutError(
                QCoreApplication::translate("TFileTransaction",
                                            "Файл \"%1\" нельзя заменить в составе группы: так "
                                            "заменяются только файл состояния и файлы .xml прямо "
                                            "в папке скриптов")
                    .arg(file.FileName));
    }
    const QByteArray folder = Native(journalFolder);
    const TFolderLock lock(folder, journalFolder);
    RecoverLocked(folder, scope); // a crashed group first, so its journal is not overwritten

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
