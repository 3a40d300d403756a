#include "log/TLogFile.h"

#include "common/TErrors.h"

#include <QFile>
#include <QMutexLocker>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCannotCreate[] = "Не фозможно создать Log File";

EInOutError IoError(const char* action, const QString& file, int err)
{
    return EInOutError(QStringLiteral("%1 \"%2\": %3")
                           .arg(QString::fromLatin1(action), file, qt_error_string(err)));
}

// An open file descriptor holding an exclusive flock. The lock is taken right
// after the open and released by the close, on every path out of the scope.
class TLockedFile {
public:
    TLockedFile(const QString& name, int flags)
    {
        const QByteArray path = QFile::encodeName(name);
        do {
            FFd = ::open(path.constData(), flags | O_CLOEXEC);
        } while (FFd < 0 && errno == EINTR);
        if (FFd < 0) {
            FErr = errno;
            return;
        }
        int rc;
        do {
            rc = ::flock(FFd, LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            FErr = errno;
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TLockedFile()
    {
        if (FFd >= 0)
            ::close(FFd); // closing the last descriptor releases the flock
    }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    int Error() const { return FErr; }

    // Closes now and reports a failing close (a write that the system could
    // not complete surfaces here on some file systems).
    void Close(const QString& name)
    {
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) < 0 && errno != EINTR)
            throw IoError("Cannot close", name, errno);
    }

private:
    int FFd = -1;
    int FErr = 0;
};

void WriteAll(int fd, const QByteArray& bytes, const QString& file)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError("Cannot write", file, errno);
        }
        p += n;
        left -= n;
    }
}

QByteArray ReadAll(int fd, const QString& file)
{
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError("Cannot read", file, errno);
        }
        if (n == 0)
            break;
        all.append(buf, n);
    }
    return all;
}

// Lines as a text file reader sees them: a line ends at LF, a CR right before
// the LF belongs to the line end, text after the last LF is a line of its own.
QList<QByteArray> SplitLines(const QByteArray& all)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype lf = all.indexOf('\n', from);
        if (lf < 0) {
            lines.append(all.mid(from));
            break;
        }
        qsizetype end = lf;
        if (end > from && all.at(end - 1) == '\r')
            --end;
        lines.append(all.mid(from, end - from));
        from = lf + 1;
    }
    return lines;
}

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
    const QString time =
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

QByteArray TLogFile::ToLocal8(const QString& text)
{
    QStringEncoder enc(QStringConverter::System);
    return enc.encode(text);
}

QString TLogFile::DateTimeText(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.toString(when.date(), EntryDateFormat(locale));
    const QTime t = when.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + QLatin1Char(' ') + locale.toString(t, EntryTimeFormat(locale));
}

void TLogFile::SetFileName(const QString& name)
{
    QMutexLocker guard(&FLock);
    FFileName = name;
    const QByteArray path = QFile::encodeName(name);
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return; // an existing file is left as it is
    if (errno != ENOENT)
        throw EInOutError(QString::fromUtf8(kCannotCreate));
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || ::close(fd) < 0)
        throw EInOutError(QString::fromUtf8(kCannotCreate));
}

QString TLogFile::FileName() const
{
    QMutexLocker guard(&FLock);
    return FFileName;
}

void TLogFile::ReadAllLines(QList<QByteArray>& list)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_RDONLY);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    const QByteArray all = ReadAll(f.Fd(), FFileName);
    f.Close(FFileName);
    list.append(SplitLines(all));
}

void TLogFile::KeepLastLines(int count)
{
    count = std::max(count, 0);
    QMutexLocker guard(&FLock);
    // One descriptor and one lock from the read to the end of the rewrite: a
    // writer in another process waits and then appends to the trimmed file.
    // The file is rewritten in place rather than replaced, because a writer
    // that already opened it would otherwise append to the old, unlinked copy.
    TLockedFile f(FFileName, O_RDWR);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    const QList<QByteArray> lines = SplitLines(ReadAll(f.Fd(), FFileName));
    if (lines.size() <= count)
        return;
    QByteArray kept;
    for (qsizetype i = lines.size() - count; i < lines.size(); ++i) {
        kept.append(lines.at(i));
        kept.append("\r\n");
    }
    if (::ftruncate(f.Fd(), 0) < 0 || ::lseek(f.Fd(), 0, SEEK_SET) < 0)
        throw IoError("Cannot rewrite", FFileName, errno);
    WriteAll(f.Fd(), kept, FFileName);
    f.Close(FFileName);
}

void TLogFile::Append(const QByteArray& bytes)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_WRONLY | O_APPEND);
    if (!f.IsOpen())
        throw IoError("Cannot open", FFileName, f.Error());
    WriteAll(f.Fd(), bytes, FFileName);
    f.Close(FFileName);
}

void TLogFile::WriteRaw(const QByteArray& text)
{
    Append(text);
}

void TLogFile::WriteLine(const QByteArray& text)
{
    Append(text + "\r\n");
}

void TLogFile::WriteLine(const QString& text)
{
    WriteLine(ToLocal8(text));
}

void TLogFile::WriteLine(const char* text)
{
    WriteLine(QString::fromUtf8(text));
}

void TLogFile::AddEntry(const QString& tag, const QByteArray& text)
{
    const QString when = DateTimeText(Now(), QLocale::system());
    WriteLine(ToLocal8(QStringLiteral("< ") + tag + QStringLiteral(" > ") + when));
    WriteLine(QByteArray("  ") + text);
}

void TLogFile::AddEntry(const QString& tag, const QString& text)
{
    AddEntry(tag, ToLocal8(text));
}

void TLogFile::AddEntry(const QString& tag, const char* text)
{
    AddEntry(tag, QString::fromUtf8(text));
}

void TLogFile::SetClock(std::function<QDateTime()> clock)
{
    QMutexLocker guard(&FLock);
    FClock = std::move(clock);
}

QDateTime TLogFile::Now() const
{
    QMutexLocker guard(&FLock);
    return FClock ? FClock() : QDateTime::currentDateTime();
}

TLogFile& LogFile()
{
    static TLogFile log;
    return log;
}
