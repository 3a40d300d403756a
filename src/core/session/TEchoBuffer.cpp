#include "session/TEchoBuffer.h"

#include <algorithm>
#include <string.h>

namespace {

// Above this, a cleared buffer gives its memory back instead of keeping it for
// the next line.
constexpr qsizetype kKeepCapacity = 64 * 1024;

} // namespace

void TEchoBuffer::Append(QByteArrayView piece)
{
    FBytes.append(piece);
}

void TEchoBuffer::Clear()
{
    if (FBytes.capacity() > kKeepCapacity)
        FBytes = QByteArray();
    else
        FBytes.resize(0);
    FSearchFrom = 0;
}

bool TEchoBuffer::Contains(const QByteArray& echo)
{
    if (echo.isEmpty())
        return false;
    if (echo != FSearchedEcho) {
        FSearchedEcho = echo;
        FSearchFrom = 0;
    }
    // memmem: no per-call set-up, which matters for the short lines of a
    // device's output.
    const qsizetype at = FSearchFrom >= FBytes.size() ? -1 : [&]() -> qsizetype {
        const void* hit = ::memmem(FBytes.constData() + FSearchFrom,
                                   static_cast<size_t>(FBytes.size() - FSearchFrom),
                                   echo.constData(), static_cast<size_t>(echo.size()));
        return hit ? static_cast<const char*>(hit) - FBytes.constData() : -1;
    }();
    if (at >= 0) {
        FSearchFrom = at;
        return true;
    }
    FSearchFrom = std::max<qsizetype>(FSearchFrom, FBytes.size() - echo.size() + 1);
    return false;
}
