/*
 * Turns a failed run's facts into the lines printed on standard error. AddReason collects distinct
 * causes in the order they are met, Quoted escapes any text taken from the script or the server,
 * and Text assembles the report. The server and line details appear only when the script was
 * loaded, and the received line only once a connection was made.
 */
#include "batch/TFailureReport.h"

void TFailureReport::AddReason(const QString& reason)
{
    // An empty reason is dropped and a repeated one is kept once, so the first cause stays first
    // in the "ended by" line.
    if (!reason.isEmpty() && !Reasons.contains(reason))
        Reasons.append(reason);
}

QString TFailureReport::Quoted(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (c == QLatin1Char('\t')) {
            quoted += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            quoted += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\n')) {
            quoted += QStringLiteral("\\n");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
                   (c.unicode() >= 0x80 && c.unicode() < 0xa0)) {
            // Other C0 and C1 controls and DEL become \x plus two hex digits; for example, ESC
            // (0x1b) becomes "\x1b".
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString TFailureReport::Text() const
{
    QString text =
        QStringLiteral("volmark: script %1 failed (exit status 255)\n").arg(Quoted(ScriptName));
    text += QStringLiteral("  script:   %1\n").arg(ScriptPath);
    if (Loaded)
        text += QStringLiteral("  server:   %1 port %2\n").arg(Host).arg(Port);
    const QStringList reasons =
        Reasons.isEmpty() ? QStringList{QStringLiteral("a failure without a message")} : Reasons;
    text += QStringLiteral("  ended by: %1\n").arg(reasons.first());
    for (qsizetype i = 1; i < reasons.size(); ++i)
        text += QStringLiteral("  also:     %1\n").arg(reasons.at(i));
    if (Loaded) {
        // LineIndex counts from 0 and equals LineCount once past the last line; for example, index
        // 2 of 7 prints "3 of 7".
        if (LineIndex < LineCount)
            text += QStringLiteral("  line:     %1 of %2: expected %3, command of %4 %5\n")
                        .arg(LineIndex + 1)
                        .arg(LineCount)
                        .arg(Quoted(ExpectedEcho))
                        .arg(CommandLength)
                        .arg(CommandLength == 1 ? QStringLiteral("character")
                                                : QStringLiteral("characters"));
        else
            text += QStringLiteral("  line:     past the last line (%1 lines)\n").arg(LineCount);
    }
    if (Connected)
        text += QStringLiteral("  received: %1\n")
                    .arg(LastReceived.isEmpty() ? QStringLiteral("nothing") : Quoted(LastReceived));
    return text;
}
