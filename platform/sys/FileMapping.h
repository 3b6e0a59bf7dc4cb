#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The first Size bytes of an open file mapped copy-on-write: readable, and writable without
// changing the file. On Linux another process may shrink a file while it is mapped, and touching
// a page past its new end then raises SIGBUS, which would end the whole program. While a mapping
// lives, a process-wide handler answers such a fault inside it by putting zero-filled memory in
// place of the pages from the fault to the mapping's end and marking the mapping cut: the reader
// sees zeros there and asks Cut() afterwards to report the file as truncated. Faults elsewhere go
// to the handler that was installed before.
class TFileMapping {
public:
    // Maps Size bytes of the file open as Handle from its start; Data() is nil when that fails.
    TFileMapping(int Handle, size_t Size);
    ~TFileMapping();
    TFileMapping(const TFileMapping&) = delete;
    TFileMapping& operator=(const TFileMapping&) = delete;

    uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }
    // True once a page of the mapping was found past the file's end (and read as zeros).
    bool Cut() const;

private:
    uint8_t* fData = nullptr;
    size_t fSize = 0;
    int fSlot = -1; // the mapping's entry among those the handler guards; -1 unguarded
};

} // namespace platform
