#include "LogEntries.h"

#include <QRegularExpression>

namespace {

// One line of the log as the reader sees it.
struct TLogLine {
    QByteArray Bytes;   // without its line end
    bool HasCr = false; // a CR ended it (before the LF, if any)
    bool HasLf = false; // an LF ended it (every line but an unfinished last one)
    // An entry heading on this line: where it starts (after any unfinished
    // output) and its tag; -1 when the line is no heading with a body.
    qsizetype HeadingAt = -1;
    QString Tag;
    bool IsBody = false; // the body of the heading on the line before
};

// "< Tag > date time" at the end of a line; the tag is one word, the date and
// time hold no angle brackets.
const QRegularExpression& HeadingPattern()
{
    static const QRegularExpression heading(QStringLiteral("< (\\S+) > [^<>]*$"));
    return heading;
}

QList<TLogLine> ReadLog(const QByteArray& log)
{
    QList<TLogLine> lines;
    const QList<QByteArray> pieces = log.split('\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        TLogLine line;
        line.Bytes = pieces[i];
        line.HasLf = i + 1 < pieces.size();
        if (!line.HasLf && line.Bytes.isEmpty())
            break; // the log ended with its line end
        line.HasCr = line.Bytes.endsWith('\r');
        if (line.HasCr)
            line.Bytes.chop(1);
        lines.append(line);
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].IsBody || !lines[i + 1].Bytes.startsWith("  "))
            continue;
        const QRegularExpressionMatch m = HeadingPattern().match(QString::fromUtf8(lines[i].Bytes));
        if (!m.hasMatch())
            continue;
        lines[i].Tag = m.captured(1);
        // The pattern matched the last "< Tag > " of the line.
        lines[i].HeadingAt = lines[i].Bytes.lastIndexOf("< " + m.captured(1).toUtf8() + " > ");
        lines[i + 1].IsBody = true;
    }
    return lines;
}

QString BodyText(const TLogLine& body)
{
    return QString::fromUtf8(body.Bytes.mid(2));
}

} // namespace

void PrintTo(const TLogEntry& entry, std::ostream* os)
{
    *os << "<" << entry.Tag.toStdString() << "> " << entry.Text.toStdString();
}

QStringList LogEntries(const QByteArray& log)
{
    const QList<TLogLine> lines = ReadLog(log);
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TLogLine& line = lines[i];
        if (line.IsBody)
            continue; // given with its heading
        if (line.HasLf && !line.HasCr) {
            out.append(QStringLiteral("!noCR ") + QString::fromUtf8(line.Bytes));
            continue;
        }
        if (line.Bytes == QByteArray(51, '*')) {
            out.append(QStringLiteral("***"));
            continue;
        }
        if (line.HeadingAt < 0) {
            out.append(QString::fromUtf8(line.Bytes));
            continue;
        }
        if (line.HeadingAt > 0)
            out.append(QString::fromUtf8(line.Bytes.left(line.HeadingAt)));
        out.append(line.Tag + QLatin1Char('/') + BodyText(lines[i + 1]));
    }
    return out;
}

QList<TLogEntry> ParseLogEntries(const QByteArray& log)
{
    const QList<TLogLine> lines = ReadLog(log);
    QList<TLogEntry> entries;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].HeadingAt >= 0)
            entries.append({lines[i].Tag, BodyText(lines[i + 1])});
    return entries;
}

QByteArray LogWithoutTimes(const QByteArray& log)
{
    QByteArray out;
    for (const TLogLine& line : ReadLog(log)) {
        if (line.HeadingAt >= 0)
            out += line.Bytes.left(line.HeadingAt) + '<' + line.Tag.toUtf8() + '>';
        else
            out += line.Bytes;
        if (line.HasCr)
            out += '\r';
        if (line.HasLf)
            out += '\n';
    }
    return out;
}

qsizetype LogHeadingCount(const QByteArray& log)
{
    qsizetype count = 0;
    for (const TLogLine& line : ReadLog(log))
        count += HeadingPattern().match(QString::fromUtf8(line.Bytes)).hasMatch();
    return count;
}
