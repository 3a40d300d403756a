#pragma once
// The program's 8-bit text: the process's locale encoding. The log, the wire,
// the echo buffer, passwords and key material all hold text in this form.

#include <QByteArray>
#include <QString>

// The program's 8-bit text for a string.
QByteArray ToLocal8(const QString& text);
