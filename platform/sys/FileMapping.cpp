#include "platform/sys/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

// A guarded mapping's address range; Begin 0 marks a free entry. The handler reads these
// without a lock, so they are lock-free atomics.
struct TGuardedRange {
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Cut{false};
};

std::array<TGuardedRange, 64> gRanges;
std::mutex gInstallLock;       // installing the handler, claiming an entry
struct sigaction gPrevious {}; // the handler SIGBUS had before ours
uintptr_t gPageSize = 4096;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
    // BUS_ADRERR is the code of an access past the end of a mapped file.
    if (Info && Info->si_code == BUS_ADRERR) {
        // The interrupted code may be between a call and its look at errno.
        const int savedErrno = errno;
        const auto address = reinterpret_cast<uintptr_t>(Info->si_addr);
        for (TGuardedRange& range : gRanges) {
            const uintptr_t begin = range.Begin.load(std::memory_order_acquire);
            const uintptr_t end = range.End.load(std::memory_order_acquire);
            if (begin == 0 || address < begin || address >= end)
                continue;
            // Every page from the fault on lies past the file's end too: zeros for all of them
            // at once, then the access runs again and reads them.
            const uintptr_t page = address & ~(gPageSize - 1);
            if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                break;
            range.Cut.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
        errno = savedErrno;
    }
    if (gPrevious.sa_flags & SA_SIGINFO) {
        if (gPrevious.sa_sigaction)
            gPrevious.sa_sigaction(Signal, Info, Context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(Signal);
        return;
    }
    // The default action: put it back and deliver the signal again once this handler returns.
    ::sigaction(Signal, &gPrevious, nullptr);
    ::raise(Signal);
}

// Puts the handler in place unless it is there already (something installed after it replaced
// it, or it never ran); what was there becomes the handler it hands other faults to.
void EnsureHandler() {
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError)
        return;
    gPageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    gPrevious = current;
    ::sigaction(SIGBUS, &ours, nullptr);
}

} // namespace

TFileMapping::TFileMapping(int Handle, size_t Size) {
    if (Size == 0)
        return;
    void* mapping = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE, Handle, 0);
    if (mapping == MAP_FAILED)
        return;
    std::lock_guard guard(gInstallLock);
    EnsureHandler();
    for (size_t slot = 0; slot < gRanges.size(); ++slot) {
        TGuardedRange& range = gRanges[slot];
        if (range.Begin.load(std::memory_order_relaxed) != 0)
            continue;
        range.Cut.store(false, std::memory_order_relaxed);
        range.End.store(reinterpret_cast<uintptr_t>(mapping) + Size, std::memory_order_release);
        range.Begin.store(reinterpret_cast<uintptr_t>(mapping), std::memory_order_release);
        fData = static_cast<uint8_t*>(mapping);
        fSize = Size;
        fSlot = int(slot);
        return;
    }
    // Every entry taken: no unguarded mapping, the caller reads the file instead.
    ::munmap(mapping, Size);
}

TFileMapping::~TFileMapping() {
    if (!fData)
        return;
    {
        std::lock_guard guard(gInstallLock);
        gRanges[size_t(fSlot)].Begin.store(0, std::memory_order_release);
    }
    ::munmap(fData, fSize);
}

bool TFileMapping::Cut() const {
    return fSlot >= 0 && gRanges[size_t(fSlot)].Cut.load(std::memory_order_acquire);
}

} // namespace platform
