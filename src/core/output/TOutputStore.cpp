#include "output/TOutputStore.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <utility>

namespace {

// The UTF-16 units the locale decoder makes of the character at p, and its
// length in bytes; 0 bytes when the character is not complete yet. Follows
// the decoder: a byte that does not start a valid sequence is one
// replacement character.
int NextCharacter(const uchar* p, const uchar* end, int& units)
{
    const uchar lead = *p;
    units = 1;
    if (lead < 0x80)
        return 1;
    int need = 0;
    uchar low = 0x80;
    uchar high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        need = 1;
    } else if (lead == 0xe0) {
        need = 2;
        low = 0xa0;
    } else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
        need = 2;
    } else if (lead == 0xed) {
        need = 2;
        high = 0x9f;
    } else if (lead == 0xf0) {
        need = 3;
        low = 0x90;
    } else if (lead >= 0xf1 && lead <= 0xf3) {
        need = 3;
    } else if (lead == 0xf4) {
        need = 3;
        high = 0x8f;
    } else {
        return 1;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end)
            return 0;
        const uchar c = p[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf))
            return 1;
    }
    units = need == 3 ? 2 : 1;
    return need + 1;
}

// The index of the first CR or LF in data[from..length), or length. One pass
// for both bytes: output is mostly short lines, where two searches (one for
// each byte) cost more than the scan itself.
qsizetype FindLineBreak(const char* data, qsizetype from, qsizetype length)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; length - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits != 0)
            return i + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; i < length; ++i)
        if (data[i] == '\r' || data[i] == '\n')
            return i;
    return length;
}

// Writes a full segment to the spill file at its place; false when the
// system takes it not (disk full or the like).
bool WriteAt(int file, const char* data, qsizetype size, off_t offset)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(file, data + done, static_cast<size_t>(size - done),
                                         offset + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

TOutputStore::TOutputStore() : TOutputStore(TOptions()) {}

TOutputStore::TOutputStore(const TOptions& options) : FOptions(options)
{
    FOptions.SegmentSize = std::max<qsizetype>(FOptions.SegmentSize, 16);
    FOptions.MemorySegments = std::max(FOptions.MemorySegments, 0);
}

TOutputStore::~TOutputStore()
{
    CloseFile();
}

void TOutputStore::Clear()
{
    CloseFile();
    FSegments.clear();
    FSpare = QByteArray();
    FSize = 0;
    ++FGeneration;
    FFirstInMemory = 0;
    FNeededFrom = 0;
    FSpillFailed = false;
    FLines.clear();
    FLast = TLast::Content;
    FOpenScanned = 0;
    FOpenUnits = 0;
}

// ---------------------------------------------------------------- lines

void TOutputStore::EndLine(qint64 breakAt, int breakBytes)
{
    FLines.SetBack(Pack(StartOf(FLines.Back()), breakBytes));
    FLines.push_back(Pack(breakAt + breakBytes, 0));
    FOpenScanned = breakAt + breakBytes;
    FOpenUnits = 0;
}

// A line-end byte that belongs to the line end before it: the last line
// (still empty) moves past it.
void TOutputStore::AddBreakByte()
{
    const qsizetype last = LineCount() - 1;
    const quint64 before = FLines[static_cast<size_t>(last - 1)];
    FLines.Set(static_cast<size_t>(last - 1), Pack(StartOf(before), BreakOf(before) + 1));
    const qint64 start = StartOf(FLines.Back()) + 1;
    FLines.SetBack(Pack(start, 0));
    FOpenScanned = start;
}

void TOutputStore::Append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (FLines.empty())
        FLines.push_back(Pack(FSize, 0));
    const qint64 base = FSize;
    Store(bytes);

    const char* const data = bytes.data();
    const qsizetype length = bytes.size();
    qsizetype i = 0;
    while (i < length) {
        const qsizetype run = FindLineBreak(data, i, length);
        if (run > i) {
            FLast = TLast::Content;
            if (base + run - StartOf(FLines.Back()) > MaxShownLine)
                CutLongLine(base + run); // never too long for the pane below this many bytes
            i = run;
            if (i == length)
                break;
        }
        const qint64 at = base + i;
        if (data[i] == '\r') {
            if (FLast == TLast::LineBreakLf) {
                // A CR right after a breaking LF: part of the LF's line end;
                // an LF right after this CR belongs to it too.
                AddBreakByte();
                FLast = TLast::LineBreakCr;
            } else {
                EndLine(at, 1);
                FLast = TLast::LineBreakCr;
            }
        } else if (FLast == TLast::LineBreakCr) {
            AddBreakByte(); // LF right after a CR
            FLast = TLast::Skipped;
        } else {
            EndLine(at, 1);
            FLast = TLast::LineBreakLf;
        }
        ++i;
    }
}

// The last line holds more bytes than the pane shows on one line; count its
// characters and move what does not fit to the next line.
void TOutputStore::CutLongLine(qint64 textEnd)
{
    const QByteArray bytes = Read(FOpenScanned, textEnd);
    const auto* const begin = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* const end = begin + bytes.size();
    const uchar* p = begin;
    while (p < end) {
        int units = 0;
        const int length = NextCharacter(p, end, units);
        if (length == 0)
            break;
        if (FOpenUnits + units > MaxShownLine) {
            const qint64 at = FOpenScanned + (p - begin);
            FLines.SetBack(Pack(StartOf(FLines.Back()), 0));
            FLines.push_back(Pack(at, 0));
            FOpenUnits = 0;
        }
        FOpenUnits += units;
        p += length;
    }
    FOpenScanned += p - begin;
}

TOutputStore::TSpan TOutputStore::Line(qsizetype index) const
{
    const quint64 entry = FLines[static_cast<size_t>(index)];
    TSpan span;
    span.Begin = StartOf(entry);
    if (index + 1 < LineCount())
        span.End = StartOf(FLines[static_cast<size_t>(index + 1)]) - BreakOf(entry);
    else
        span.End = FSize;
    return span;
}

QString TOutputStore::Decode(QByteArrayView bytes, bool complete, TCharset charset)
{
    // The single-byte sets have no characters to keep back.
    if (!charset.IsDefault())
        return charset.Decoder().decode(bytes);
    // Stateless: an incomplete character at the end is shown as any
    // undecodable byte is. Otherwise the decoder keeps it back.
    QStringDecoder decoder(QStringConverter::System, complete ? QStringConverter::Flag::Stateless
                                                              : QStringConverter::Flag::Default);
    return decoder.decode(bytes);
}

QString TOutputStore::LineText(qsizetype index) const
{
    const TSpan span = Line(index);
    return Decode(Read(span.Begin, span.End), index + 1 < LineCount(), FCharset);
}

void TOutputStore::VisitLines(qsizetype first, qsizetype last,
                              const std::function<bool(qsizetype, const QString&)>& visit) const
{
    last = std::min(last, LineCount());
    constexpr qint64 kBlock = qint64(1) << 20;
    qsizetype index = std::max<qsizetype>(first, 0);
    while (index < last) {
        // One read for as many lines as fit in a block (at least one).
        const qint64 from = Line(index).Begin;
        qsizetype stop = index + 1;
        while (stop < last && Line(stop).End - from <= kBlock)
            ++stop;
        const QByteArray block = Read(from, Line(stop - 1).End);
        for (; index < stop; ++index) {
            const TSpan span = Line(index);
            const QByteArrayView bytes(block.constData() + (span.Begin - from),
                                       static_cast<qsizetype>(span.End - span.Begin));
            if (!visit(index, Decode(bytes, index + 1 < LineCount(), FCharset)))
                return;
        }
    }
}

QString TOutputStore::Text() const
{
    QString text;
    VisitLines(0, LineCount(), [&](qsizetype index, const QString& line) {
        if (index > 0)
            text += QLatin1Char('\n');
        text += line;
        return true;
    });
    return text;
}

// ---------------------------------------------------------------- segments

void TOutputStore::Store(QByteArrayView bytes)
{
    const qsizetype segmentSize = FOptions.SegmentSize;
    qsizetype from = 0;
    while (from < bytes.size()) {
        if (FSegments.empty() || FSegments.back().Data.size() == segmentSize) {
            FSegments.emplace_back();
            // The memory of the segment spilled last, if any: already mapped.
            FSegments.back().Data = std::exchange(FSpare, QByteArray());
            FSegments.back().Data.reserve(segmentSize);
        }
        QByteArray& data = FSegments.back().Data;
        const qsizetype take = std::min(segmentSize - data.size(), bytes.size() - from);
        data.append(bytes.data() + from, take);
        from += take;
        FSize += take;
    }
    SpillOld();
}

void TOutputStore::SpillOld()
{
    if (!FOptions.Spill || FSpillFailed)
        return;
    // The last segment is being filled; the MemorySegments full ones before
    // it stay in memory, where the pane reads the newest output.
    const qsizetype keepFrom =
        static_cast<qsizetype>(FSegments.size()) - 1 - FOptions.MemorySegments;
    while (FFirstInMemory < keepFrom) {
        TSegment& old = FSegments[static_cast<size_t>(FFirstInMemory)];
        if (FOptions.DropOld &&
            (static_cast<qint64>(FFirstInMemory) + 1) * FOptions.SegmentSize <= FNeededFrom) {
            FSpare = std::exchange(old.Data, QByteArray());
            FSpare.resize(0);
            old.Dropped = true;
            ++FFirstInMemory;
            // The lines that lie wholly in dropped output go too.
            FLines.DropBefore(Pack(static_cast<qint64>(FFirstInMemory) * FOptions.SegmentSize, 0));
            continue;
        }
        if (FFile < 0 && !OpenFile()) {
            FSpillFailed = true;
            return;
        }
        // Written in this thread: the copy into the file's pages costs less
        // than handing the segment to a thread of its own (the capture
        // benchmark measured that). A failed write (disk full or the like)
        // keeps this segment and every later one in memory.
        if (!WriteAt(FFile, old.Data.constData(), old.Data.size(),
                     static_cast<off_t>(FFirstInMemory) * FOptions.SegmentSize)) {
            FSpillFailed = true;
            return;
        }
        FSpare = std::exchange(old.Data, QByteArray());
        FSpare.resize(0); // keeps its capacity
        old.Spilled = true;
        ++FFirstInMemory;
    }
}

qint64 TOutputStore::MemoryBytes() const
{
    qint64 bytes = 0;
    for (const TSegment& segment : FSegments)
        bytes += segment.Data.capacity();
    return bytes + FSpare.capacity() + FLines.MemoryBytes();
}

bool TOutputStore::OpenFile()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
#ifdef O_TMPFILE
    FFile = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FFile >= 0)
        return true;
#endif
    QByteArray name = dir + "/volmark-output-XXXXXX";
    FFile = ::mkostemp(name.data(), O_CLOEXEC);
    if (FFile < 0)
        return false;
    ::unlink(name.constData());
    return true;
}

void TOutputStore::CloseFile()
{
    if (FFile >= 0)
        ::close(FFile);
    FFile = -1;
}

QByteArray TOutputStore::Read(qint64 from, qint64 to) const
{
    from = std::clamp<qint64>(from, 0, FSize);
    to = std::clamp<qint64>(to, from, FSize);
    QByteArray bytes(static_cast<qsizetype>(to - from), Qt::Uninitialized);
    char* out = bytes.data();
    const qint64 segmentSize = FOptions.SegmentSize;
    qint64 at = from;
    while (at < to) {
        const auto index = static_cast<size_t>(at / segmentSize);
        const qint64 inSegment = at % segmentSize;
        const qint64 take = std::min(to - at, segmentSize - inSegment);
        const TSegment& segment = FSegments[index];
        if (segment.Dropped) {
            memset(out, '?', static_cast<size_t>(take)); // nobody was to read it again
        } else if (!segment.Spilled) {
            memcpy(out, segment.Data.constData() + inSegment, static_cast<size_t>(take));
        } else {
            qint64 done = 0;
            while (done < take) {
                const ssize_t got = ::pread(FFile, out + done, static_cast<size_t>(take - done),
                                            static_cast<off_t>(at + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    // The spill file cannot be read back (it was written
                    // successfully, so this is an I/O fault): show a gap
                    // rather than stale memory.
                    memset(out + done, '?', static_cast<size_t>(take - done));
                    break;
                }
                done += got;
            }
        }
        out += take;
        at += take;
    }
    return bytes;
}

QByteArrayView TOutputStore::Peek(qint64 from, qint64 to) const
{
    if (from < 0 || to > FSize || from >= to)
        return QByteArrayView();
    const qint64 segmentSize = FOptions.SegmentSize;
    const auto index = static_cast<size_t>(from / segmentSize);
    if ((to - 1) / segmentSize != from / segmentSize || FSegments[index].Spilled ||
        FSegments[index].Dropped)
        return QByteArrayView();
    return QByteArrayView(FSegments[index].Data.constData() + from % segmentSize,
                          static_cast<qsizetype>(to - from));
}

qint64 TOutputStore::Find(QByteArrayView needle, qint64 from, qint64 to) const
{
    from = std::clamp<qint64>(from, 0, FSize);
    to = std::clamp<qint64>(to, from, FSize);
    const qsizetype length = needle.size();
    const auto find = [&](QByteArrayView bytes, qint64 offset) -> qint64 {
        const void* hit = ::memmem(bytes.data(), static_cast<size_t>(bytes.size()), needle.data(),
                                   static_cast<size_t>(length));
        return hit ? offset + (static_cast<const char*>(hit) - bytes.data()) : -1;
    };
    if (length == 0 || to - from < length)
        return -1;
    const qint64 segmentSize = FOptions.SegmentSize;
    for (qint64 at = from; at < to;) {
        // The part in one segment, read in place where it is in memory.
        const qint64 partEnd = std::min(to, (at / segmentSize + 1) * segmentSize);
        QByteArray copy;
        QByteArrayView part = Peek(at, partEnd);
        if (part.isEmpty()) {
            copy = Read(at, partEnd);
            part = copy;
        }
        if (const qint64 hit = find(part, at); hit >= 0)
            return hit;
        // A match across the segment boundary.
        if (partEnd < to && length > 1) {
            const qint64 seamFrom = std::max(at, partEnd - length + 1);
            const QByteArray seam = Read(seamFrom, std::min(to, partEnd + length - 1));
            if (const qint64 hit = find(seam, seamFrom); hit >= 0)
                return hit;
        }
        at = partEnd;
    }
    return -1;
}

bool TOutputStore::Kept(qint64 from, qint64 to) const
{
    from = std::clamp<qint64>(from, 0, FSize);
    to = std::clamp<qint64>(to, from, FSize);
    if (from == to)
        return true;
    const qint64 segmentSize = FOptions.SegmentSize;
    for (qint64 index = from / segmentSize; index <= (to - 1) / segmentSize; ++index)
        if (FSegments[static_cast<size_t>(index)].Dropped)
            return false;
    return true;
}
