#pragma once
// The echo buffer of the script runner: the raw bytes received on the current
// output line since the line began or since the runner last sent a command.
//
// Contains() is called after every received piece, and a line may grow without
// end (a server that never sends a carriage return). So the buffer remembers,
// for the expected echo it was last asked about, how far it has already been
// searched, and a later call looks only at text that can make a new match: the
// new bytes and the few before them that a match could start in. Asking about
// a different echo (the script was edited, or the runner moved on) searches
// the whole buffer once again.

#include <QByteArray>
#include <QByteArrayView>

class TEchoBuffer {
public:
    const QByteArray& Bytes() const { return FBytes; }
    bool IsEmpty() const { return FBytes.isEmpty(); }

    void Append(QByteArrayView piece);
    void Clear();

    // True when `echo` (not empty) occurs anywhere in the buffer; letter case
    // counts.
    bool Contains(const QByteArray& echo);

private:
    QByteArray FBytes;
    QByteArray FSearchedEcho;  // the echo FSearchFrom belongs to
    qsizetype FSearchFrom = 0; // no match of FSearchedEcho starts before this
};
