#pragma once

#include "platform/rtl/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

// Small streams the image library shares, files opened by wide (UTF-8) name, and the library's
// length-prefixed string format.
namespace imaging {

// Counts what is written or read without storing anything: the library writes an encoded image
// into it to learn its size.
class TNulStream : public platform::TStream {
public:
    // Nothing is copied; the position advances by count and the size follows it.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // From the end the position becomes Size - offset; unknown origins change nothing.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return fSize; }

private:
    int64_t Advance(int64_t count);
    int64_t fPosition = 0;
    int64_t fSize = 0;
};

// A read-only stream over memory that the caller owns and keeps alive while the stream is used.
class TIEMemStream : public platform::TCustomMemoryStream {
public:
    TIEMemStream(const void* memory, int64_t size);
    // Writes nothing and answers 0; the size cannot be changed (SetSize does nothing).
    int64_t Write(const void*, int64_t) override { return 0; }
    void SetSize(int64_t) override {}
};

// Buffers the reads of a source stream it does not own. Offset 0 is the source's position at
// creation when relative, else the source's start. It never delivers bytes past the source size
// seen at creation; every Seek that changes the position refills the whole buffer.
class TIEBufferedReadStream : public platform::TStream {
public:
    TIEBufferedReadStream(platform::TStream& source, bool relative, int32_t bufferSize);
    TIEBufferedReadStream(const TIEBufferedReadStream&) = delete;
    TIEBufferedReadStream& operator=(const TIEBufferedReadStream&) = delete;

    // A new buffer of n bytes (at least 1), filled from the current position.
    void SetBufferSize(int32_t n);
    // Single bytes come straight from the buffer: the hot path of byte-wise parsers.
    int64_t Read(void* buffer, int64_t count) override {
        if (count == 1 && fCur < fEnd) {
            *static_cast<uint8_t*>(buffer) = *fCur++;
            return 1;
        }
        return count < 1 ? 0 : ReadFromSource(buffer, count);
    }
    // From the end the target is the source size - offset; answers the position - origin.
    int64_t Seek(int64_t offset, int origin) override;
    // Raises Exception "TIEBufferedReadStream cannot write!".
    int64_t Write(const void* buffer, int64_t count) override;
    // The stream read from, and its position that offset 0 of this stream stands for: readers
    // that can reach the source's bytes directly (a mapped file) go there.
    platform::TStream& Source() const { return fSource; }
    int64_t Origin() const { return fOrigin; }

private:
    // Fills the buffer from the source at position, never past the source size.
    void Fill(int64_t position);
    int64_t ReadFromSource(void* buffer, int64_t count);
    int64_t AbsolutePosition() const { return fStart + (fCur - fBuffer.get()); }
    platform::TStream& fSource;
    int64_t fOrigin;
    int64_t fSourceSize;
    int64_t fStart = 0; // the source position of the buffer's first byte
    std::unique_ptr<uint8_t[]> fBuffer;
    int32_t fBufferSize = 0;
    uint8_t* fCur = nullptr; // the next byte to deliver
    uint8_t* fEnd = nullptr; // after the last byte the source gave to the buffer
};

// Access, disposition and share values of IECreateFileWide.
constexpr uint32_t ieGenericRead = 0x80000000;
constexpr uint32_t ieGenericWrite = 0x40000000;
enum TIEFileDisposition : uint32_t {
    ieCreateNew = 1,
    ieCreateAlways = 2,
    ieOpenExisting = 3,
    ieOpenAlways = 4,
    ieTruncateExisting = 5,
};

// Opens or creates a file by UTF-8 name: Access is ieGenericRead and/or ieGenericWrite,
// Disposition one of TIEFileDisposition. Sharing, the template, the attributes and the security
// record have no meaning on Linux and are ignored. Directories are refused. Answers the owned
// file descriptor, or -1 with errno set.
int IECreateFileWide(const std::string& fileName, uint32_t access, uint32_t share,
                     void* templateFile, uint32_t attributes, uint32_t disposition, void* security);
// Creates (or truncates) a file for reading and writing; -1 on failure.
int IEFileCreateW(const std::string& fileName);
// Opens an existing file with the access of Mode's low two bits (0 read, 1 write, 2 both);
// -1 when those exceed 2, when Mode's share bits (Mode and 0xF0) exceed 0x40, or on failure.
int IEFileOpenW(const std::string& fileName, uint16_t mode);

// A file stream opened by UTF-8 name: fmCreate (0xFFFF) creates, other modes open an existing
// file through IEFileOpenW. Raises EFCreateError "Cannot create file "%s". %s" or EFOpenError
// "Cannot open file "%s". %s" with the full path and the system's message; a directory is
// refused. The handle is closed on destruction.
class TIEWideFileStream : public platform::THandleStream {
public:
    TIEWideFileStream(const std::string& fileName, uint16_t mode);
    ~TIEWideFileStream() override;
    TIEWideFileStream(const TIEWideFileStream&) = delete;
    TIEWideFileStream& operator=(const TIEWideFileStream&) = delete;
};

// The library's string format: a 4-byte little-endian length, then that many 8-bit characters.
void IESaveStringToStream(platform::TStream& stream, const std::string& text);
// Raises EReadError "Stream read error" for a negative length or when the stream ends before
// the text does; a length larger than the data never allocates more than the data holds.
void IELoadStringFromStream(platform::TStream& stream, std::string& text);

} // namespace imaging
