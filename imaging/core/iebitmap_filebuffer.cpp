#include "imaging/core/iebitmap_filebuffer.h"

#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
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

// Writes Blocks.size() blocks of Length bytes through Handle, block i at Offset + i * Length,
// as many blocks a call as the system takes, going on where a call wrote short. False when the
// file refuses.
bool WriteAll(int Handle, int64_t Offset, const std::vector<const uint8_t*>& Blocks,
              int64_t Length) {
    std::vector<iovec> batch;
    size_t next = 0;  // the first block not wholly written
    int64_t part = 0; // what of it is written
    while (next < Blocks.size()) {
        batch.clear();
        for (size_t i = next; i < Blocks.size() && batch.size() < IOV_MAX; ++i) {
            const int64_t from = i == next ? part : 0;
            batch.push_back({const_cast<uint8_t*>(Blocks[i]) + from, size_t(Length - from)});
        }
        const ssize_t written = ::pwritev(Handle, batch.data(), int(batch.size()),
                                          Offset + int64_t(next) * Length + part);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += size_t((part + written) / Length);
        part = (part + written) % Length;
    }
    return true;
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
    // Bulk writes open the file by its name: one relative to the current folder would lead
    // elsewhere once the program changes that.
    std::error_code error;
    folder = std::filesystem::absolute(folder, error).string();
    const int64_t free = error ? -1 : FreeSpace(folder);
    if (free < 0 || free - kDiskReserve < Size)
        return false;
    // The process's last mappings are left to its allocations: the image goes to memory.
    if (!TakeMapping())
        return false;
    int handle = -1;
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts && handle < 0; ++attempt) {
        name = JoinFolder(folder, RandomName(Prefix));
        handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0) {
        GiveMappingBack();
        return false;
    }
    // Reserving the blocks now turns a full disk into a refusal here instead of a SIGBUS when
    // a mapped row is first written.
    struct stat info {};
    void* mapping = MAP_FAILED;
    if (::fstat(handle, &info) == 0 && ::posix_fallocate(handle, 0, Size) == 0)
        mapping = ::mmap(nullptr, size_t(Size), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    // The mapping keeps the file; the descriptor is not needed again, and an image holding one
    // would take from the process's limit what its next file, pipe or child process needs.
    ::close(handle);
    if (mapping == MAP_FAILED) {
        ::unlink(name.c_str());
        GiveMappingBack();
        return false;
    }
    fMapping = static_cast<uint8_t*>(mapping);
    fSize = Size;
    fFileName = name;
    fDevice = info.st_dev;
    fInode = info.st_ino;
    return true;
}

uint8_t* TIEFileBuffer::Map(int64_t Offset, int64_t Length) const {
    if (!fMapping || Offset < 0 || Length <= 0 || Offset > fSize - Length)
        return nullptr;
    return fMapping + Offset;
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count) {
    if (&Dest == this || !fMapping || !Dest.fMapping || Offset < 0 || Count <= 0)
        return false;
    Count = std::min({Count, fSize - Offset, Dest.fSize - Offset});
    return Count > 0 && Dest.WriteBlocks(Offset, {fMapping + Offset}, Count);
}

bool TIEFileBuffer::WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks,
                                int64_t Length) {
    const auto count = int64_t(Blocks.size());
    if (!fMapping || Offset < 0 || Length <= 0 || count == 0 || count > (fSize - Offset) / Length)
        return false;
    const int handle = OpenForWriting();
    if (handle >= 0) {
        const bool written = WriteAll(handle, Offset, Blocks, Length);
        ::close(handle);
        return written;
    }
    if (errno != EMFILE && errno != ENFILE)
        return false;
    // No descriptor to spare: the blocks are copied through the mapping, as single rows are.
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(fMapping + Offset + i * Length, Blocks[size_t(i)], size_t(Length));
    return true;
}

int TIEFileBuffer::OpenForWriting() const {
    const int handle = ::open(fFileName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return -1;
    struct stat info {};
    if (::fstat(handle, &info) == 0 && info.st_dev == fDevice && info.st_ino == fInode)
        return handle;
    // Another file took the name: nothing of the image goes into it.
    ::close(handle);
    errno = ESTALE;
    return -1;
}

bool TIEFileBuffer::NameIsOurs() const {
    struct stat info {};
    return ::lstat(fFileName.c_str(), &info) == 0 && info.st_dev == fDevice &&
           info.st_ino == fInode;
}

void TIEFileBuffer::Close() {
    if (!fMapping)
        return;
    ::munmap(fMapping, size_t(fSize));
    GiveMappingBack();
    // Removed once unmapped: a file system that keeps removed files while they are in use (FUSE
    // renames them to a hidden name) then removes it for good.
    if (NameIsOurs())
        ::unlink(fFileName.c_str());
    fMapping = nullptr;
    fSize = 0;
    fFileName.clear();
    fDevice = fInode = 0;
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
