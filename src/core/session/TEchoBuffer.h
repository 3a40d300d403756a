#pragma once
// The echo buffer of the script runner: the raw bytes received on the current
// output line since the line began or since the runner last sent a command.
//
// The bytes themselves are in the output store; the buffer is their place
// there, so a line that never ends costs no second copy. Contains() is asked
// after every received piece, so the buffer remembers, for the expected echo
// it was last asked about, how far it has already been searched: a later call
// looks only at the bytes a new match could start in (the newest piece and
// the few before it), in the store's memory where they lie. Asking about a
// different echo (the script was edited, or the runner moved on) searches
// the whole buffer once again.

#include <QByteArray>
#include <QByteArrayView>

class TOutputStore;

class TEchoBuffer {
public:
    explicit TEchoBuffer(const TOutputStore& store) : FStore(store) {}

    // The bytes, read from the store.
    QByteArray Bytes() const;
    bool IsEmpty() const { return FBegin == FEnd; }
    qint64 Size() const { return FEnd - FBegin; }

    // `length` bytes have just been stored at `offset`; they follow the bytes
    // already in the buffer directly (a line end or a send clears the buffer
    // first).
    void Append(qint64 offset, qint64 length);
    void Clear();

    // True when `echo` (not empty) occurs anywhere in the buffer; letter case
    // counts.
    bool Contains(const QByteArray& echo);
    // The caller has found that `echo` occurs nowhere in the buffer: a later
    // Contains() for it looks only at bytes appended from now on (and the
    // few before them a match could start in).
    void MarkSearched(const QByteArray& echo);
    qint64 Begin() const { return FBegin; }
    qint64 End() const { return FEnd; }

private:
    const TOutputStore& FStore;
    qint64 FBegin = 0;
    qint64 FEnd = 0;
    QByteArray FSearchedEcho; // the echo FSearchFrom belongs to
    qint64 FSearchFrom = 0;   // no match of FSearchedEcho starts before this
    bool FMatched = false;    // FSearchedEcho occurs in the buffer
};
