#pragma once
// The session log: one plain text file that receives the server's output as
// it arrives and a time-stamped, tagged entry for every notable event.
//
// Every operation opens the file, works and closes it again, so no handle is
// held between calls and other programs may read or copy the log at any time.
// Each file access holds an exclusive flock() on the file (and a mutex within
// the process), so several Volmark processes sharing one Log folder never lose
// or split each other's lines: a write holds the lock for its open-append-close,
// the start-up trim from its read to the end of its rewrite. All line ends
// written are CR LF. Every failure raises EInOutError naming the file and the
// cause; the file is closed and the locks are released before it leaves.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QRecursiveMutex>
#include <QString>

#include <functional>

class TLogFile {
public:
    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Stores the name and creates the file empty when it does not exist; an
    // existing file is not touched. Raises EInOutError "Не фозможно создать
    // Log File" when the file is missing and cannot be created (the name stays
    // stored).
    void SetFileName(const QString& name);
    QString FileName() const;

    // Trims the file to its last `count` lines when it has more (lines as
    // ReadAllLines sees them, rewritten with CR LF); otherwise leaves it
    // byte for byte as it is.
    void KeepLastLines(int count);

    // Appends every line of the file (without its line end) to `list`. A line
    // ends at LF, a CR right before the LF belongs to the line end, and text
    // after the last LF is a line of its own. The file must exist.
    void ReadAllLines(QList<QByteArray>& list);

    // Heading "< tag > date-time" and body "  text", each written as one line
    // (another writer's line may fall between the two). The time is taken once,
    // before either line is written.
    void AddEntry(const QString& tag, const QByteArray& text);
    void AddEntry(const QString& tag, const QString& text);
    void AddEntry(const QString& tag, const char* text);

    // Appends the bytes without a line end / followed by CR LF. The file must
    // exist: writes never create it.
    void WriteRaw(const QByteArray& text);
    void WriteLine(const QByteArray& text);
    void WriteLine(const QString& text);
    void WriteLine(const char* text);

    // Where AddEntry takes the current local time from; tests set a fixed
    // clock. An empty function restores the system clock.
    void SetClock(std::function<QDateTime()> clock);

    // The date-time text of an entry heading: the locale's short date (its
    // order and separators, the year always in four digits), one
    // blank and the time built from the locale's long time format without its
    // zone name: its hour style, its time separator, two-digit minutes and
    // seconds, and its AM/PM marker (before or after the time, as the locale
    // puts it) where the locale uses one. At exactly 00:00:00 the date alone.
    static QString DateTimeText(const QDateTime& when, const QLocale& locale);

    // The program's 8-bit text for a string: the process's locale encoding.
    static QByteArray ToLocal8(const QString& text);

private:
    void Append(const QByteArray& bytes);
    QDateTime Now() const;

    QString FFileName;
    std::function<QDateTime()> FClock;
    mutable QRecursiveMutex FLock;
};

// The process-wide session log, opened on "Log/Telnet.log" at start-up.
TLogFile& LogFile();
