#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Memory for large buffers. Blocks of 2 MiB and more come from the system as mappings of their
// own with transparent huge pages asked for: memory is handed over on first touch, page by page,
// and a buffer of tens of megabytes written once (minutes of audio, a strip of a page to be
// compressed) fills many times faster in 2 MiB pages than in 4 KiB ones, each page costing a
// fault. Smaller blocks come from operator new. Both raise std::bad_alloc when there is no room.
void* AllocateLargeBlock(size_t Bytes);
void FreeLargeBlock(void* Block, size_t Bytes);

// Asks for transparent huge pages over the 2 MiB pages lying wholly inside a block of Bytes
// bytes from elsewhere (a large calloc, which the C library maps on its own); the block is
// left as it is. Blocks too small to hold such a page are let be.
void AdviseHugePages(void* Block, size_t Bytes);

// Size bytes from AllocateLargeBlock, not initialised, freed with their owner.
class TLargeBlock {
public:
    explicit TLargeBlock(size_t Size)
        : fData(static_cast<uint8_t*>(AllocateLargeBlock(Size))), fSize(Size) {}
    ~TLargeBlock() { FreeLargeBlock(fData, fSize); }
    TLargeBlock(const TLargeBlock&) = delete;
    TLargeBlock& operator=(const TLargeBlock&) = delete;

    uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }

private:
    uint8_t* fData;
    size_t fSize;
};

// A standard allocator over the same blocks, for containers that grow large.
template <class T> struct TLargeBlockAllocator {
    using value_type = T;
    TLargeBlockAllocator() = default;
    template <class U> TLargeBlockAllocator(const TLargeBlockAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(AllocateLargeBlock(count * sizeof(T))); }
    void deallocate(T* block, size_t count) { FreeLargeBlock(block, count * sizeof(T)); }
    template <class U> bool operator==(const TLargeBlockAllocator<U>&) const { return true; }
};

} // namespace platform
