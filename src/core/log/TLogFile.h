#pragma once
// The session log: one plain text file that receives the server's output as
// it arrives and a time-stamped, tagged entry for every notable event.
//
// Every operation opens the file, works and closes it again, so no handle is
// held between calls and other programs may read or copy the log at any time.
// Each file access holds an exclusive flock() on the file (and a mutex within
// the process), so several Volmark processes sharing one Log folder never lose
// or split each other's lines. All line ends written are CR LF.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class TLogFile {
public:
    TLogFile() = default;

    // Stores the name and creates the file empty when it does not exist.
    // Raises EInOutError "Не фозможно создать Log File" when that fails.
    void SetFileName(const QString& name);
    const QString& FileName() const { return FFileName; }

    // Trims the file to its last `count` lines when it has more. The whole
    // read-and-rewrite holds the file lock, so concurrent writers in other
    // processes neither lose lines nor have them cut.
    void KeepLastLines(int count);

    // Appends every line of the file (without its line end) to `list`.
    void ReadAllLines(QList<QByteArray>& list);

    // Heading "< tag > date-time" and body "  text", each as one line.
    void AddEntry(const QString& tag, const QString& text);
    void AddEntry(const QString& tag, const QByteArray& text);

    // Appends the bytes without a line end / followed by CR LF. The file must
    // exist: writes never create it.
    void WriteRaw(const QByteArray& text);
    void WriteLine(const QByteArray& text);
    void WriteLine(const QString& text);

    // The date-time text of an entry heading: the locale's short date, a blank
    // and its long time without zone; the date alone at exactly 00:00:00.
    static QString DateTimeText(const QDateTime& when, const QLocale& locale);

    // The program's 8-bit text for a string: the process's locale encoding.
    static QByteArray ToLocal8(const QString& text);

private:
    void Append(const QByteArray& bytes);

    QString FFileName;
    QRecursiveMutex FLock;
};

// The process-wide session log, opened on "Log/Telnet.log" at start-up.
TLogFile& LogFile();
