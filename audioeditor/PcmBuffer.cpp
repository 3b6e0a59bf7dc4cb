#include "audioeditor/PcmBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace audioeditor {

namespace {

// Clips to the 16-bit range and rounds halves away from zero; written so that the compiler
// turns the loops that use it into vector code.
inline int16_t ClipRound(float value) {
    value = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<int16_t>(static_cast<int32_t>(value + (value < 0 ? -0.5f : 0.5f)));
}

constexpr size_t kHugePage = size_t{2} << 20;

size_t MappedSize(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void* AllocateSampleBlock(size_t bytes) {
    if (bytes < kHugePage)
        return ::operator new(bytes);
    void* block = ::mmap(nullptr, MappedSize(bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(block, MappedSize(bytes), MADV_HUGEPAGE);
    return block;
}

void FreeSampleBlock(void* block, size_t bytes) {
    if (bytes < kHugePage)
        ::operator delete(block);
    else
        ::munmap(block, MappedSize(bytes));
}

void MixSamples(std::span<int16_t> dst, std::span<const int16_t> src, float dstGain,
                float srcGain) {
    const size_t count = std::min(dst.size(), src.size());
    int16_t* d = dst.data();
    const int16_t* s = src.data();
    if (dstGain == 1.0f && srcGain == 1.0f) {
        for (size_t i = 0; i < count; ++i)
            d[i] = static_cast<int16_t>(std::clamp(d[i] + s[i], -32768, 32767));
        return;
    }
    for (size_t i = 0; i < count; ++i)
        d[i] = ClipRound(d[i] * dstGain + s[i] * srcGain);
}

void AmplifySamples(std::span<int16_t> samples, float gain) {
    if (gain == 1.0f)
        return;
    int16_t* d = samples.data();
    const size_t count = samples.size();
    for (size_t i = 0; i < count; ++i)
        d[i] = ClipRound(d[i] * gain);
}

} // namespace audioeditor
