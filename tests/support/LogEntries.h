#pragma once
// Reading a session log back. The log holds lines ended by CR LF: the
// separator line of 51 asterisks, the server's output as it arrived, and
// entries, each a heading "< Tag > date time" and a body "  text". Output
// that did not end its line (a prompt) stands before the heading on its line.
// One reader knows that format; the functions below are its views.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

// One entry of the session log: its tag and its text.
struct TLogEntry {
    QString Tag;
    QString Text;
    bool operator==(const TLogEntry&) const = default;
};

void PrintTo(const TLogEntry& entry, std::ostream* os);

// The log as a user reads it, one item a line: "***" for the separator line,
// "Tag/Text" for an entry (the date-time dropped), any other line as it
// stands (unfinished output before a heading as an item of its own). A line
// not ended by CR LF (but the last) is returned with a "!noCR " prefix so
// that a test sees it.
QStringList LogEntries(const QByteArray& log);

// The entries of the log, in order; everything else is left out.
QList<TLogEntry> ParseLogEntries(const QByteArray& log);

// The log byte for byte, but each heading's date and time left out:
// "< Tag > date time" reads "<Tag>".
QByteArray LogWithoutTimes(const QByteArray& log);

// How many lines are entry headings, whether or not their body follows.
qsizetype LogHeadingCount(const QByteArray& log);
