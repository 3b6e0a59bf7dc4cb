/*
 * Provides byte streams over memory and over POSIX file descriptors. The base class builds size,
 * exact-count transfer and block copying out of the virtual Read, Write and Seek. Memory streams
 * change their block and size together through SetPointer, and the growable one raises its
 * capacity before it stores bytes beyond it. Descriptor streams repeat partial system calls, and
 * opening by name turns a failed open into an exception.
 */
#include "platform/rtl/Stream.h"

#include "platform/rtl/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int64_t TStream::Size() {
    // The position is taken first and put back last, because finding the end moves it.
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {
    throw EStreamError("Stream size error");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kBlock = 65536;
    char buffer[kBlock];
    const int64_t total = count;
    while (count > 0) {
        // For 150000 bytes the passes move 65536, 65536 and 18928. A source that runs short raises
        // from ReadBuffer, and the blocks copied before stay written here.
        const int64_t n = std::min(count, kBlock);
        source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        count -= n;
    }
    return total;
}

// --- memory streams ---

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
    fMemory = memory;
    fSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
    // Seek does not clamp, so the position can lie before the start or past the end; neither
    // yields bytes.
    if (fPosition < 0 || count <= 0 || fPosition >= fSize)
        return 0;
    // With size 10 and position 8, a request for 5 bytes moves 2.
    const int64_t n = std::min(count, fSize - fPosition);
    std::memcpy(buffer, static_cast<const char*>(fMemory) + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, int origin) {
    switch (origin) {
    case soBeginning:
        fPosition = offset;
        break;
    case soCurrent:
        fPosition += offset;
        break;
    case soEnd:
        fPosition = fSize + offset;
        break;
    default:
        break;
    }
    return fPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    stream.WriteBuffer(fMemory, fSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

TMemoryStream::~TMemoryStream() {
    // The base class does not free the block. It comes from realloc in SetCapacity, so free is the
    // matching release, and it accepts null for a stream that never grew.
    std::free(Memory());
}

void TMemoryStream::SetCapacity(int64_t capacity) {
    if (capacity == fCapacity)
        return;
    // Zero is handled apart because realloc with size 0 has no dependable result.
    if (capacity == 0) {
        std::free(Memory());
        SetPointer(nullptr, 0);
        fCapacity = 0;
        return;
    }
    if (capacity < 0 || static_cast<uint64_t>(capacity) > std::numeric_limits<size_t>::max())
        throw EStreamError("Out of memory while expanding memory stream");
    void* grown = std::realloc(Memory(), static_cast<size_t>(capacity));
    // A failed realloc leaves the old block valid and the members still point to it, so the
    // content survives this exception.
    if (!grown)
        throw EStreamError("Out of memory while expanding memory stream");
    // A smaller capacity cuts the size too, which keeps the size within the capacity.
    SetPointer(grown, std::min(Size(), capacity));
    fCapacity = capacity;
}

namespace {

// Capacity for size bytes: geometric growth in 8 KB steps, so that many small writes stay cheap.
int64_t GrownCapacity(int64_t size, int64_t capacity) {
    // From capacity 0, size 10000 gives 16384. From capacity 65536, size 65537 rounds to 73728,
    // but growth by half gives 98304 and wins.
    const int64_t rounded = (size + 0x1FFF) & ~int64_t(0x1FFF);
    return std::max(rounded, capacity + capacity / 2);
}

} // namespace

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0)
        throw EStreamError("Stream size error");
    const int64_t oldSize = Size();
    if (size > fCapacity)
        SetCapacity(GrownCapacity(size, fCapacity));
    // Shrinking keeps the capacity, so bytes above the old size may be leftovers of longer content
    // or fresh from realloc; they are cleared before they become readable.
    if (size > oldSize)
        std::memset(static_cast<char*>(Memory()) + oldSize, 0, static_cast<size_t>(size - oldSize));
    SetPointer(Memory(), size);
    if (fPosition > size)
        fPosition = size;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (fPosition < 0 || count <= 0)
        return 0;
    // With size 4, position 10 and 3 bytes to write, end is 13: bytes 4 to 9 are zeroed and 10 to
    // 12 come from buffer.
    const int64_t end = fPosition + count;
    if (end > Size()) {
        // Only a gap between the old end and the position is zero-filled: the bytes written
        // are not cleared first.
        const int64_t position = fPosition;
        if (end > fCapacity)
            SetCapacity(GrownCapacity(end, fCapacity));
        if (position > Size())
            std::memset(static_cast<char*>(Memory()) + Size(), 0,
                        static_cast<size_t>(position - Size()));
        SetPointer(Memory(), end);
    }
    std::memcpy(static_cast<char*>(Memory()) + fPosition, buffer, static_cast<size_t>(count));
    fPosition = end;
    return count;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    // Sizing first gives the direct read below its room. If that read raises, the former content
    // is not restored.
    SetSize(size);
    fPosition = 0;
    if (size != 0)
        stream.ReadBuffer(Memory(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

// --- file streams ---

int64_t THandleStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        // One call may move fewer bytes than asked, as on a pipe, so each pass continues behind
        // what has arrived, asking for at most 1 GiB.
        const ssize_t n = ::read(fHandle, static_cast<char*>(buffer) + done,
                                 static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        // A signal arrived before any byte moved, so the same request is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a real error both end the loop; the caller sees a short count, which
        // ReadBuffer turns into an exception.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fHandle, static_cast<const char*>(buffer) + done,
                                  static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, int origin) {
    // An unknown origin counts from the start here, while the memory stream leaves its position
    // alone.
    const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
    return ::lseek(fHandle, offset, whence);
}

void THandleStream::SetSize(int64_t size) {
    const int64_t position = Position();
    if (size < 0 || ::ftruncate(fHandle, size) != 0)
        throw EStreamError("Stream size error");
    // ftruncate does not move the offset: after cutting to 500 bytes, position 900 becomes 500.
    Seek(std::min(position, size), soBeginning);
}

std::string ExpandFileName(const std::string& fileName) {
    if (!fileName.empty() && fileName[0] == '/')
        return fileName;
    // Given a null buffer, getcwd allocates the result itself, hence the free below.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return fileName;
    std::string full(cwd);
    std::free(cwd);
    // The root folder already ends in a slash.
    if (full.empty() || full.back() != '/')
        full += '/';
    return full + fileName;
}

namespace {

int OpenFile(const std::string& fileName, uint16_t mode) {
    // This test must come first: the low two bits of fmCreate are 3, which has no entry in the
    // access table.
    if (mode == fmCreate)
        return ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if ((mode & 3) > 2) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(fileName.c_str(), kAccess[mode & 3] | O_CLOEXEC);
    struct stat info;
    // Opening a directory read-only succeeds on Linux, so the type is checked afterwards. errno is
    // set after close, which could change it.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

} // namespace

// When opening fails the body raises, and this class's destructor does not run for an unfinished
// object; there is no descriptor to close then.
TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(OpenFile(fileName, mode)), fFileName(fileName) {
    if (fHandle >= 0)
        return;
    const std::string text =
        Format(mode == fmCreate ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s",
               ExpandFileName(fileName).c_str(), std::strerror(errno));
    if (mode == fmCreate)
        throw EFCreateError(text);
    throw EFOpenError(text);
}

TFileStream::~TFileStream() {
    if (fHandle >= 0)
        ::close(fHandle);
}

} // namespace platform
