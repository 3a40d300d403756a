/*
 * Keeps a growing list of 64-bit entries in blocks of BlockLines, each block storing distances
 * from its first entry in 32 bits until one exceeds the limit, then switching wholly to 64-bit
 * entries. push_back opens each new block on the memory DropBefore saved from a dropped narrow
 * block.
 */
#include "output/TLineIndex.h"

#include <utility>

namespace {

constexpr size_t kSmall = 4096; // entries the first block grows to before its full size

} // namespace

void TLineIndex::TBlock::Widen()
{
    Wide.reserve(BlockLines);
    for (const quint32 distance : Narrow)
        Wide.push_back(First + distance);
    // Swapping with an empty vector frees the narrow memory; clear() would keep its capacity.
    decltype(Narrow)().swap(Narrow);
}

void TLineIndex::TBlock::Set(size_t at, quint64 entry, quint64 narrowLimit)
{
    if (!IsWide()) {
        if (entry - First <= narrowLimit) {
            Narrow[at] = static_cast<quint32>(entry - First);
            return;
        }
        Widen();
    }
    Wide[at] = entry;
}

void TLineIndex::TBlock::Add(quint64 entry, quint64 narrowLimit)
{
    if (!IsWide()) {
        if (entry - First <= narrowLimit) {
            if (Narrow.size() == Narrow.capacity() && Narrow.size() >= kSmall)
                Narrow.reserve(BlockLines);
            Narrow.push_back(static_cast<quint32>(entry - First));
            return;
        }
        // With no distances stored, Widen would leave Wide empty and IsWide false, so Wide is only
        // reserved; the push below makes the block wide.
        if (!Narrow.empty())
            Widen();
        else
            Wide.reserve(BlockLines);
    }
    Wide.push_back(entry);
}

void TLineIndex::push_back(quint64 entry)
{
    if (FBlocks.empty() || FBlocks.back().Size() == BlockLines) {
        FBlocks.emplace_back(std::exchange(FSpare, TBlock()));
        TBlock& block = FBlocks.back();
        block.First = entry;
        if (FBlocks.size() > 1)
            block.Narrow.reserve(BlockLines);
    }
    FBlocks.back().Add(entry, FNarrowLimit);
    ++FSize;
}

void TLineIndex::DropBefore(quint64 entry)
{
    // Block k is dropped when block k+1 starts at or before `entry`; dropped blocks stay in
    // FBlocks as empty ones, so indices keep their meaning.
    while (FDropped + 2 < FBlocks.size() && FBlocks[FDropped + 1].Get(0) <= entry) {
        TBlock& dropped = FBlocks[FDropped];
        if (!dropped.IsWide()) {
            FSpare = std::exchange(dropped, TBlock());
            FSpare.Narrow.clear();
        } else {
            dropped = TBlock();
        }
        ++FDropped;
    }
}

void TLineIndex::clear()
{
    std::vector<TBlock>().swap(FBlocks);
    FSpare = TBlock();
    FSize = 0;
    FDropped = 0;
}

qint64 TLineIndex::MemoryBytes() const
{
    size_t bytes = FSpare.Narrow.capacity() * sizeof(quint32);
    for (const TBlock& block : FBlocks)
        bytes +=
            block.Narrow.capacity() * sizeof(quint32) + block.Wide.capacity() * sizeof(quint64);
    return static_cast<qint64>(bytes);
}
