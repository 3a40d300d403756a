#include "common/TLocaleDateTime.h"

#include <QList>

namespace {

// One piece of a Qt date-time format: a field such as "hh" or "AP", or
// literal text (quoted text with its quotes removed).
struct TFormatToken {
    QString Text;
    bool Field;
};

QList<TFormatToken> Tokenize(const QString& format)
{
    QList<TFormatToken> tokens;
    QString literal;
    auto flushLiteral = [&] {
        if (!literal.isEmpty())
            tokens.append({literal, false});
        literal.clear();
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            ++i;
            if (i < format.size() && format.at(i) == QLatin1Char('\'')) {
                literal += QLatin1Char('\'');
                ++i;
                continue;
            }
            while (i < format.size()) {
                if (format.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += format.at(i++);
            }
            continue;
        }
        if (c.isLetter() && c.unicode() < 128) {
            flushLiteral();
            qsizetype j = i + 1;
            if ((c == QLatin1Char('A') || c == QLatin1Char('a')) && j < format.size() &&
                (format.at(j) == QLatin1Char('P') || format.at(j) == QLatin1Char('p')))
                ++j; // "AP" / "ap"
            else
                while (j < format.size() && format.at(j) == c)
                    ++j;
            tokens.append({format.mid(i, j - i), true});
            i = j;
            continue;
        }
        literal += c;
        ++i;
    }
    flushLiteral();
    return tokens;
}

QString QuoteLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The time part of an entry heading, as a Qt time format, from the locale's
// long time format: hour style, separator, mm, ss, and the AM/PM marker where
// the locale has one. The zone and any other decoration are left out.
QString EntryTimeFormat(const QLocale& locale)
{
    const QList<TFormatToken> tokens = Tokenize(locale.timeFormat(QLocale::LongFormat));
    qsizetype hour = -1, minute = -1, marker = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].Field)
            continue;
        const QChar c = tokens[i].Text.at(0);
        if (hour < 0 && (c == QLatin1Char('h') || c == QLatin1Char('H')))
            hour = i;
        else if (hour >= 0 && minute < 0 && c == QLatin1Char('m'))
            minute = i;
        else if (marker < 0 && (c == QLatin1Char('A') || c == QLatin1Char('a')))
            marker = i;
    }
    if (hour < 0)
        return QStringLiteral("HH:mm:ss");
    // The separator is the single non-letter, non-digit character between the
    // hour and the minutes; locales that write words there get ':'.
    QString separator;
    if (minute > hour)
        for (qsizetype i = hour + 1; i < minute; ++i)
            separator += tokens[i].Text;
    if (separator.size() != 1 || separator.at(0).isLetterOrNumber() || separator.at(0).isSpace())
        separator = QStringLiteral(":");
    const QString sep = QuoteLiteral(separator);
    QString time =
        tokens[hour].Text.left(2) + sep + QStringLiteral("mm") + sep + QStringLiteral("ss");
    if (marker < 0)
        return time;
    return marker < hour ? tokens[marker].Text + QLatin1Char(' ') + time
                         : time + QLatin1Char(' ') + tokens[marker].Text;
}

// The date part of an entry heading, as a Qt date format: the locale's short
// date format with its order and separators, the year always in four digits
// (a two-digit year loses the century, and runs under different regional
// settings would write different forms into one log).
QString EntryDateFormat(const QLocale& locale)
{
    QString format;
    for (const TFormatToken& token : Tokenize(locale.dateFormat(QLocale::ShortFormat))) {
        if (!token.Field)
            format += QuoteLiteral(token.Text);
        else if (token.Text.at(0) == QLatin1Char('y'))
            format += QStringLiteral("yyyy");
        else
            format += token.Text;
    }
    return format;
}

} // namespace

QString DateTimeText(const QDateTime& when, const QLocale& locale)
{
    QString date = locale.toString(when.date(), EntryDateFormat(locale));
    const QTime t = when.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + QLatin1Char(' ') + locale.toString(t, EntryTimeFormat(locale));
}
