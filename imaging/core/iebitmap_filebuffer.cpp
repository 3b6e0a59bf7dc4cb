#include "imaging/core/iebitmap_filebuffer.h"

#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace imaging {

namespace {

// Free bytes a temporary file must leave on its file system.
constexpr int64_t kDiskReserve = 128000000;
// Attempts at an unused name before giving up.
constexpr int kNameAttempts = 100;
// The system's mappings per process when it does not say.
constexpr int64_t kDefaultMapCount = 65530;

// Files mapped now, and the limit a test set (0: the system's).
std::atomic<int64_t> gFileMappings{0};
std::atomic<int64_t> gMappingLimitSet{0};

int64_t SystemMappingLimit() {
    // The system's limit is read once: an administrator seldom changes it while a program runs.
    static const int64_t limit = [] {
        std::ifstream in("/proc/sys/vm/max_map_count");
        int64_t count = 0;
        return (in >> count) && count > 0 ? count / 2 : kDefaultMapCount / 2;
    }();
    return limit;
}

// Takes one of the process's file mappings; false when they are all taken.
bool TakeMapping() {
    if (gFileMappings.fetch_add(1) < IEFileMappingLimit())
        return true;
    gFileMappings.fetch_sub(1);
    return false;
}

void GiveMappingBack() {
    gFileMappings.fetch_sub(1);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A name drawn by the calling thread's own generator: threads allocate at once.
std::string RandomName(const std::string& prefix) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> below(0, 0x7FFFFFFE);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", unsigned(below(generator)));
    return prefix + "-" + digits + ".tmp";
}

int64_t FreeSpace(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return -1;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

// The limit of the process's cgroup (v2, else v1), or -1 when there is none.
int64_t CgroupMemoryLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::vector<std::string> files;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0)
            files.push_back("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
        else if (line.find(":memory:") != std::string::npos)
            files.push_back("/sys/fs/cgroup/memory" + line.substr(line.find(":memory:") + 8) +
                            "/memory.limit_in_bytes");
    }
    files.push_back("/sys/fs/cgroup/memory.max");
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::string text;
        if (!(in >> text))
            continue;
        if (text == "max")
            return -1;
        try {
            const int64_t limit = std::stoll(text);
            // cgroup v1 writes a huge number for "no limit".
            return limit > 0 && limit < (int64_t(1) << 60) ? limit : -1;
        } catch (const std::exception&) {
            continue;
        }
    }
    return -1;
}

int64_t MemAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return 0;
}

} // namespace

TIEFileBuffer::~TIEFileBuffer() {
    Close();
}

bool TIEFileBuffer::AllocateFile(const std::string& Prefix, int64_t Size) {
    Close();
    if (Size <= 0)
        return false;
    std::string folder = IETempDirectory;
    if (folder.empty()) {
        try {
            folder = platform::WorkFolder();
        } catch (const std::exception&) {
            // No work folder: the image goes to memory.
            return false;
        }
    }
    const int64_t free = FreeSpace(folder);
    if (free < 0 || free - kDiskReserve < Size)
        return false;
    // The process's last mappings are left to its allocations: the image goes to memory.
    if (!TakeMapping())
        return false;
    int handle = -1;
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts && handle < 0; ++attempt) {
        name = JoinFolder(folder, RandomName(Prefix));
        handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0) {
        GiveMappingBack();
        return false;
    }
    ::unlink(name.c_str());
    // Reserving the blocks now turns a full disk into a refusal here instead of a SIGBUS when
    // a mapped row is first written.
    void* mapping = MAP_FAILED;
    if (::posix_fallocate(handle, 0, Size) == 0)
        mapping = ::mmap(nullptr, size_t(Size), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    // The mapping keeps the file; the descriptor is not needed again, and an image holding one
    // would take from the process's limit what its next file, pipe or child process needs.
    ::close(handle);
    if (mapping == MAP_FAILED) {
        GiveMappingBack();
        return false;
    }
    fMapping = static_cast<uint8_t*>(mapping);
    fSize = Size;
    fFileName = name;
    return true;
}

uint8_t* TIEFileBuffer::Map(int64_t Offset, int64_t Length) const {
    if (!fMapping || Offset < 0 || Length <= 0 || Offset > fSize - Length)
        return nullptr;
    return fMapping + Offset;
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count) {
    if (&Dest == this || !fMapping || !Dest.fMapping || Offset < 0 || Count <= 0)
        return;
    Count = std::min({Count, fSize - Offset, Dest.fSize - Offset});
    if (Count > 0)
        std::memmove(Dest.fMapping + Offset, fMapping + Offset, size_t(Count));
}

void TIEFileBuffer::WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks,
                                int64_t Length) {
    const auto count = int64_t(Blocks.size());
    if (!fMapping || Offset < 0 || Length <= 0 || count == 0 || count > (fSize - Offset) / Length)
        return;
    // The range's pages made present and writable in one call; where the system cannot, the
    // copy below faults them in one by one.
    const int64_t page = ::sysconf(_SC_PAGE_SIZE);
    const int64_t first = Offset / page * page;
    ::madvise(fMapping + first, size_t(Offset + count * Length - first), MADV_POPULATE_WRITE);
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(fMapping + Offset + i * Length, Blocks[size_t(i)], size_t(Length));
}

void TIEFileBuffer::Close() {
    if (!fMapping)
        return;
    ::munmap(fMapping, size_t(fSize));
    GiveMappingBack();
    fMapping = nullptr;
    fSize = 0;
    fFileName.clear();
}

int64_t IEGetPhysicalMemory(bool Available) {
    const auto capped = [](int64_t memory) {
        const int64_t limit = CgroupMemoryLimit();
        return limit > 0 ? std::min(memory, limit) : memory;
    };
    if (Available)
        return capped(MemAvailable());
    // The total does not change while the program runs: read it once.
    static const int64_t total = [&] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        return capped(pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0);
    }();
    return total;
}

int64_t IEFileMappingLimit() {
    const int64_t set = gMappingLimitSet.load();
    return set > 0 ? set : SystemMappingLimit();
}

void IESetFileMappingLimit(int64_t Limit) {
    gMappingLimitSet.store(std::max<int64_t>(Limit, 0));
}

int64_t IEFileMappingCount() {
    return gFileMappings.load();
}

} // namespace imaging
