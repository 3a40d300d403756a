#pragma once
// Text conversions shared by the stored documents and the windows: the
// program's text-to-integer rule, its trimming rule and its letter-case rule
// for names.

#include <QString>
#include <QtGlobal>

// The text as a 32-bit signed integer: optional leading blanks, an optional
// sign, then decimal digits or hexadecimal digits after "$", "x" or "0x";
// nothing may follow the digits. Anything else, or a decimal value outside
// the 32-bit range, raises EConvertError "'<text>' is not a valid integer
// value". Hexadecimal values up to FFFFFFFF are taken as 32-bit patterns.
qint32 StrToInt(const QString& text);

// The text with the letters a to z turned into A to Z; every other character
// stays as it is (names that must compare alike under any locale).
QString UpperAsciiOnly(const QString& text);

// The text without the blanks and control characters (U+0000 to U+0020) at
// its start and its end.
QString TrimText(const QString& text);
