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

void TEchoBuffer::Append(qint64 offset, qint64 length)
{
    if (IsEmpty()) {
        FBegin = offset;
        FSearchFrom = offset;
        FMatched = false;
    }
    FEnd = offset + length;
}

void TEchoBuffer::Clear()
{
    FMatched = false;
    FBegin = FEnd;
    FSearchFrom = FEnd;
}

void TEchoBuffer::MarkSearched(const QByteArray& echo)
{
    FSearchedEcho = echo;
    FMatched = false;
    FSearchFrom = std::max(FBegin, FEnd - echo.size() + 1);
}

bool TEchoBuffer::Contains(const QByteArray& echo)
{
    if (echo.isEmpty())
        return false;
    // The same echo is usually the very same bytes (the runner's cached line).
    if (echo.constData() != FSearchedEcho.constData() && echo != FSearchedEcho) {
        FSearchedEcho = echo;
        FSearchFrom = FBegin;
        FMatched = false;
    }
    if (FMatched)
        return true; // the buffer only grows until it is cleared
    FSearchFrom = std::max(FSearchFrom, FBegin);
    qint64 at = -1;
    // Usually the bytes to look at lie in one segment in memory; otherwise
    // (a new echo over a long line) they are read in blocks that overlap by
    // less than the echo, so a match across two blocks is found.
    const QByteArrayView inMemory = FStore.Peek(FSearchFrom, FEnd);
    if (!inMemory.isEmpty()) {
        const qsizetype found = Find(inMemory, 0, echo);
        at = found < 0 ? -1 : FSearchFrom + found;
    } else {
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
