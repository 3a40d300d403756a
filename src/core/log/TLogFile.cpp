#include "log/TLogFile.h"

#include "common/TErrors.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kCannotCreate[] = "Не фозможно создать Log File";

QString ErrnoText(const QString& action, const QString& file, int err)
{
    return QStringLiteral("%1 \"%2\": %3").arg(action, file, QString::fromLocal8Bit(std::strerror(err)));
}

// An open file descriptor with an exclusive flock, released and closed on
// every path out of the scope.
class TLockedFile {
public:
    TLockedFile(const QString& name, int flags, mode_t mode = 0)
    {
        const QByteArray path = QFile::encodeName(name);
        do {
            FFd = ::open(path.constData(), flags | O_CLOEXEC, mode);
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
        if (FFd >= 0) {
            ::flock(FFd, LOCK_UN);
            ::close(FFd);
        }
    }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    int Error() const { return FErr; }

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
            throw EInOutError(ErrnoText(QStringLiteral("Cannot write"), file, errno));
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
            throw EInOutError(ErrnoText(QStringLiteral("Cannot read"), file, errno));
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
        qsizetype lf = all.indexOf('\n', from);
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

} // namespace

QByteArray TLogFile::ToLocal8(const QString& text)
{
    QStringEncoder enc(QStringConverter::System);
    return enc.encode(text);
}

void TLogFile::SetFileName(const QString& name)
{
    QMutexLocker guard(&FLock);
    FFileName = name;
    TLockedFile f(name, O_WRONLY | O_CREAT, 0644);
    if (!f.IsOpen())
        throw EInOutError(QString::fromUtf8(kCannotCreate));
}

void TLogFile::ReadAllLines(QList<QByteArray>& list)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_RDONLY);
    if (!f.IsOpen())
        throw EInOutError(ErrnoText(QStringLiteral("Cannot open"), FFileName, f.Error()));
    list.append(SplitLines(ReadAll(f.Fd(), FFileName)));
}

void TLogFile::KeepLastLines(int count)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_RDWR);
    if (!f.IsOpen())
        throw EInOutError(ErrnoText(QStringLiteral("Cannot open"), FFileName, f.Error()));
    const QList<QByteArray> lines = SplitLines(ReadAll(f.Fd(), FFileName));
    if (lines.size() <= count)
        return;
    QByteArray kept;
    for (qsizetype i = lines.size() - count; i < lines.size(); ++i) {
        kept.append(lines.at(i));
        kept.append("\r\n");
    }
    // Rewrite in place under the same lock: truncate, then write from the start.
    if (::ftruncate(f.Fd(), 0) < 0 || ::lseek(f.Fd(), 0, SEEK_SET) < 0)
        throw EInOutError(ErrnoText(QStringLiteral("Cannot rewrite"), FFileName, errno));
    WriteAll(f.Fd(), kept, FFileName);
}

void TLogFile::Append(const QByteArray& bytes)
{
    QMutexLocker guard(&FLock);
    TLockedFile f(FFileName, O_WRONLY | O_APPEND);
    if (!f.IsOpen())
        throw EInOutError(ErrnoText(QStringLiteral("Cannot open"), FFileName, f.Error()));
    WriteAll(f.Fd(), bytes, FFileName);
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

void TLogFile::AddEntry(const QString& tag, const QByteArray& text)
{
    const QString when = DateTimeText(QDateTime::currentDateTime(), QLocale::system());
    WriteLine(ToLocal8(QStringLiteral("< ") + tag + QStringLiteral(" > ") + when));
    WriteLine(QByteArray("  ") + text);
}

void TLogFile::AddEntry(const QString& tag, const QString& text)
{
    AddEntry(tag, ToLocal8(text));
}

QString TLogFile::DateTimeText(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime t = when.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    // The locale's long time format without its zone name; minutes and seconds
    // always take two digits.
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    format.replace(zone, QStringLiteral(" "));
    format = format.trimmed();
    static const QRegularExpression minutes(QStringLiteral("(?<![m])m(?![m])"));
    static const QRegularExpression seconds(QStringLiteral("(?<![s])s(?![s])"));
    format.replace(minutes, QStringLiteral("mm"));
    format.replace(seconds, QStringLiteral("ss"));
    return date + QLatin1Char(' ') + locale.toString(t, format);
}

TLogFile& LogFile()
{
    static TLogFile log;
    return log;
}
