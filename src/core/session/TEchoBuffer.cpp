#include "session/TEchoBuffer.h"

#include "output/TOutputStore.h"

#include <algorithm>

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
    // Usually only the newest piece and the few bytes before it.
    const qint64 at = FStore.Find(echo, FSearchFrom, FEnd);
    if (at >= 0) {
        FMatched = true;
        return true;
    }
    FSearchFrom = std::max(FSearchFrom, FEnd - echo.size() + 1);
    return false;
}
