#pragma once
// The output store's line index: one entry per line, in blocks of a fixed
// number of lines, so that it grows without moving what it holds (a flood of
// short lines would otherwise copy the whole index again at every doubling).
// The first block grows as needed up to 4096 entries, so a short output costs
// little, then takes its full size at once. Whole blocks at the front can be
// dropped; their memory serves the next block.
//
// An entry is a 64-bit number that only grows along the index. A block keeps
// its entries as 32-bit distances from its first one: 4 bytes a line, and a
// full block is 2 MiB, one huge page where the system has them (filling fresh
// memory a 4 KiB page at a time costs more than the entries themselves). A
// block whose distances outgrow 32 bits (lines of kilobytes on average) keeps
// whole entries from then on.

#include "common/TBigAllocator.h"

#include <QtGlobal>

#include <vector>

class TLineIndex {
public:
    static constexpr size_t BlockLines = size_t(1) << 19;

    // `narrowLimit`: the largest distance kept in 32 bits (smaller in tests).
    explicit TLineIndex(quint64 narrowLimit = 0xffffffffu) : FNarrowLimit(narrowLimit) {}

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    // Entries before this one were dropped.
    size_t FirstKept() const { return FDropped * BlockLines; }

    quint64 operator[](size_t index) const
    {
        return FBlocks[index / BlockLines].Get(index % BlockLines);
    }
    quint64 Back() const { return (*this)[FSize - 1]; }
    // Entries never become smaller than the first entry of their block.
    void Set(size_t index, quint64 entry)
    {
        Block(index).Set(index % BlockLines, entry, FNarrowLimit);
    }
    void SetBack(quint64 entry) { Set(FSize - 1, entry); }
    void push_back(quint64 entry);

    // Drops the blocks whose entries all lie before the one that begins at
    // `entry` or before it. The last two blocks stay: the entry before the
    // last one can still change.
    void DropBefore(quint64 entry);
    void clear();
    qint64 MemoryBytes() const;

private:
    struct TBlock {
        quint64 First = 0; // what the 32-bit distances count from
        std::vector<quint32, TBigAllocator<quint32>> Narrow;
        std::vector<quint64, TBigAllocator<quint64>> Wide; // once a distance does not fit

        bool IsWide() const { return !Wide.empty(); }
        size_t Size() const { return IsWide() ? Wide.size() : Narrow.size(); }
        quint64 Get(size_t at) const { return IsWide() ? Wide[at] : First + Narrow[at]; }
        void Set(size_t at, quint64 entry, quint64 narrowLimit);
        void Add(quint64 entry, quint64 narrowLimit);
        void Widen();
    };

    TBlock& Block(size_t index) { return FBlocks[index / BlockLines]; }

    quint64 FNarrowLimit;
    std::vector<TBlock> FBlocks;
    TBlock FSpare; // a dropped block's memory
    size_t FSize = 0;
    size_t FDropped = 0; // blocks at the front that are dropped
};
