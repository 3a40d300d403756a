#pragma once
// Reading a session log back as a user reads it: the separator line, then
// entries "Tag/Text" (heading and body joined, the date-time dropped), and any
// other line as it stands.

#include <QByteArray>
#include <QStringList>

// "***" for the separator line, "Tag/Text" for an entry, the line itself for
// anything else. Line ends must be CR LF; a line without its CR is returned
// with a "!noCR " prefix so that a test sees it.
QStringList LogEntries(const QByteArray& log);
