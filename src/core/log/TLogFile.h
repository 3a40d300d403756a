#pragma once
// The session log: one plain text file that receives the server's output as
// it arrives and a time-stamped, tagged entry for every notable event.
//
// Every operation opens the file, works and closes it again, so no handle is
// held between calls and other programs may read or copy the log at any time.
// Several Volmark processes may share one Log folder without losing or
// splitting each other's lines:
// - each write holds an exclusive flock() on the file (and a mutex within the
//   process) for its open-append-close, and every write ends at a line end:
//   an unfinished last line of output is held back until its line end comes,
//   an entry or a line is written (which continue it in the same write), or
//   Flush() runs (at the end of the program and when the log is destroyed);
// - every process that trimmed the log at its start (KeepLastLines) holds a
//   shared lock on the lock file beside the log ("Telnet.log.lock") from then
//   on, and a trim happens only while no other process holds it.
// So a single run's log is byte for byte what it would be with every piece
// written at once; it may only lag by the one unfinished line. All line ends
// written are CR LF. Every failure raises EInOutError naming the file and the
// cause; the file is closed and the locks are released before it leaves.
// Neither the log nor its lock file is ever opened through a symbolic link
// (a linked Log folder is fine) or when it is not a regular file
// (common/TOwnFile.h).

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <functional>

class TLogFile {
public:
    TLogFile() = default;
    // Writes a held unfinished line (errors are dropped) and gives up the
    // shared lock.
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Stores the name and creates the file empty (mode 0600) when it does
    // not exist; an existing file is not touched. A held line goes to the
    // previous file first; a shared lock on it is given up. Raises EInOutError "Не фозможно создать
    // Log File" when the file is missing and cannot be created, and an
    // EInOutError naming the file when a symbolic link or a special file (a
    // FIFO, a device) is in its place (the name stays stored either way).
    void SetFileName(const QString& name);
    QString FileName() const;

    // Trims the file to its last `count` lines when it has more (lines as
    // ReadAllLines sees them, rewritten with CR LF); otherwise leaves it
    // byte for byte as it is. The trim writes the kept lines into a new file
    // (same mode and group) that replaces the log in one rename, so a crash
    // leaves the old or the trimmed log; it reads the file from its end, so
    // time and memory depend on the kept lines, not on the log's size.
    //
    // It runs only while no other process shares the log: it takes the lock
    // file's exclusive lock without waiting and leaves the log untouched when
    // another process holds the lock. Either way this process shares the log
    // from then on (a shared lock until the log is renamed or destroyed).
    // When the lock file cannot be opened, nothing is trimmed; a symbolic
    // link or a special file in its place raises EInOutError naming it.
    void KeepLastLines(int count);

    // Appends every line of the file (without its line end) to `list`. A line
    // ends at LF, a CR right before the LF belongs to the line end, and text
    // after the last LF is a line of its own. The file must exist.
    void ReadAllLines(QList<QByteArray>& list);

    // Heading "< tag > date-time" (DateTimeText in the system's locale) and
    // body "  text", each written as one line (another writer's line may fall
    // between the two). The time is taken once, before either line is written.
    void AddEntry(const QString& tag, const QByteArray& text);
    void AddEntry(const QString& tag, const QString& text);
    void AddEntry(const QString& tag, const char* text);

    // Appends the bytes without a line end / followed by CR LF. The file must
    // exist: writes never create it. WriteRaw holds back what follows the
    // last LF (see above); a held line longer than MaxHeldLine is written
    // as it is.
    void WriteRaw(QByteArrayView text);
    void WriteLine(const QByteArray& text);
    void WriteLine(const QString& text);
    void WriteLine(const char* text);
    // Writes the held unfinished line, if any.
    void Flush();

    // Longest unfinished line held back, in bytes.
    static constexpr qsizetype MaxHeldLine = 64 * 1024;

    // Where AddEntry takes the current local time from; tests set a fixed
    // clock. An empty function restores the system clock.
    void SetClock(std::function<QDateTime()> clock);

private:
    // `head` then `body`, under one lock.
    void Append(QByteArrayView head, QByteArrayView body = {});
    // The held line followed by `bytes`, written at once.
    void AppendAfterHeld(const QByteArray& bytes);
    void TrimLocked(int count);
    void ReleaseSharedLock();
    QDateTime Now() const;

    QString FFileName;
    QByteArray FHeld; // output after the last line end, not written yet
    int FLockFd = -1; // the lock file, shared-locked while open
    std::function<QDateTime()> FClock;
    mutable QRecursiveMutex FLock;
};

// The process-wide session log, opened on "Log/Telnet.log" at start-up.
TLogFile& LogFile();
