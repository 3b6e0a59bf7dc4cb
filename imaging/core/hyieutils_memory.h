#pragma once

#include <cstdint>

// The memory blocks behind the image container's pixels. "Global memory" is a zero-filled heap
// block of its own kind, released only by its own free routine.
namespace imaging {

// A zero-filled block of bytes (nil when it cannot be had); the caller owns it and releases it
// with IEGlobalFreeAndNil.
void* IEGlobalAllocZeroed(int64_t bytes);
// Releases a block of IEGlobalAllocZeroed and sets the handle to nil; nil is ignored.
void IEGlobalFreeAndNil(void*& handle);

// A 16-byte-aligned block of bytes: below 1 MB from the heap (not cleared), falling back to
// zero-filled global memory when the heap fails; from 1 MB on global memory. The byte before
// the block records its kind (0 heap, 1 global); three spare bytes follow it. Answers nil when
// neither can be had. The caller owns the block and releases it with IEFreeHeapOrGlobal.
void* IEAllocHeapOrGlobal(int64_t bytes);
// Releases a block of IEAllocHeapOrGlobal by its recorded kind and sets p to nil; nil is ignored.
void IEFreeHeapOrGlobal(void*& p);

// p := a heap block of bytes, or nil when the heap is exhausted (no exception). The caller
// releases it with std::free.
void IESafeGetMem(void*& p, int64_t bytes);

} // namespace imaging
