// Backslash escapes of commands, as one table.

#include "common/TErrors.h"
#include "session/TEscapeDecoder.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

// One row holds the raw command bytes and the exact bytes that decoding must produce.
struct TEscapeCase {
    QByteArray Text;
    QByteArray Decoded;
};

// A hex escape takes at most two digits, in either case ("\\x414" gives "A4"). An octal escape
// takes at most three octal digits and stops at 8 or 9 ("\\1018" gives "A8"). A backslash with no
// valid escape after it stays as written. Non-ASCII bytes pass through unchanged.
const QList<TEscapeCase> kEscapes = {
    {"plain text", "plain text"},
    {"", ""},
    {"\\\"\\'\\?\\\\", "\"'?\\"},
    {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
    {"\\x41", "A"},
    {"\\x4", "\x04"},
    {"\\x4g", "\x04g"},
    {"\\x414", "A4"},
    {"\\xFf", "\xff"},
    {"\\xg", "\\xg"},
    {"\\x", "\\x"},
    {"\\q", "\\q"},
    {"\\8\\9", "\\8\\9"},
    {"\\101", "A"},
    {"\\1018", "A8"},
    {"\\0", QByteArray(1, '\0')},
    {"\\08", QByteArray("\0"
                        "8",
                        2)},
    {"\\377", "\xff"},
    {"\\7a", "\x07"
             "a"},
    {"\\", "\\"},
    {"ends with \\", "ends with \\"},
    {"\\\\n", "\\n"}, // what an escape produced is not decoded again
    {"\\x5c"
     "n",
     "\\n"},
    {"ab\\r", "ab\r"},
    {"\xd0\x9f\\t", "\xd0\x9f\t"},
};

TEST(EscapeDecoder, Table)
{
    // Compares hex so that NUL and high bytes show, and prints the row that failed.
    for (const TEscapeCase& c : kEscapes)
        EXPECT_EQ(DecodeEscapes(c.Text).toHex(' '), c.Decoded.toHex(' ')) << c.Text.constData();
}

TEST(EscapeDecoder, OctalAbove255IsAnError)
{
    // Each value is above 255: octal 400 is 256, and "\\4000" reads only the three digits "400".
    for (const char* text : {"\\400", "a\\777b", "\\4000"}) {
        try {
            DecodeEscapes(text);
            // Reached only when decoding did not throw.
            ADD_FAILURE() << text << " decoded";
        } catch (const EEscapeError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Numeric constant too large."));
        }
    }
}

} // namespace
