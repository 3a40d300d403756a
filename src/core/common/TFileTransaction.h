#pragma once
// Replacing a group of files as one: after a failure or a crash at any point,
// the files hold either all their old contents or all their new ones, never a
// mix, and no temporary file stays behind once recovery has run.
//
// How: every new content is first written to a temporary file beside its file
// (the names listed beforehand in a "prepare" journal in the journal folder).
// Renaming the journal to "commit" is the point of no return; then each
// temporary file is renamed over its file, in the given order, and the journal
// is removed. Recovery (at every start, and before every transaction) finishes
// a committed group (renames the temporary files still there) and undoes an
// uncommitted one (removes its temporary files). A lock on the journal folder
// keeps two processes' transactions and recoveries apart.
//
// The journal is data like any file in a shared folder: recovery acts only on
// pairs that name the program's own files (TJournalScope) with their
// temporary files beside them, and refuses a journal with any other line as a
// whole, naming the line, before it touches anything. Neither a journal nor a
// file it names is used through a symbolic link or when it is not a regular
// file (common/TOwnFile.h).

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct TFileWrite {
    QString FileName; // created or replaced; never a symbolic link
    QByteArray Content;
};

// The files a journal may name, spelled as the program spells them (relative
// to the working folder): the state file, and the files directly inside the
// script folder whose names end in ".xml" (letter case ignored). The
// temporary file of each is the hidden one beside it that TempNameBeside
// (common/TFileReplace.h) names.
struct TJournalScope {
    QString StateFile = QStringLiteral("State/AppState.xml");
    QString ScriptFolder = QStringLiteral("Script");
};

struct TTransactionOutcome {
    // Empty when every file holds its new content. Otherwise the group was
    // committed but a rename failed twice: the message says which; the next
    // start (or the next transaction) completes the group.
    QString Incomplete;
};

// Replaces the files together (see above). Before the commit, any failure
// removes what was written and raises EInOutError naming the file: every file
// keeps its old content. After the commit the new contents win, whatever
// fails. New files get mode 0600, replaced ones keep their mode and group.
// A file outside `scope` is refused before anything is written.
TTransactionOutcome ReplaceFilesTogether(const QList<TFileWrite>& files,
                                         const QString& journalFolder,
                                         const TJournalScope& scope = TJournalScope());

// Completes or undoes what a crashed transaction left in `journalFolder`.
// Nothing to do when it holds no journal (or does not exist). Raises
// EInOutError when a committed group cannot be completed, and when the
// journal names anything outside `scope` (the message names the line); the
// journal then stays for the next attempt, and nothing has been touched.
void RecoverFileTransaction(const QString& journalFolder,
                            const TJournalScope& scope = TJournalScope());

// The lock that keeps transactions on a journal folder apart, held for the
// life of the object by a writer of files that a transaction may replace (a
// script, the state file), so that it neither writes under a key that a
// transaction is changing nor has its file replaced by a transaction's older
// content. Taking it first completes or undoes what a crashed transaction
// left (as RecoverFileTransaction). Raises EInOutError when the folder cannot
// be opened or the recovery fails; the lock is then not held. A transaction
// on the same folder within the scope, in the same thread, goes on under it.
class TTransactionLock {
public:
    explicit TTransactionLock(const QString& journalFolder,
                              const TJournalScope& scope = TJournalScope());
    ~TTransactionLock();
    TTransactionLock(const TTransactionLock&) = delete;
    TTransactionLock& operator=(const TTransactionLock&) = delete;

private:
    struct THeld;
    std::unique_ptr<THeld> FHeld;
};

// Names of the journal files inside the journal folder.
inline constexpr char kTransactionPrepare[] = "Transaction.prepare";
inline constexpr char kTransactionCommit[] = "Transaction.commit";
