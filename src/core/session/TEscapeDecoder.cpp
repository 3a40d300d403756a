/*
 * Decodes backslash escapes in one left-to-right pass, copying each plain byte and replacing each
 * recognised escape with the byte it names; output is never rescanned, so a backslash an escape
 * produces stays literal.
 */
#include "session/TEscapeDecoder.h"

#include "common/TErrors.h"

namespace {

const char kTooLarge[] = "Numeric constant too large.";

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char SimpleEscape(char c)
{
    switch (c) {
    case '"':
        return '"';
    case '\'':
        return '\'';
    case '?':
        return '?';
    case '\\':
        return '\\';
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return 0;
    }
}

} // namespace

QByteArray DecodeEscapes(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 == n) {
            out.append(c);
            ++i;
            continue;
        }
        const char e = text.at(i + 1);
        // SimpleEscape returns 0 for any character it does not know; no listed escape yields 0, so
        // 0 can only mean no match.
        if (const char simple = SimpleEscape(e)) {
            out.append(simple);
            i += 2;
        } else if (IsOctal(e)) {
            int value = 0;
            qsizetype j = i + 1;
            // Takes at most three octal digits after the backslash: \1019 gives 65 ('A') and
            // leaves 9 for the next pass.
            while (j < n && j < i + 4 && IsOctal(text.at(j))) {
                value = value * 8 + (text.at(j) - '0');
                ++j;
            }
            // Three digits can reach 511 (\777); a value above 255 does not fit a byte and ends
            // the whole decode.
            if (value > 255)
                throw EEscapeError(QString::fromLatin1(kTooLarge));
            out.append(static_cast<char>(value));
            i = j;
        } else if (e == 'x' && i + 2 < n && HexValue(text.at(i + 2)) >= 0) {
            int value = HexValue(text.at(i + 2));
            qsizetype j = i + 3;
            if (j < n && HexValue(text.at(j)) >= 0) {
                value = value * 16 + HexValue(text.at(j));
                ++j;
            }
            out.append(static_cast<char>(value));
            i = j;
        } else {
            // \x without a digit, or an unknown escape: both characters stay.
            out.append(c);
            out.append(e);
            i += 2;
        }
    }
    return out;
}
