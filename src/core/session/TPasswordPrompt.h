#pragma once
// Commands that answer a password prompt are secrets: the log, messages and
// reports show kHiddenCommand in their place. What goes on the wire and what
// the server sent are never changed.

#include <QStringView>

// Whether `text` (a line the server sent, or the expected text of a script
// line) asks for a secret: it contains "password", "passcode", "passphrase",
// "secret" or "пароль", letter case ignored.
bool IsPasswordPrompt(QStringView text);

// What stands for a command that answers a password prompt.
inline constexpr char kHiddenCommand[] = "********";
