#pragma once
// Backslash escapes in typed and scripted commands, so that control
// characters can be sent: \n, \r, \t, \a, \b, \f, \v, \\, \", \', \?, octal
// \ooo (up to three digits, at most 255) and hexadecimal \xhh (one or two
// digits). A backslash before anything else, a backslash at the end, and \x
// without a hexadecimal digit after it are copied as they stand. Characters an
// escape produces are never decoded again.

#include <QByteArray>

// Decodes the escapes of an 8-bit text. Raises EEscapeError "Numeric constant
// too large." for an octal escape above 255; nothing is returned then.
QByteArray DecodeEscapes(const QByteArray& text);
