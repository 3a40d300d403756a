#pragma once
// The output of the current connection: every byte the server sent (Telnet
// commands removed), kept in large segments, with an index of the lines the
// output pane shows (one offset per line). Nothing is trimmed until Clear(),
// which the next connect calls.
//
// Full segments beyond the last few spill to a temporary file that has no
// name (it is gone when the program ends, however it ends), so a long session
// costs disk, not memory. When no such file can be made or written, the
// segments stay in memory: nothing is lost.
//
// The pane's lines. A line ends at CR (CR LF is one line end), and a lone LF
// is shown as a line break inside a line. An LF right after a CR, and a CR
// right after an LF that broke the line, add no further line: whether a line's
// CR and LF arrive in one read or two, and whether a device ends its lines
// CR LF or LF CR, the pane shows one line end. A shown line longer than
// MaxShownLine characters (UTF-16 units) continues on the next line, so laying
// out any one line stays cheap. The text of a line is its bytes decoded from
// the locale encoding; since the bytes are kept together, a character split
// between two reads shows whole.

#include "common/TCharset.h"
#include "output/TLineIndex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TOutputStore {
public:
    static constexpr qsizetype MaxShownLine = 8192;
    // Lines per block of the line index (see TLineIndex).
    static constexpr size_t IndexBlockLines = TLineIndex::BlockLines;

    struct TOptions {
        // Small enough that a connection fills little fresh memory before the
        // memory of spilled segments serves again (every new page costs a
        // fault); large enough that a read of the socket spans few segments.
        qsizetype SegmentSize = qsizetype(1) << 18;
        int MemorySegments = 4; // full segments kept in memory before spilling
        bool Spill = true;      // false: everything stays in memory
        // Where no pane shows the output (the unattended run): a full segment
        // beyond the MemorySegments that lies wholly before NeededFrom() is
        // dropped instead of spilled.
        bool DropOld = false;
    };

    // A line's text as a byte range of the output.
    struct TSpan {
        qint64 Begin = 0;
        qint64 End = 0;
    };

    TOutputStore();
    explicit TOutputStore(const TOptions& options);
    ~TOutputStore();
    TOutputStore(const TOutputStore&) = delete;
    TOutputStore& operator=(const TOutputStore&) = delete;

    // Forgets all output (and the spill file's content).
    void Clear();
    // Adds received bytes at the end.
    void Append(QByteArrayView bytes);

    // Counts the Clear() calls: a view tells a new output from more output.
    quint64 Generation() const { return FGeneration; }
    // Bytes received since the last Clear().
    qint64 Size() const { return FSize; }
    // Lines of the pane: 0 while nothing has arrived, then at least 1; the
    // last line is the one output goes on.
    qsizetype LineCount() const { return static_cast<qsizetype>(FLines.size()); }
    // With DropOld, the lines before this one lie in dropped output and are
    // forgotten: Line() and LineText() take FirstLine() and later.
    qsizetype FirstLine() const { return static_cast<qsizetype>(FLines.FirstKept()); }
    TSpan Line(qsizetype index) const;
    // Whether the line was cut for its length: the next line goes on with the
    // same received line, with no line end between the two.
    bool Continued(qsizetype index) const
    {
        return index + 1 < LineCount() && BreakOf(FLines[static_cast<size_t>(index)]) == 0;
    }
    // The line's text. The last line shows no incomplete character at its
    // end (the rest of it has not arrived yet); an ended line shows one as
    // the replacement character.
    QString LineText(qsizetype index) const;
    // The pane's whole text: the lines joined by LF (a cut line too).
    QString Text() const;
    // Calls `visit` with the text of lines first..last-1 in order, reading the
    // output in large blocks; stops early when `visit` returns false.
    void VisitLines(qsizetype first, qsizetype last,
                    const std::function<bool(qsizetype, const QString&)>& visit) const;

    // The bytes from..to-1 (clamped to what was received).
    QByteArray Read(qint64 from, qint64 to) const;
    // The same bytes without a copy when they lie in one segment kept in
    // memory (valid until the next Append() or Clear()); empty otherwise.
    QByteArrayView Peek(qint64 from, qint64 to) const;
    // Where `needle` first occurs wholly within the bytes from..to-1; -1
    // when it does not. Searches the segments in memory where they lie, so a
    // long range costs no copy of it.
    qint64 Find(QByteArrayView needle, qint64 from, qint64 to) const;

    // With DropOld: the output from this offset on is still to be read (the
    // runner's current line); it only ever moves forward until Clear().
    void SetNeededFrom(qint64 offset) { FNeededFrom = std::max(FNeededFrom, offset); }
    void SetDropOld(bool drop) { FOptions.DropOld = drop; }
    // Whether the bytes from..to-1 can still be read (none of them dropped).
    bool Kept(qint64 from, qint64 to) const;

    // Bytes kept in memory (segments and the index), for tests and
    // benchmarks.
    qint64 MemoryBytes() const;
    bool Spilling() const { return FFile >= 0; }

    // The decoded text of `bytes`; `complete` says whether an incomplete
    // character at the end is shown (as the replacement character) or left
    // out. Exposed for the view's reading of several lines at once.
    static QString Decode(QByteArrayView bytes, bool complete, TCharset charset = TCharset());
    // The character set the lines are decoded in (UTF-8 unless set); kept
    // across Clear().
    void SetCharset(TCharset charset) { FCharset = charset; }
    TCharset Charset() const { return FCharset; }

private:
    struct TSegment {
        QByteArray Data; // empty once spilled or dropped
        bool Spilled = false;
        bool Dropped = false;
    };
    enum class TLast { Content, LineBreakCr, LineBreakLf, Skipped };

    // Lines: start offset << 2 | the number of line-end bytes after the text.
    static quint64 Pack(qint64 start, int breakBytes)
    {
        return (static_cast<quint64>(start) << 2) | static_cast<quint64>(breakBytes);
    }
    static qint64 StartOf(quint64 entry) { return static_cast<qint64>(entry >> 2); }
    static int BreakOf(quint64 entry) { return static_cast<int>(entry & 3); }

    void Store(QByteArrayView bytes);
    void SpillOld();
    bool OpenFile();
    void CloseFile();
    void EndLine(qint64 breakAt, int breakBytes);
    void AddBreakByte();
    void CutLongLine(qint64 textEnd);

    TOptions FOptions;
    TCharset FCharset;
    std::vector<TSegment> FSegments;
    QByteArray FSpare; // a spilled segment's memory, for the next segment
    qint64 FSize = 0;
    quint64 FGeneration = 0;
    int FFile = -1;
    bool FSpillFailed = false;
    qsizetype FFirstInMemory = 0; // segments before this one are spilled or dropped
    qint64 FNeededFrom = 0;

    TLineIndex FLines;
    TLast FLast = TLast::Content;
    qint64 FOpenScanned = 0; // units of the last line are counted up to here
    qsizetype FOpenUnits = 0;
};
