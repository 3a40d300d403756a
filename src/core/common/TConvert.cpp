/*
 * Implements the conversions by hand over UTF-16 code units, with no locale involved. StrToInt
 * skips blanks, reads a sign and a base prefix, then adds one digit at a time through DigitValue
 * and checks the bound after each one.
 */
#include "common/TConvert.h"

#include "common/TErrors.h"

#include <limits>

namespace {

[[noreturn]] void NotAnInteger(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    // Hex letters are rejected in base 10, so "1a" fails because 'a' gives 10, which is not below
    // 10.
    return v < base ? v : -1;
}

} // namespace

qint32 StrToInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only U+0020 is skipped here; a leading tab makes the text fail.
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    // The single-character prefixes "$" and "x" come first. A lone "0" does not meet the i + 1 < n
    // test, so it parses as decimal zero.
    if (i < n && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with nothing after it, as in "-" or "$", fails here, and so does empty
    // text.
    if (i >= n)
        NotAnInteger(text);

    // Decimal: up to 2^31 (for -2^31); hexadecimal: any 32-bit pattern.
    const quint64 limit = base == 10 ? (negative ? 0x80000000ULL : 0x7FFFFFFFULL) : 0xFFFFFFFFULL;
    quint64 value = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text.at(i), base);
        if (d < 0)
            NotAnInteger(text);
        value = value * static_cast<quint64>(base) + static_cast<quint64>(d);
        // Checking after each digit keeps value at most 2^32 before the next multiply, so the
        // 64-bit arithmetic cannot overflow.
        if (value > limit)
            NotAnInteger(text);
    }
    const auto bits = static_cast<quint32>(value);
    // Negation is done in 32-bit unsigned arithmetic. "-2147483648" gives bits 0x80000000, and 0u
    // - bits is 0x80000000, which is INT_MIN. "$FFFFFFFF" yields -1, and so does "-$1".
    const quint32 result = negative ? 0u - bits : bits;
    return static_cast<qint32>(result);
}

QString TrimText(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // The test <= 0x20 covers both the space and every control character.
    while (from < to && text.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

QString UpperAsciiOnly(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        // Only ASCII a to z change, so a character such as 'ä' keeps its case.
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}
