#include "session/TEchoBuffer.h"

#include "session/TOutputStore.h"

#include <algorithm>
#include <string.h>

namespace {

// Where `echo` first occurs in `bytes` at or after `from`; -1 when it does
// not. memmem: no per-call set-up, which matters for the short lines of a
// device's output.
qsizetype Find(QByteArrayView bytes, qsizetype from, const QByteArray& echo)
{
    if (from >= bytes.size())
        return -1;
    const void* hit = ::memmem(bytes.data() + from, static_cast<size_t>(bytes.size() - from),
                               echo.constData(), static_cast<size_t>(echo.size()));
    return hit ? static_cast<const char*>(hit) - bytes.data() : -1;
}

} // namespace

QByteArray TEchoBuffer::Bytes() const
{
    return FStore.Read(FBegin, FEnd);
}

void TEchoBuffer::Append(qint64 offset, QByteArrayView piece)
{
    if (IsEmpty()) {
        FBegin = FEnd = offset;
        FRecent.resize(0);
        FRecentFrom = offset;
        FSearchFrom = offset;
        FMatched = false;
    }
    // Keep what a new match of the echo last asked about could start in.
    const qint64 keepFrom =
        std::max(FRecentFrom, FEnd - std::max<qint64>(FSearchedEcho.size() - 1, 0));
    FRecent.remove(0, static_cast<qsizetype>(keepFrom - FRecentFrom));
    FRecentFrom = keepFrom;
    FRecent.append(piece);
    FEnd = offset + piece.size();
}

void TEchoBuffer::Clear()
{
    FMatched = false;
    FBegin = FEnd;
    FSearchFrom = FEnd;
    FRecentFrom = FEnd;
    // A long line's bytes are given back rather than kept for the next one.
    if (FRecent.capacity() > 64 * 1024)
        FRecent = QByteArray();
    else
        FRecent.resize(0);
}

bool TEchoBuffer::Contains(const QByteArray& echo)
{
    if (echo.isEmpty())
        return false;
    if (echo != FSearchedEcho) {
        FSearchedEcho = echo;
        FSearchFrom = FBegin;
        FMatched = false;
    }
    if (FMatched)
        return true; // the buffer only grows until it is cleared
    FSearchFrom = std::max(FSearchFrom, FBegin);
    qint64 at = -1;
    if (FSearchFrom >= FRecentFrom) {
        const qsizetype found = Find(FRecent, static_cast<qsizetype>(FSearchFrom - FRecentFrom), echo);
        at = found < 0 ? -1 : FRecentFrom + found;
    } else {
        // A new echo: the whole buffer once, in blocks that overlap by less
        // than the echo, so a match across two blocks is found.
        constexpr qint64 kBlock = qint64(1) << 20;
        for (qint64 from = FSearchFrom; from < FEnd && at < 0;) {
            const qint64 to = std::min(FEnd, from + kBlock);
            const QByteArray block = FStore.Read(from, to);
            const qsizetype found = Find(block, 0, echo);
            if (found >= 0)
                at = from + found;
            if (to == FEnd)
                break;
            from = std::max(from + 1, to - echo.size() + 1);
        }
    }
    if (at >= 0) {
        FMatched = true;
        return true;
    }
    FSearchFrom = std::max(FSearchFrom, FEnd - echo.size() + 1);
    return false;
}
