#include "imaging/core/iebitmap_filebuffer.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <random>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace imaging {

namespace {

// Free bytes a temporary file must leave on its file system.
constexpr int64_t kDiskReserve = 128000000;
// Attempts at an unused name before giving up.
constexpr int kNameAttempts = 100;

std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string RandomName(const std::string& prefix) {
    static std::mt19937 generator{std::random_device{}()};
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

// The part of a block's range that lies in the file: a row outside it is neither read nor
// written.
int64_t InFile(int64_t Offset, int64_t Length, int64_t Size) {
    return Offset < 0 || Offset >= Size ? 0 : std::min(Length, Size - Offset);
}

// Guards the buffer of every link: a buffer that goes and a thread that ends meet under it.
std::mutex gLinksLock;
std::atomic<uint64_t> gNextThreadToken{1};

} // namespace

struct TIEFileBuffer::TThreadLink {
    std::atomic<TIEFileBuffer*> Buffer;
};

// The calling thread's token and the buffers it has held blocks in. When the thread ends, its
// blocks still held in a buffer that is still there are released.
struct TThreadBlocks {
    const uint64_t Token = gNextThreadToken++;
    std::vector<std::shared_ptr<TIEFileBuffer::TThreadLink>> Links;

    ~TThreadBlocks() {
        std::lock_guard links(gLinksLock);
        for (const auto& link : Links)
            if (TIEFileBuffer* buffer = link->Buffer) {
                std::lock_guard guard(buffer->fLock);
                buffer->ReleaseBlocksOf(Token);
            }
    }

    // Remembers Link once; the links of buffers that have gone are dropped meanwhile.
    void Remember(const std::shared_ptr<TIEFileBuffer::TThreadLink>& Link) {
        if (std::find(Links.begin(), Links.end(), Link) != Links.end())
            return;
        std::erase_if(Links, [](const auto& link) { return link->Buffer == nullptr; });
        Links.push_back(Link);
    }

    // The record is kept under a thread-specific key rather than in a thread_local object: the
    // key's destructor runs once every thread_local object of the thread has gone, so the rows
    // that one of them maps on its way out are released too (a record made then goes in the
    // key's next round), and no mapping meets a record already destroyed. The main thread's
    // record stays to the end; the buffers still there release every block as they close.
    static TThreadBlocks& OfThisThread() {
        static const pthread_key_t key = [] {
            pthread_key_t made{};
            pthread_key_create(&made,
                               [](void* blocks) { delete static_cast<TThreadBlocks*>(blocks); });
            return made;
        }();
        auto* blocks = static_cast<TThreadBlocks*>(pthread_getspecific(key));
        if (!blocks) {
            blocks = new TThreadBlocks;
            pthread_setspecific(key, blocks);
        }
        return *blocks;
    }
};

TIEFileBuffer::~TIEFileBuffer() {
    if (fLink) {
        std::lock_guard links(gLinksLock);
        fLink->Buffer = nullptr;
    }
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
        } catch (const platform::Exception&) {
            return false;
        }
    }
    const int64_t free = FreeSpace(folder);
    if (free < 0 || free - kDiskReserve < Size)
        return false;
    int handle = -1;
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts && handle < 0; ++attempt) {
        name = JoinFolder(folder, RandomName(Prefix));
        handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle < 0 && errno != EEXIST)
            return false;
    }
    if (handle < 0)
        return false;
    ::unlink(name.c_str());
    // Reserving the blocks now turns a full disk into a refusal here instead of a SIGBUS when
    // a mapped row is first written.
    void* mapping = MAP_FAILED;
    if (::posix_fallocate(handle, 0, Size) == 0)
        mapping = ::mmap(nullptr, size_t(Size), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    if (mapping == MAP_FAILED) {
        ::close(handle);
        return false;
    }
    fHandle = handle;
    fMapping = static_cast<uint8_t*>(mapping);
    fSize = Size;
    fFileName = name;
    return true;
}

void TIEFileBuffer::Load(TMappedBlock& Block) const {
    if (Block.Access & iedRead)
        std::memcpy(Block.Buffer.get(), fMapping + Block.Offset,
                    size_t(InFile(Block.Offset, Block.Length, fSize)));
}

void TIEFileBuffer::Store(TMappedBlock& Block) {
    if (!(Block.Access & iedWrite))
        return;
    std::memcpy(fMapping + Block.Offset, Block.Buffer.get(),
                size_t(InFile(Block.Offset, Block.Length, fSize)));
    Block.Writes = ++fWrites;
}

void TIEFileBuffer::Release(size_t Index) {
    Store(fMapped[Index]);
    fMapped.erase(fMapped.begin() + std::ptrdiff_t(Index));
}

TIEFileBuffer::TMappedBlock* TIEFileBuffer::WorkingBlock() {
    const uint64_t self = TThreadBlocks::OfThisThread().Token;
    for (TMappedBlock& block : fMapped)
        if (block.Working && block.Owner == self)
            return &block;
    return nullptr;
}

TIEFileBuffer::TMappedBlock& TIEFileBuffer::AddBlock(TMappedBlock Block) {
    TThreadBlocks& thread = TThreadBlocks::OfThisThread();
    if (!fLink) {
        fLink = std::make_shared<TThreadLink>();
        fLink->Buffer = this;
    }
    thread.Remember(fLink);
    Block.Owner = thread.Token;
    return fMapped.emplace_back(std::move(Block));
}

void TIEFileBuffer::ReleaseBlocksOf(uint64_t Owner) {
    for (size_t i = 0; i < fMapped.size(); ++i)
        if (fMapped[i].Working && fMapped[i].Owner == Owner) {
            Release(i);
            break;
        }
    for (size_t i = fMapped.size(); i-- > 0;)
        if (fMapped[i].Owner == Owner)
            Release(i);
}

uint8_t* TIEFileBuffer::Map(uint8_t Access, int64_t Offset, int64_t Length) {
    if (!fMapping || Length <= 0)
        return nullptr;
    std::lock_guard guard(fLock);
    TMappedBlock& block = AddBlock(
        TMappedBlock{Offset, Length, std::make_unique_for_overwrite<uint8_t[]>(size_t(Length)),
                     Length, Access, 0, false});
    Load(block);
    return block.Buffer.get();
}

uint8_t* TIEFileBuffer::MapWorking(uint8_t Access, int64_t Offset, int64_t Length) {
    if (!fMapping || Length <= 0)
        return nullptr;
    std::lock_guard guard(fLock);
    TMappedBlock* block = WorkingBlock();
    if (block) {
        if (block->Offset == Offset && block->Length == Length && block->Access == Access &&
            block->Writes == fWrites)
            return block->Buffer.get();
        Store(*block);
    } else {
        block = &AddBlock(TMappedBlock{0, 0, nullptr, 0, 0, 0, true});
    }
    if (block->Capacity < Length) {
        block->Buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(Length));
        block->Capacity = Length;
    }
    block->Offset = Offset;
    block->Length = Length;
    block->Access = Access;
    block->Writes = fWrites;
    Load(*block);
    return block->Buffer.get();
}

void TIEFileBuffer::ReleaseWorking() {
    std::lock_guard guard(fLock);
    if (const TMappedBlock* block = WorkingBlock())
        Release(size_t(block - fMapped.data()));
}

void TIEFileBuffer::StoreWorking() {
    std::lock_guard guard(fLock);
    if (TMappedBlock* block = WorkingBlock())
        Store(*block);
}

void TIEFileBuffer::Unmap(uint8_t* Buffer) {
    std::lock_guard guard(fLock);
    // The most recent block is the usual one to go: search from the back.
    for (size_t i = fMapped.size(); i-- > 0;)
        if (fMapped[i].Buffer.get() == Buffer) {
            Release(i);
            return;
        }
}

bool TIEFileBuffer::UnmapAt(int64_t Offset) {
    std::lock_guard guard(fLock);
    const uint64_t self = TThreadBlocks::OfThisThread().Token;
    for (size_t i = 0; i < fMapped.size(); ++i)
        if (!fMapped[i].Working && fMapped[i].Owner == self && fMapped[i].Offset == Offset) {
            Release(i);
            return true;
        }
    return false;
}

void TIEFileBuffer::UnmapThreadBlocks() {
    std::lock_guard guard(fLock);
    ReleaseBlocksOf(TThreadBlocks::OfThisThread().Token);
}

void TIEFileBuffer::UnmapAll() {
    std::lock_guard guard(fLock);
    while (!fMapped.empty())
        Release(fMapped.size() - 1);
}

int32_t TIEFileBuffer::IndexOfMapped(const uint8_t* Buffer) const {
    std::lock_guard guard(fLock);
    for (size_t i = 0; i < fMapped.size(); ++i)
        if (fMapped[i].Buffer.get() == Buffer)
            return int32_t(i);
    return -1;
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count) {
    if (&Dest == this || !fMapping || !Dest.fMapping || Offset < 0 || Count <= 0)
        return;
    std::scoped_lock guard(fLock, Dest.fLock);
    Count = std::min({Count, fSize - Offset, Dest.fSize - Offset});
    if (Count > 0)
        std::memmove(Dest.fMapping + Offset, fMapping + Offset, size_t(Count));
    ++Dest.fWrites;
}

void TIEFileBuffer::WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks,
                                int64_t Length) {
    const auto count = int64_t(Blocks.size());
    if (!fMapping || Offset < 0 || Length <= 0 || count > (fSize - Offset) / Length)
        return;
    std::lock_guard guard(fLock);
    ++fWrites;
    // Batches of the most blocks one call may take.
    constexpr int64_t kBatch = IOV_MAX;
    std::vector<iovec> batch(size_t(std::min(count, kBatch)));
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(count - done, kBatch);
        for (int64_t i = 0; i < n; ++i)
            batch[size_t(i)] = {const_cast<uint8_t*>(Blocks[size_t(done + i)]), size_t(Length)};
        if (::pwritev(fHandle, batch.data(), int(n), Offset + done * Length) != n * Length)
            break;
        done += n;
    }
    for (; done < count; ++done)
        std::memcpy(fMapping + Offset + done * Length, Blocks[size_t(done)], size_t(Length));
}

void TIEFileBuffer::Close() {
    if (!fMapping)
        return;
    UnmapAll();
    std::lock_guard guard(fLock);
    ::munmap(fMapping, size_t(fSize));
    ::close(fHandle);
    fMapping = nullptr;
    fHandle = -1;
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

} // namespace imaging
