#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The temporary file behind a container's ieFile storage, and the physical-memory probe from
// which the container derives its storage threshold.
namespace imaging {

// The Access set of a bitmap and of a file block: one byte, 1 read, 2 write, 3 both. It tells
// file-backed storage how the caller will use the rows: a block is read from the file only with
// read, and written back only with write.
constexpr uint8_t iedRead = 1;
constexpr uint8_t iedWrite = 2;

// Folder of the library's temporary files; empty means the platform's per-user work folder.
// Cleared by the file component's start-up.
inline std::string IETempDirectory;

// The temporary file of one image: created exclusive, unlinked at once (it vanishes with the
// last handle), its whole size reserved on disk and mapped shared into memory as the store of
// the blocks. Map hands out blocks: heap copies of a range, read from the file when their access
// holds iedRead and written back on release when it holds iedWrite. Two blocks of one range are
// independent; the one released last decides the file's contents.
//
// Several threads may read one image at once (a view paints what a job saves): every block
// belongs to the thread that mapped it, each thread has its own working block, and the list of
// blocks and the copies in and out of the file are guarded by one lock. A thread releases only
// its own blocks; Close releases every block and must not meet a thread still using one. When a
// thread ends, its blocks still held in any buffer are released (stored back when writable),
// those its thread-local objects map as they go included: no later thread takes them over, and
// what the thread wrote last reaches the file. A buffer may go before a thread that held blocks
// in it.
class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    // Creates the file of Size bytes in IETempDirectory (else the work folder) as
    // Prefix + "-" + 8 hex digits + ".tmp". False, keeping nothing, when the folder lacks
    // Size + 128,000,000 free bytes, the file cannot be created or reserved, or mapping fails.
    bool AllocateFile(const std::string& Prefix, int64_t Size);
    bool IsAllocated() const { return fMapping != nullptr; }
    // A block of Length bytes at Offset with Access (iedRead/iedWrite), owned here and recorded
    // for the calling thread until Unmap; nil without a file.
    uint8_t* Map(uint8_t Access, int64_t Offset, int64_t Length);
    // The calling thread's working block moved to Offset: the previous one is released (written
    // back when writable) and its buffer serves again. Valid until the thread's next
    // MapWorking, ReleaseWorking or UnmapThreadBlocks. Asked again for the range and access it
    // holds while nothing was written into the file since it was filled, the block is handed
    // back as it is: pixel-by-pixel access then costs no row copy a pixel.
    uint8_t* MapWorking(uint8_t Access, int64_t Offset, int64_t Length);
    // Releases the calling thread's working block; nothing when it has none.
    void ReleaseWorking();
    // Writes the calling thread's working block back when writable; it stays the thread's
    // working block, its address and contents unchanged.
    void StoreWorking();
    // Releases the block (an address that Map answered); nothing for another address.
    void Unmap(uint8_t* Buffer);
    // Calls Read(const uint8_t* Bytes) with the file's own bytes at Offset, under the lock so
    // that no block is stored meanwhile: a read without a copy for code that only reads, whose
    // Read reaches nothing else of this buffer. The caller keeps Offset + its length inside the
    // file; nothing without a file.
    template <class Reader> void ReadInPlace(int64_t Offset, Reader&& Read) const {
        std::lock_guard guard(fLock);
        if (fMapping)
            Read(static_cast<const uint8_t*>(fMapping + Offset));
    }
    // Releases the first block the calling thread mapped at Offset with Map; False when none.
    bool UnmapAt(int64_t Offset);
    // Releases every block of the calling thread, its working block first, then the last
    // mapped first.
    void UnmapThreadBlocks();
    // Releases every block of every thread, last first.
    void UnmapAll();
    int32_t IndexOfMapped(const uint8_t* Buffer) const;
    // Copies Count bytes at Offset of this file into Dest's file at the same offset.
    void CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count);
    // Puts Blocks.size() blocks of Length bytes each into the file, block i at Offset +
    // i * Length, writing through the file rather than the mapping (which sees them at once):
    // fresh pages are then filled without a page fault each. A range outside the file is
    // ignored; what the file does not take is copied through the mapping.
    void WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks, int64_t Length);
    // Releases every block, unmaps the file and closes it (the system deletes it); nothing
    // without a file.
    void Close();

    // The path the file was created under (it is already unlinked), empty without a file.
    const std::string& FileName() const { return fFileName; }
    int64_t Size() const { return fSize; }
    // The start of the mapping, nil without a file: the file's contents, not a block.
    uint8_t* Data() const { return fMapping; }

private:
    // The buffer as the threads that held blocks in it know it: nil once the buffer has gone.
    struct TThreadLink;
    struct TMappedBlock {
        int64_t Offset;
        int64_t Length;
        std::unique_ptr<uint8_t[]> Buffer;
        int64_t Capacity;
        uint8_t Access;
        // The mapping thread's token: unique for the program's run, unlike a thread id.
        uint64_t Owner;
        bool Working;
        // fWrites when the block was last filled from or stored into the file.
        uint64_t Writes = 0;
    };

    // Under fLock: fills a block from the file when it reads; writes it back when it writes,
    // counting the write.
    void Load(TMappedBlock& Block) const;
    void Store(TMappedBlock& Block);
    // Under fLock: releases the block at Index.
    void Release(size_t Index);
    TMappedBlock* WorkingBlock();
    // Under fLock: a new block of the calling thread, which from now on releases its blocks here
    // when it ends.
    TMappedBlock& AddBlock(TMappedBlock Block);
    // Under fLock: releases every block of the thread with token Owner, its working block
    // first, then the last mapped first.
    void ReleaseBlocksOf(uint64_t Owner);
    friend struct TThreadBlocks;

    mutable std::mutex fLock;
    std::string fFileName;
    std::vector<TMappedBlock> fMapped;
    // Writes into the file so far (stored blocks, written blocks, copies in), under fLock.
    uint64_t fWrites = 0;
    int fHandle = -1;
    uint8_t* fMapping = nullptr;
    int64_t fSize = 0;
    // Made when a thread first maps a block here; cleared when this buffer goes.
    std::shared_ptr<TThreadLink> fLink;
};

// Physical memory in bytes: the total (Available False) or the available memory, each capped by
// the process's cgroup memory limit. 0 when it cannot be read.
int64_t IEGetPhysicalMemory(bool Available);

} // namespace imaging
