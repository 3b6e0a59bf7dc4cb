/*
 * Serves big requests with anonymous mappings in whole 2 MiB units, advised for huge pages, and
 * smaller ones with operator new. FreeLargeBlock chooses the release by Bytes alone, so it needs
 * the size given at allocation.
 */
#include "platform/sys/LargeBlock.h"

#include <sys/mman.h>

#include <new>

namespace platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t MappedSize(size_t Bytes) {
    // 3 MiB becomes 4 MiB.
    return (Bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void* AllocateLargeBlock(size_t Bytes) {
    if (Bytes < kHugePage)
        return ::operator new(Bytes);
    void* block = ::mmap(nullptr, MappedSize(Bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(block, MappedSize(Bytes), MADV_HUGEPAGE);
    return block;
}

void AdviseHugePages(void* Block, size_t Bytes) {
    const auto start = reinterpret_cast<uintptr_t>(Block);
    // Start rounds up and end rounds down, so only whole units inside the block are advised.
    const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = (start + Bytes) / kHugePage * kHugePage;
    if (Block && end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void FreeLargeBlock(void* Block, size_t Bytes) {
    if (Bytes < kHugePage)
        ::operator delete(Block);
    else
        ::munmap(Block, MappedSize(Bytes));
}

} // namespace platform
