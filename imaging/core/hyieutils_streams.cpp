/*
 * Provides streams that discard, wrap or buffer data, file opening by access and disposition flags
 * on top of POSIX calls, and strings stored with a length prefix. The buffered reader keeps one
 * window of its source and moves it by Fill, while large reads go around it. The file functions
 * all reach IECreateFileWide and report failure as -1 with errno set; OpenWide turns that into an
 * exception for TIEWideFileStream, which owns the descriptor.
 */
#include "imaging/core/hyieutils_streams.h"

#include "platform/rtl/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;

// --- TNulStream ---

int64_t TNulStream::Advance(int64_t count) {
    // The size is the furthest position reached: writing 10 bytes, seeking to 4 and writing 3
    // leaves position 7 and size 10. Reads count in the same way and leave the caller's buffer
    // untouched.
    fPosition += count;
    fSize = std::max(fSize, fPosition);
    return count;
}

int64_t TNulStream::Read(void*, int64_t count) {
    return Advance(count);
}

int64_t TNulStream::Write(const void*, int64_t count) {
    return Advance(count);
}

// Seeking forward past the end grows the size, since it goes through Advance. From the end the
// offset counts backwards, so 10 in a size of 100 gives 90, and the size stays as it is.
int64_t TNulStream::Seek(int64_t offset, int origin) {
    switch (origin) {
    case soBeginning:
        fPosition = 0;
        Advance(offset);
        break;
    case soCurrent:
        Advance(offset);
        break;
    case soEnd:
        fPosition = fSize - offset;
        break;
    default:
        break;
    }
    return fPosition;
}

// --- TIEMemStream ---

TIEMemStream::TIEMemStream(const void* memory, int64_t size) {
    // The memory is only ever read through this stream.
    SetPointer(const_cast<void*>(memory), std::max<int64_t>(size, 0));
}

// --- TIEBufferedReadStream ---

TIEBufferedReadStream::TIEBufferedReadStream(platform::TStream& source, bool relative,
                                             int32_t bufferSize)
    : fSource(source) {
    // fStart must be set before SetBufferSize, which takes it as the position while there is no
    // buffer yet. With relative set and the source at 100, position 0 of this stream is 100 in the
    // source.
    fStart = source.Position();
    fOrigin = relative ? fStart : 0;
    fSourceSize = source.Size();
    SetBufferSize(bufferSize);
}

void TIEBufferedReadStream::SetBufferSize(int32_t n) {
    // The position is taken before the buffer is replaced, because Fill then points fCur and fEnd
    // into the new memory. Unread bytes are dropped and read again from the source.
    const int64_t position = fBuffer ? AbsolutePosition() : fStart;
    fBufferSize = std::max(n, 1);
    fBuffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(fBufferSize));
    Fill(position);
}

// Moves the window to an absolute source position. fCur equal to fEnd afterwards means there is
// nothing to read there; the position is kept even when it lies outside the source.
void TIEBufferedReadStream::Fill(int64_t position) {
    fStart = position;
    fCur = fEnd = fBuffer.get();
    // Nothing lies before the source's start (a file would not even move there) nor past the
    // size seen at creation.
    const int64_t left = fSourceSize - position;
    if (position < 0 || left <= 0)
        return;
    // Set before each read, so that moving the source elsewhere in between does no harm.
    fSource.SetPosition(position);
    const int64_t got = fSource.Read(fBuffer.get(), fBufferSize);
    // A negative result counts as 0, and bytes beyond the size seen at creation are ignored: at
    // position 90 of 100, at most 10 count.
    fEnd += std::clamp<int64_t>(got, 0, std::min<int64_t>(left, fBufferSize));
}

// With a 4096-byte buffer holding 1000 unread bytes, a request for 10000 first copies those 1000
// and then reads the other 9000 directly. A request for 500 on an empty buffer fills it and copies
// 500. The result is below count when the source ends early.
int64_t TIEBufferedReadStream::ReadFromSource(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (fCur >= fEnd && count - done >= fBufferSize) {
            // A read as large as the buffer goes straight to the caller's memory: copying it
            // through the buffer would only cost a second pass.
            const int64_t position = AbsolutePosition();
            const int64_t want = std::min(count - done, fSourceSize - position);
            if (position < 0 || want <= 0)
                break;
            fSource.SetPosition(position);
            const int64_t got = std::clamp<int64_t>(fSource.Read(out + done, want), 0, want);
            // The buffer is left empty at the position after the bytes just read, so the next call
            // continues from there.
            fStart = position + got;
            fCur = fEnd = fBuffer.get();
            done += got;
            if (got < want)
                break;
            continue;
        }
        if (fCur >= fEnd) {
            Fill(AbsolutePosition());
            // A source that ends early ends the read.
            if (fCur == fEnd)
                break;
        }
        const int64_t chunk = std::min<int64_t>(count - done, fEnd - fCur);
        std::memcpy(out + done, fCur, size_t(chunk));
        fCur += chunk;
        done += chunk;
    }
    return done;
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, int origin) {
    const int64_t position = AbsolutePosition();
    int64_t target = position;
    switch (origin) {
    case soBeginning:
        target = fOrigin + offset;
        break;
    case soCurrent:
        target = position + offset;
        break;
    case soEnd:
        target = fSourceSize - offset;
        break;
    default:
        break;
    }
    // Asking for the current position with offset 0 keeps the buffer; any other target refills it,
    // even one inside the window. The target is not limited to the source, and a read outside it
    // answers 0 bytes.
    if (target != position)
        Fill(target);
    return target - fOrigin;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
    throw platform::Exception("TIEBufferedReadStream cannot write!");
}

// --- files by wide name ---

int IECreateFileWide(const std::string& fileName, uint32_t access, uint32_t /*share*/,
                     void* /*templateFile*/, uint32_t /*attributes*/, uint32_t disposition,
                     void* /*security*/) {
    // Indexed by the disposition, so the entries must stay in the numeric order of the constants,
    // and the range check has to come before the lookup.
    static constexpr int kDisposition[] = {0, O_CREAT | O_EXCL, O_CREAT | O_TRUNC,
                                           0, O_CREAT,          O_TRUNC};
    if (disposition < ieCreateNew || disposition > ieTruncateExisting) {
        errno = EINVAL;
        return -1;
    }
    // With neither access bit set the file is opened for reading.
    const bool read = access & ieGenericRead, write = access & ieGenericWrite;
    const int flags = (read && write ? O_RDWR
                       : write       ? O_WRONLY
                                     : O_RDONLY) |
                      kDisposition[disposition] | O_CLOEXEC;
    const int fd = ::open(fileName.c_str(), flags, 0666);
    struct stat info;
    // POSIX lets a directory be opened for reading, so it is turned away here. errno is set after
    // close, which may change it.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int IEFileCreateW(const std::string& fileName) {
    return IECreateFileWide(fileName, ieGenericRead | ieGenericWrite, 0, nullptr, 0, ieCreateAlways,
                            nullptr);
}

int IEFileOpenW(const std::string& fileName, uint16_t mode) {
    static constexpr uint32_t kAccess[] = {ieGenericRead, ieGenericWrite,
                                           ieGenericRead | ieGenericWrite};
    // The low two bits choose the access and 3 is no choice; the next bits are checked but not
    // passed on. So 0x42 opens for reading and writing, while 0x52 fails with EINVAL.
    if ((mode & 3) > 2 || (mode & 0xF0) > 0x40) {
        errno = EINVAL;
        return -1;
    }
    return IECreateFileWide(fileName, kAccess[mode & 3], 0, nullptr, 0, ieOpenExisting, nullptr);
}

namespace {

// Throws before the base class of TIEWideFileStream is constructed, so a failed open never reaches
// the destructor and its close.
int OpenWide(const std::string& fileName, uint16_t mode) {
    const int fd =
        mode == platform::fmCreate ? IEFileCreateW(fileName) : IEFileOpenW(fileName, mode);
    if (fd >= 0)
        return fd;
    const std::string text =
        platform::Format(mode == platform::fmCreate ? "Cannot create file \"%s\". %s"
                                                    : "Cannot open file \"%s\". %s",
                         platform::ExpandFileName(fileName).c_str(), std::strerror(errno));
    if (mode == platform::fmCreate)
        throw platform::EFCreateError(text);
    throw platform::EFOpenError(text);
}

} // namespace

TIEWideFileStream::TIEWideFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(OpenWide(fileName, mode)) {}

TIEWideFileStream::~TIEWideFileStream() {
    ::close(fHandle);
}

// --- length-prefixed strings ---

void IESaveStringToStream(platform::TStream& stream, const std::string& text) {
    // The prefix counts bytes, not characters, and no terminator follows: "abc" is stored as 3, 0,
    // 0, 0 and then its three bytes.
    stream.WriteLE<int32_t>(int32_t(text.size()));
    stream.WriteBuffer(text.data(), int64_t(text.size()));
}

void IELoadStringFromStream(platform::TStream& stream, std::string& text) {
    const int32_t length = stream.ReadLE<int32_t>();
    if (length < 0)
        throw platform::EReadError("Stream read error");
    // Not every stream knows its size (a deflated one cannot tell it mid-way): the text grows
    // as its bytes arrive, so a length beyond the data never allocates more than the data.
    constexpr int64_t kChunk = 65536;
    std::string read;
    while (int64_t(read.size()) < length) {
        const int64_t done = int64_t(read.size());
        // A length of 100000 arrives as 65536 and then 34464 bytes; a length of 0 skips the loop
        // and empties the text.
        const int64_t n = std::min<int64_t>(length - done, kChunk);
        read.resize(size_t(done + n));
        stream.ReadBuffer(read.data() + done, n);
    }
    // Assigned only once all bytes are in, so an exception on the way leaves the caller's text as
    // it was.
    text = std::move(read);
}

} // namespace imaging
