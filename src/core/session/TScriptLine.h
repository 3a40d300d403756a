#pragma once
// One line of a script: the text that must have arrived (expected echo), the
// divider, and the command to send then. The line is split at the first
// divider; the command is everything after it, untrimmed, further dividers
// included. A line without the divider, or any line when the divider is empty,
// is all expected echo with no command.

#include <QString>

struct TScriptLine {
    enum class TKind {
        Send,       // a command to send (blanks only count as a command)
        Terminator, // the command is "&&&" apart from blanks and control characters
        Stop,       // expected echo and no command
        Dead,       // neither expected echo nor command
    };

    QString ExpectedEcho;
    QString Command;

    static TScriptLine Parse(const QString& line, const QString& divider);

    TKind Kind() const;
};

// The command that ends an unattended run.
inline constexpr char kScriptTerminator[] = "&&&";
