#pragma once
// The password digest: MD5 (RFC 1321) of a text's bytes and its text form,
// SecurityID, the 32 uppercase hexadecimal digits that the state file stores
// and the start-up prompt compares against.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

using TMD5Digest = std::array<std::uint8_t, 16>;

// Each byte as two hexadecimal digits, high digit first, digits 0-9 and A-F,
// no separators. A count of 0 gives the empty text.
QString BytesToHexText(const std::uint8_t* buffer, qsizetype count);

// The MD5 digest of the text's bytes exactly as they are (no terminator).
TMD5Digest TextMD5(const QByteArray& text);

// BytesToHexText(TextMD5(password), 16): always 32 characters of 0-9, A-F.
// The password is the program's 8-bit text (ToLocal8 of what was typed).
QString MakeSecurityID(const QByteArray& password);
