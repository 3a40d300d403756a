/*
 * Converts a script's stored port text and translates between stored lines and command pane text.
 * RunLines joins the stored lines as the pane would and splits them again, so a line end inside
 * one stored line yields several run lines.
 */
#include "store/TScript.h"

#include "common/TConvert.h"

#include <QRegularExpression>

#include <algorithm>

std::optional<int> TScript::Port() const
{
    if (!ServerPort)
        return std::nullopt;
    return PortFromText(*ServerPort);
}

QStringList TScript::RunLines() const
{
    return PaneLines(PaneText(Lines));
}

int TScript::PortFromText(const QString& text)
{
    return std::clamp(StrToInt(text), 1, 65535);
}

QString TScript::PaneText(const QStringList& lines)
{
    QString text = lines.join(QLatin1Char('\n'));
    // Example: ["a", ""] joins to "a\n" and gets a second "\n"; PaneLines then turns "a\n\n" back
    // into ["a", ""].
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += QLatin1Char('\n');
    return text;
}

QStringList TScript::PaneLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineEnd(
        QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x{FDD0}\\x{FDD1}]"));
    QStringList lines = text.split(lineEnd);
    // The line end of the last line opens no line of its own.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
