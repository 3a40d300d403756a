#include "LogEntries.h"

#include <QString>

QStringList LogEntries(const QByteArray& log)
{
    QList<QByteArray> lines = log.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r') && i + 1 < lines.size()) {
            out.append(QStringLiteral("!noCR ") + QString::fromLocal8Bit(line));
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == QByteArray(51, '*')) {
            out.append(QStringLiteral("***"));
            continue;
        }
        const qsizetype close = line.indexOf(" > ");
        if (line.startsWith("< ") && close > 0 && i + 1 < lines.size() &&
            lines[i + 1].startsWith("  ")) {
            QByteArray body = lines[++i].mid(2);
            if (body.endsWith('\r'))
                body.chop(1);
            out.append(QString::fromLocal8Bit(line.mid(2, close - 2)) + QLatin1Char('/') +
                       QString::fromLocal8Bit(body));
            continue;
        }
        out.append(QString::fromLocal8Bit(line));
    }
    return out;
}
