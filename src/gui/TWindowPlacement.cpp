#include "TWindowPlacement.h"

#include "common/TFileOps.h"
#include "common/TFileReplace.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than the file ever holds: a larger one is not this program's.
constexpr qsizetype kMaxFileBytes = 4096;
// Coordinates and sizes beyond these are no screen's.
constexpr int kMaxCoordinate = 1'000'000;
constexpr int kMaxSize = 100'000;
// How much of the window's top a screen must show for the window to stay
// where it was: enough of the caption to take hold of it with the mouse.
constexpr int kHoldWidth = 64;
constexpr int kHoldHeight = 16;

// Comma-separated whole numbers, each within -limit..limit; none when any
// is not.
std::optional<QList<int>> Numbers(const QByteArray& value, int limit)
{
    QList<int> numbers;
    for (const QByteArray& part : value.split(',')) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (!ok || number < -limit || number > limit)
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

QByteArray Joined(const QList<int>& numbers)
{
    QByteArray text;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        text += (i > 0 ? "," : "") + QByteArray::number(numbers[i]);
    return text;
}

} // namespace

QString TWindowPlacement::FileName()
{
    return QStringLiteral("State/Window.ini");
}

QByteArray TWindowPlacement::ToText() const
{
    QByteArray text = "[Window]\n";
    if (Geometry)
        text += "Geometry=" +
                Joined({Geometry->x(), Geometry->y(), Geometry->width(), Geometry->height()}) +
                "\n";
    text += QByteArray("Maximized=") + (Maximized ? "1" : "0") + "\n";
    if (!Splitter.isEmpty())
        text += "Splitter=" + Joined(Splitter) + "\n";
    return text;
}

TWindowPlacement TWindowPlacement::FromText(const QByteArray& text)
{
    TWindowPlacement placement;
    bool inWindow = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inWindow = line == "[Window]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inWindow || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Geometry") {
            const std::optional<QList<int>> n = Numbers(value, kMaxCoordinate);
            if (n && n->size() == 4 && (*n)[2] > 0 && (*n)[3] > 0 && (*n)[2] <= kMaxSize &&
                (*n)[3] <= kMaxSize)
                placement.Geometry = QRect((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
        } else if (key == "Maximized") {
            placement.Maximized = value == "1";
        } else if (key == "Splitter") {
            const std::optional<QList<int>> n = Numbers(value, kMaxSize);
            if (n && n->size() == 2 &&
                std::all_of(n->begin(), n->end(), [](int w) { return w > 0; }))
                placement.Splitter = *n;
        }
    }
    return placement;
}

TWindowPlacement TWindowPlacement::Load(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Not through a link, and nothing but a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        text.resize(kMaxFileBytes + 1);
        qsizetype got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, static_cast<size_t>(text.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        text.truncate(got > kMaxFileBytes ? 0 : got);
    }
    ::close(fd);
    return FromText(text);
}

void TWindowPlacement::Save(const QString& fileName) const
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return;
    const QByteArray text = ToText();
    const QByteArray temp = TempNameBeside(path);
    WriteTempBeside(path, temp, fileName, [&text](int fd) {
        return TFileOps::WriteAll(fd, text.constData(), static_cast<size_t>(text.size()));
    });
    // The rename replaces whatever stands at the name, never what a link
    // there points to.
    if (TFileOps::Rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        TFileOps::Unlink(temp.constData());
        RaiseFileError("Cannot replace file", fileName, error);
    }
}

std::optional<QRect> TWindowPlacement::Fit(const QRect& saved, const QList<QRect>& screens,
                                           const QSize& minimum)
{
    const QRect top(saved.x(), saved.y(), saved.width(), std::min(saved.height(), kHoldHeight));
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(top);
        if (shown.width() < std::min(kHoldWidth, saved.width()) ||
            shown.height() < std::min(kHoldHeight, saved.height()))
            continue;
        // No larger than this screen, no smaller than the window may be.
        QSize size = saved.size().boundedTo(screen.size()).expandedTo(minimum);
        return QRect(saved.topLeft(), size);
    }
    return std::nullopt;
}
