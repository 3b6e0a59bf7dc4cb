#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The temporary file behind a container's ieFile storage, and the physical-memory probe from
// which the container derives its storage threshold.
namespace imaging {

// Folder of the library's temporary files; empty means the platform's per-user work folder.
// Cleared by the file component's start-up.
inline std::string IETempDirectory;

// The temporary file of one image: created exclusive, its whole size reserved on disk and mapped
// shared into memory; its descriptor is closed then, so an image holds none. The file keeps its
// name until Close, which unmaps it and then removes the name. A block of the file is its bytes
// in that one mapping: every caller and every thread that asks for a range gets the same
// address, and what one writes there is in the file at once. So a file-backed image behaves as
// one in memory: rows a thread wrote are seen by every thread that waited for it by whatever
// means, and no private copy is stored back later over newer bytes. Nothing is released; a
// block stays valid until the file is closed.
//
// Bulk writes (WriteBlocks, CopyTo) go through a descriptor opened for that write alone: the
// system copies into the file's pages directly, where a copy through fresh pages of the mapping
// takes a page fault for each, and a disk that cannot take the bytes answers with an error
// instead of a SIGBUS.
//
// Each file is one mapping of the process, and the system allows a process only so many (its
// allocations need them too): past IEFileMappingLimit AllocateFile refuses, and the image goes
// to memory.
//
// As with an image in memory, a buffer is changed by one thread at a time, and threads that only
// read may read it together.
class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    // Creates the file of Size bytes in IETempDirectory (else the work folder) as
    // Prefix + "-" + 8 hex digits + ".tmp". False, keeping nothing, when the folder lacks
    // Size + 128,000,000 free bytes, the process has IEFileMappingLimit files mapped already,
    // the file cannot be created or reserved, or mapping fails.
    bool AllocateFile(const std::string& Prefix, int64_t Size);
    bool IsAllocated() const { return fMapping != nullptr; }
    // The Length bytes at Offset; nil without a file or for a range that is not wholly in it.
    uint8_t* Map(int64_t Offset, int64_t Length) const;
    // Copies Count bytes at Offset of this file into Dest's file at the same offset (the part
    // both files have). False when Dest's file refused them (then part of them may be there).
    bool CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count);
    // Puts Blocks.size() blocks of Length bytes each into the file, block i at Offset +
    // i * Length. The caller keeps the blocks. False, writing nothing, without a file or for a
    // range not wholly in it; False too when the file refused them (a full disk; then part of
    // them may be there): the caller puts them elsewhere.
    bool WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks, int64_t Length);
    // Unmaps the file and removes it; nothing without a file. Blocks handed out are gone with it.
    void Close();

    // The file's path, empty without a file.
    const std::string& FileName() const { return fFileName; }
    int64_t Size() const { return fSize; }
    // The start of the mapping, nil without a file.
    uint8_t* Data() const { return fMapping; }

private:
    // A descriptor of this buffer's file open for writing, to be closed by the caller; -1 with
    // errno set when none can be had or the name no longer leads to this file.
    int OpenForWriting() const;
    // Whether the name leads to this buffer's file, not following a link.
    bool NameIsOurs() const;

    std::string fFileName;
    uint8_t* fMapping = nullptr;
    int64_t fSize = 0;
    // The file's identity, so that its name is trusted only while it still leads to it.
    uint64_t fDevice = 0;
    uint64_t fInode = 0;
};

// The most temporary files the process maps at once: half the system's limit of mappings per
// process (vm.max_map_count), or the limit set by IESetFileMappingLimit.
int64_t IEFileMappingLimit();
// Sets the limit; 0 or less goes back to the system's. Tests lower it.
void IESetFileMappingLimit(int64_t Limit);
// Temporary files the process maps now.
int64_t IEFileMappingCount();

// Physical memory in bytes: the total (Available False) or the available memory, each capped by
// the process's cgroup memory limit. 0 when it cannot be read.
int64_t IEGetPhysicalMemory(bool Available);

} // namespace imaging
