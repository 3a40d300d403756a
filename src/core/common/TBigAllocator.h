#pragma once
// An allocator for large buffers that output fills once and reads back, such
// as the blocks of the output's line index. A request of 2 MiB or
// more is taken from the system in 2 MiB-aligned memory marked for the
// kernel's transparent huge pages (where it offers them), so filling it costs
// one page fault per 2 MiB rather than one per 4 KiB. A flood of output into
// fresh memory otherwise spends more time in page faults than in copying.
// Smaller requests come from the heap as usual.

#include <cstddef>
#include <new>

namespace BigMemory {
constexpr std::size_t PageSize = std::size_t(2) << 20;
void* Allocate(std::size_t bytes);                   // throws std::bad_alloc
void Free(void* memory, std::size_t bytes) noexcept; // bytes as given to Allocate()
// Whether large blocks are marked for huge pages (on by default). Off, they
// are the same aligned mappings without the mark; the benchmarks compare
// the two.
void SetHugePages(bool on) noexcept;
} // namespace BigMemory

template <typename T> class TBigAllocator {
public:
    using value_type = T;

    TBigAllocator() = default;
    template <typename U>
    TBigAllocator(const TBigAllocator<U>&) noexcept // NOLINT(google-explicit-constructor)
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(BigMemory::Allocate(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept
    {
        BigMemory::Free(memory, count * sizeof(T));
    }

    template <typename U> bool operator==(const TBigAllocator<U>&) const noexcept { return true; }
};
