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

// The temporary file of one image: created exclusive, unlinked at once (it vanishes with the
// last handle), its whole size reserved on disk and mapped shared into memory. Map hands out
// addresses inside that mapping: two mappings of one range share memory, nothing is copied,
// and a mapped address stays valid until Close. One owner thread at a time; no locks.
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
    // Address of Length bytes at Offset, recorded with Access (iedRead/iedWrite) until Unmap.
    uint8_t* Map(uint8_t Access, int64_t Offset, int64_t Length);
    // Forgets the record of Buffer (an address that Map answered); nothing for another one.
    void Unmap(uint8_t* Buffer);
    void UnmapAll();
    int32_t IndexOfMapped(const uint8_t* Buffer) const;
    // Copies Count bytes at Offset of this file into Dest's file at the same offset.
    void CopyTo(TIEFileBuffer& Dest, int64_t Offset, int64_t Count);
    // Puts Blocks.size() blocks of Length bytes each into the file, block i at Offset +
    // i * Length, writing through the file rather than the mapping (which sees them at once):
    // fresh pages are then filled without a page fault each. A range outside the file is
    // ignored; what the file does not take is copied through the mapping.
    void WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks, int64_t Length);
    // Unmaps the file and closes it (the system deletes it); nothing without a file.
    void Close();

    // The path the file was created under (it is already unlinked), empty without a file.
    const std::string& FileName() const { return fFileName; }
    int64_t Size() const { return fSize; }
    // The start of the mapping, nil without a file.
    uint8_t* Data() const { return fMapping; }

private:
    struct TMappedBlock {
        int64_t Offset;
        int64_t Length;
        uint8_t* Buffer;
        uint8_t Access;
    };

    std::string fFileName;
    std::vector<TMappedBlock> fMapped;
    int fHandle = -1;
    uint8_t* fMapping = nullptr;
    int64_t fSize = 0;
};

// Physical memory in bytes: the total (Available False) or the available memory, each capped by
// the process's cgroup memory limit. 0 when it cannot be read.
int64_t IEGetPhysicalMemory(bool Available);

} // namespace imaging
