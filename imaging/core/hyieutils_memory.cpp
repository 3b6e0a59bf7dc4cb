#include "imaging/core/hyieutils_memory.h"

#include "platform/sys/LargeBlock.h"

#include <cstddef>
#include <cstdlib>

namespace imaging {

namespace {

// The block's header keeps the returned address 16-byte aligned; its last byte is the kind.
constexpr int64_t kHeader = 16;
constexpr int64_t kSpare = 3;
constexpr int64_t kHeapLimit = 1048576;
constexpr uint8_t kHeap = 0, kGlobal = 1;
static_assert(alignof(std::max_align_t) >= kHeader);

bool Allocatable(int64_t bytes) {
    return bytes >= 0 && uint64_t(bytes) <= SIZE_MAX - kHeader - kSpare;
}

} // namespace

void* IEGlobalAllocZeroed(int64_t bytes) {
    if (!Allocatable(bytes))
        return nullptr;
    void* block = std::calloc(size_t(bytes ? bytes : 1), 1);
    // Such blocks hold images of many megabytes, each page of which is first touched when the
    // image is written: in huge pages that costs one fault per 2 MiB instead of one per 4 KiB.
    platform::AdviseHugePages(block, size_t(bytes));
    return block;
}

void IEGlobalFreeAndNil(void*& handle) {
    std::free(handle);
    handle = nullptr;
}

void* IEAllocHeapOrGlobal(int64_t bytes) {
    if (!Allocatable(bytes))
        return nullptr;
    const size_t total = size_t(bytes + kHeader + kSpare);
    uint8_t kind = kHeap;
    void* block = bytes < kHeapLimit ? std::malloc(total) : nullptr;
    if (!block) {
        kind = kGlobal;
        block = IEGlobalAllocZeroed(bytes + kHeader + kSpare);
    }
    if (!block)
        return nullptr;
    uint8_t* p = static_cast<uint8_t*>(block) + kHeader;
    p[-1] = kind;
    return p;
}

void IEFreeHeapOrGlobal(void*& p) {
    if (!p)
        return;
    void* block = static_cast<uint8_t*>(p) - kHeader;
    if (static_cast<uint8_t*>(p)[-1] == kGlobal)
        IEGlobalFreeAndNil(block);
    else
        std::free(block);
    p = nullptr;
}

void IESafeGetMem(void*& p, int64_t bytes) {
    p = Allocatable(bytes) ? std::malloc(size_t(bytes ? bytes : 1)) : nullptr;
}

} // namespace imaging
