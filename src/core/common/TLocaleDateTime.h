#pragma once
// A moment as the user's regional settings write it, in one fixed shape so
// that every run writes the same form (the heading of a log entry). The
// locale's own date and time formats are read piece by piece, and only the
// pieces that shape is made of are kept.

#include <QDateTime>
#include <QLocale>
#include <QString>

// The locale's short date (its order and separators, the year always in four
// digits), one blank and the time built from the locale's long time format
// without its zone name: its hour style, its time separator, two-digit
// minutes and seconds, and its AM/PM marker (before or after the time, as the
// locale puts it) where the locale uses one. At exactly 00:00:00 the date
// alone.
QString DateTimeText(const QDateTime& when, const QLocale& locale);
