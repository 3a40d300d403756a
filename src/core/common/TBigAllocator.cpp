#include "common/TBigAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

std::atomic<bool> HugePages{true};

std::size_t RoundUp(std::size_t bytes)
{
    return (bytes + BigMemory::PageSize - 1) & ~(BigMemory::PageSize - 1);
}

} // namespace

void* BigMemory::Allocate(std::size_t bytes)
{
    if (bytes < PageSize) {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    const std::size_t size = RoundUp(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    // Mapped with one page to spare, then trimmed to a 2 MiB boundary: the
    // kernel backs only aligned 2 MiB ranges with a huge page.
    void* mapped = ::mmap(nullptr, size + PageSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char* const start = static_cast<char*>(mapped);
    const std::size_t skip =
        (PageSize - reinterpret_cast<std::uintptr_t>(start) % PageSize) % PageSize;
    char* const memory = start + skip;
    if (skip > 0)
        ::munmap(start, skip);
    if (skip < PageSize)
        ::munmap(memory + size, PageSize - skip);
    // Only advice: where the kernel has no huge pages, the memory is ordinary.
    ::madvise(memory, size,
              HugePages.load(std::memory_order_relaxed) ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return memory;
}

void BigMemory::Free(void* memory, std::size_t bytes) noexcept
{
    if (!memory)
        return;
    if (bytes < PageSize)
        std::free(memory);
    else
        ::munmap(memory, RoundUp(bytes));
}

void BigMemory::SetHugePages(bool on) noexcept
{
    HugePages.store(on, std::memory_order_relaxed);
}
