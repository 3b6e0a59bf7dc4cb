#pragma once

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>

// Byte streams with the classic stream contract the image library is written against: a
// stream reads, writes and seeks; Position and Size are derived from Seek; ReadBuffer and
// WriteBuffer raise when fewer bytes move than asked.
namespace platform {

// Seek origins, by their fixed ordinals.
enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes of file streams: the access in the low two bits, sharing in bits 4 to 7 (kept
// for callers that check them; Linux has no share modes). fmCreate creates or truncates.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    virtual ~TStream() = default;

    // Moves up to count bytes; answers how many moved (0 at the end, never negative).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position by origin (soBeginning, soCurrent, soEnd) and answers the new one.
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    // By default the size is found by seeking to the end and back.
    virtual int64_t Size();
    // Streams that can change their size override this; others raise "Stream size error".
    virtual void SetSize(int64_t size);

    // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source at its position; count 0 copies all of source from its
    // start. Answers the bytes copied; a short source raises the read error.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Fixed-width values in a given byte order; the reads raise the read error at the end.
    template <typename T> T ReadLE() {
        unsigned char b[sizeof(T)];
        ReadBuffer(b, sizeof b);
        return GetLE<T>(b);
    }
    template <typename T> T ReadBE() {
        unsigned char b[sizeof(T)];
        ReadBuffer(b, sizeof b);
        return GetBE<T>(b);
    }
    template <typename T> void WriteLE(T v) {
        unsigned char b[sizeof(T)];
        PutLE<T>(b, v);
        WriteBuffer(b, sizeof b);
    }
    template <typename T> void WriteBE(T v) {
        unsigned char b[sizeof(T)];
        PutBE<T>(b, v);
        WriteBuffer(b, sizeof b);
    }
    float ReadLEFloat() { return std::bit_cast<float>(ReadLE<uint32_t>()); }
    double ReadLEDouble() { return std::bit_cast<double>(ReadLE<uint64_t>()); }
    float ReadBEFloat() { return std::bit_cast<float>(ReadBE<uint32_t>()); }
    double ReadBEDouble() { return std::bit_cast<double>(ReadBE<uint64_t>()); }
    void WriteLEFloat(float v) { WriteLE(std::bit_cast<uint32_t>(v)); }
    void WriteLEDouble(double v) { WriteLE(std::bit_cast<uint64_t>(v)); }
    void WriteBEFloat(float v) { WriteBE(std::bit_cast<uint32_t>(v)); }
    void WriteBEDouble(double v) { WriteBE(std::bit_cast<uint64_t>(v)); }
};

// A stream over a block of memory it does not manage itself: reads and seeks; seeking past
// the end is allowed (reads there answer 0).
class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return fSize; }
    void* Memory() const { return fMemory; }
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

protected:
    void SetPointer(void* memory, int64_t size);
    int64_t fPosition = 0;

private:
    void* fMemory = nullptr;
    int64_t fSize = 0;
};

// A growable stream in memory it owns. A write past the end grows it and zero-fills the gap
// between the old end and the position.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t size) override;
    void Clear();
    int64_t Capacity() const { return fCapacity; }
    // Replaces the content with all of stream (from its start) or of the file.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

private:
    void SetCapacity(int64_t capacity);
    int64_t fCapacity = 0;
};

// A stream over an open file descriptor it does not own.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : fHandle(handle) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Truncates or extends the file; the position stays where it was, or at the new end.
    void SetSize(int64_t size) override;
    int Handle() const { return fHandle; }

protected:
    int fHandle;
};

// A stream over a file it opens by name (UTF-8 path) and closes at destruction. fmCreate
// creates or truncates the file; other modes open an existing file with the access of their
// low two bits. Failures raise EFCreateError "Cannot create file "%s". %s" or EFOpenError
// "Cannot open file "%s". %s" with the full path and the system's message. Directories are
// refused.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const std::string& FileName() const { return fFileName; }

private:
    std::string fFileName;
};

// The full path of a file name (relative names against the current folder), without
// resolving links; the name itself when the current folder cannot be read.
std::string ExpandFileName(const std::string& fileName);

} // namespace platform
