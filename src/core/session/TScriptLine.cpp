/*
 * Splits a script line at its first divider and classifies it by which halves are present and
 * whether the command is the terminator.
 */
#include "session/TScriptLine.h"

namespace {

// Trims characters 0 to 32 at both ends (QString::trimmed() would also take
// other Unicode white space and leave most control characters).
QString TrimControls(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Codes 0 to 32 are dropped from both ends; a text made only of them gives an empty string.
    while (from < to && text.at(from).unicode() <= 32)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 32)
        --to;
    return text.mid(from, to - from);
}

} // namespace

TScriptLine TScriptLine::Parse(const QString& line, const QString& divider)
{
    TScriptLine result;
    const qsizetype at = divider.isEmpty() ? -1 : line.indexOf(divider);
    if (at < 0) {
        result.ExpectedEcho = line;
    } else {
        result.ExpectedEcho = line.left(at);
        result.Command = line.mid(at + divider.size());
    }
    return result;
}

TScriptLine::TKind TScriptLine::Kind() const
{
    if (!Command.isEmpty())
        return TrimControls(Command) == QLatin1String(kScriptTerminator) ? TKind::Terminator
                                                                         : TKind::Send;
    return ExpectedEcho.isEmpty() ? TKind::Dead : TKind::Stop;
}
