/*
 * Inflates zlib blocks held in memory, read through a window or read as a stream, and deflates
 * data written to a stream. zlib codes only the raw deflated data here: each inflating path takes
 * the header through TZWrapperReader, passes the bytes produced to its Sum, then takes the
 * trailer, which compares the checksum. The two stream classes move data through fBuffer, and seek
 * the other stream back to the remembered position before they use it. Negative zlib codes turn
 * into exceptions in the two check functions, so cleanup has to work while an exception passes
 * through.
 */
#include "imaging/core/iezlib.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace imaging {

using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;

namespace {

constexpr const char* kInvalidOperation = "Invalid ZStream operation!";
constexpr int kSkipBlock = 8192;
// zlib levels of the stream's levels 0..3.
constexpr int kZLevel[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                           Z_BEST_COMPRESSION};
// zlib's default memory level, which deflateInit uses.
constexpr int kZMemLevel = 8;

// Raw inflate: the wrapper's header and checksum are read by TZWrapperReader, the checksum
// summed faster than zlib sums it.
int InflateInit(z_stream& z) {
    // Negative window bits ask zlib for raw data, without header or checksum; the full 15 bits
    // accept a block deflated with a window of any size.
    return IEZCheckDecompress(inflateInit2(&z, -MAX_WBITS));
}

// inflate with all the input at hand: told so, zlib keeps no copy of its window when the data
// ends within the call. Its answer is made the one it gives otherwise, where running out of
// room or input is an error only when the call could do nothing.
int InflateAtOnce(z_stream& z) {
    // Example: with 256 bytes of room and more data to come, zlib fills the room and answers
    // Z_BUF_ERROR. The counts have changed, so the answer becomes Z_OK and the caller enlarges its
    // block.
    const uInt inBefore = z.avail_in, outBefore = z.avail_out;
    const int code = inflate(&z, Z_FINISH);
    const bool progressed = z.avail_in != inBefore || z.avail_out != outBefore;
    return code == Z_BUF_ERROR && progressed ? Z_OK : code;
}

// zlib counts in 32 bits: the part of a request it can take at once.
uInt ZCount(int64_t count) {
    // A caller with a larger count has to loop over the rest.
    return uInt(std::min<int64_t>(count, UINT_MAX));
}

} // namespace

int IEZCheckCompress(int code) {
    // Z_STREAM_END is positive and passes through, so callers can compare the result with it.
    if (code < 0)
        throw EZCompressionError(zError(code));
    return code;
}

int IEZCheckDecompress(int code) {
    if (code < 0)
        throw EZDecompressionError(zError(code));
    return code;
}

void IEZDecompressBuffer(const void* inBuf, int32_t inBytes, void*& outBuf, int32_t& outBytes,
                         int32_t outEstimate, int32_t outLimit) {
    // Cleared before anything can raise, so a failed call leaves a null pointer and a length of 0.
    outBuf = nullptr;
    outBytes = 0;
    if (inBytes < 0)
        IEZCheckDecompress(Z_STREAM_ERROR);
    // The length is answered in 32 signed bits, so INT32_MAX bounds the output even when no limit
    // is given.
    const int64_t limit = outLimit > 0 ? outLimit : INT32_MAX;
    // The input size rounded up to a multiple of 256, and at least 256: 1000 gives 1024, 0 gives
    // 256.
    const int64_t step = std::max<int64_t>((int64_t(inBytes) + 255) & ~int64_t(255), 256);
    // Empty input without an estimate gets no block at all; out stays null and the check for
    // missing buffers below raises the stream error.
    int64_t capacity = std::min<int64_t>(outEstimate > 0 ? outEstimate : inBytes ? step : 0, limit);
    uint8_t* out = nullptr;
    // Captures out by reference, so it frees the current block even after realloc has moved it.
    const auto release = [&] { std::free(out); };
    if (capacity > 0) {
        out = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
        if (!out)
            IEZCheckDecompress(Z_MEM_ERROR);
    }

    z_stream z{};
    z.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    z.avail_in = uInt(inBytes);
    z.next_out = out;
    z.avail_out = uInt(capacity);
    try {
        InflateInit(z);
    } catch (...) {
        release();
        throw;
    }
    try {
        // zlib refuses missing buffers before it reads anything.
        if (!z.next_out || (!z.next_in && z.avail_in > 0))
            IEZCheckDecompress(Z_STREAM_ERROR);
        TZWrapperReader wrapper;
        if (!wrapper.TakeHeader(z))
            IEZCheckDecompress(Z_BUF_ERROR);
        for (;;) {
            const bool ended = IEZCheckDecompress(InflateAtOnce(z)) == Z_STREAM_END;
            const int64_t produced = int64_t(z.total_out);
            if (ended) {
                // Without its checksum the block is cut short, unless the limit was reached.
                wrapper.Sum(out, size_t(produced));
                // A missing checksum is forgiven at the limit, but a complete one that differs
                // from the sum still raises.
                if (!wrapper.TakeTrailer(z) && produced < limit)
                    IEZCheckDecompress(Z_BUF_ERROR);
                break;
            }
            // Stopping here leaves the checksum unread, because the rest of the data was not
            // inflated.
            if (produced >= limit)
                break;
            if (z.avail_out > 0)
                continue; // the next call reports why the input ended
            // Grow geometrically, never past the limit.
            const int64_t grown = std::min(capacity + std::max(capacity, step), limit);
            // The result goes into its own variable because a failed realloc leaves the old block
            // allocated, and the handler below must still free it. The size at least doubles: a
            // capacity of 100 with a step of 1024 grows to 1124, then to 2248.
            auto* bigger = static_cast<uint8_t*>(std::realloc(out, size_t(grown)));
            if (!bigger)
                IEZCheckDecompress(Z_MEM_ERROR);
            out = bigger;
            capacity = grown;
            // The block may have moved, so zlib's output pointer is set again, just behind the
            // bytes already produced.
            z.next_out = out + produced;
            z.avail_out = uInt(capacity - produced);
        }
    } catch (...) {
        inflateEnd(&z);
        release();
        throw;
    }
    const int64_t produced = int64_t(z.total_out);
    const int endCode = inflateEnd(&z);
    if (endCode < 0) {
        release();
        IEZCheckDecompress(endCode);
    }
    if (produced == 0) {
        release();
        return;
    }
    // If shrinking fails, the larger block is still valid and is handed over as it is.
    if (produced < capacity) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(out, size_t(produced))))
            out = shrunk;
    }
    outBuf = out;
    outBytes = int32_t(produced);
}

// --- TZWrapperReader ---

bool TZWrapperReader::Gather(z_stream& z, int count) {
    // fHeld and fValue outlive a call that runs out of input, so the next call goes on in the
    // middle of a value. Callers set fValue back to 0 once they have used it.
    for (; fHeld < count && z.avail_in > 0; ++fHeld, --z.avail_in)
        fValue = fValue << 8 | *z.next_in++;
    if (fHeld < count)
        return false;
    fHeld = 0;
    return true;
}

bool TZWrapperReader::TakeHeader(z_stream& z) {
    if (fHeaderRead)
        return true;
    if (!fDictionary) {
        if (!Gather(z, 2))
            return false;
        const uint32_t header = std::exchange(fValue, 0);
        const uint32_t method = header >> 8;
        // The usual header 78 9C is 30876, which is 31 * 996. In the first byte, 8 is the deflate
        // method and 7 + 8 gives 15 window bits, the largest accepted.
        if (header % 31 != 0 || (method & 0x0F) != Z_DEFLATED || (method >> 4) + 8 > MAX_WBITS)
            IEZCheckDecompress(Z_DATA_ERROR);
        // Remembered in a field, so that a call resuming inside the dictionary id does not take
        // its bytes for a new header.
        fDictionary = header & 0x20;
        fHeaderRead = !fDictionary;
        if (fHeaderRead)
            return true;
    }
    if (!Gather(z, 4))
        return false;
    // Without the preset dictionary the block can never be read.
    throw EZDecompressionError(zError(Z_NEED_DICT));
}

bool TZWrapperReader::TakeTrailer(z_stream& z) {
    if (!Gather(z, 4))
        return false;
    if (std::exchange(fValue, 0) != fAdler)
        IEZCheckDecompress(Z_DATA_ERROR);
    return true;
}

// --- TZInflateWindow ---

TZInflateWindow::TZInflateWindow(platform::TStream& source, int64_t outLimit)
    : fSource(source), fLimit(outLimit > 0 ? outLimit : INT64_MAX),
      fWindow(std::make_unique_for_overwrite<uint8_t[]>(kWindowSize)), fCapacity(kWindowSize),
      fInput(std::make_unique_for_overwrite<uint8_t[]>(kInputSize)) {
    InflateInit(fZRec);
}

TZInflateWindow::~TZInflateWindow() {
    inflateEnd(&fZRec);
}

// Copies everything from the window's start, so offsets into it stay valid while pointers to the
// old window do not.
void TZInflateWindow::Grow(int64_t capacity) {
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity));
    std::memcpy(bigger.get(), fWindow.get(), size_t(fFilled));
    fWindow = std::move(bigger);
    fCapacity = capacity;
}

// Input that is left over is never overwritten. A negative answer from the source counts as its
// end.
bool TZInflateWindow::FillInput() {
    if (fZRec.avail_in == 0) {
        const int64_t got = std::max<int64_t>(fSource.Read(fInput.get(), kInputSize), 0);
        fZRec.next_in = fInput.get();
        fZRec.avail_in = uInt(got);
    }
    return fZRec.avail_in > 0;
}

// Can retry the same part after each refill because the reader keeps the bytes it has already
// gathered.
void TZInflateWindow::ReadWrapper(bool (TZWrapperReader::*take)(z_stream&)) {
    while (!(fWrapper.*take)(fZRec)) {
        // zlib's answer for a block that ends early.
        if (!FillInput())
            IEZCheckDecompress(Z_BUF_ERROR);
    }
}

// Moves or replaces the window's contents, so a pointer taken from Data() before a Require that
// has to refill must be fetched again.
bool TZInflateWindow::Refill(int64_t count) {
    // The bytes not consumed move to the window's start, making room behind them.
    if (fRead > 0) {
        std::memmove(fWindow.get(), fWindow.get() + fRead, size_t(Available()));
        fConsumedBefore += fRead;
        fFilled -= fRead;
        fRead = 0;
    }
    if (!fEnded)
        ReadWrapper(&TZWrapperReader::TakeHeader);
    while (fFilled < count && !fEnded) {
        // Doubling only once the data has filled the window keeps it within twice the data.
        if (fFilled == fCapacity)
            Grow(fCapacity * 2);
        // The window has free space at this point, so room can only be 0 or less when the output
        // limit is reached. The block then counts as ended without its checksum being read.
        const int64_t room = std::min(fCapacity - fFilled, fLimit - int64_t(fZRec.total_out));
        if (room <= 0) {
            fEnded = true;
            break;
        }
        // At the source's end inflate runs without input and reports the block unfinished.
        FillInput();
        const uInt offered = ZCount(room);
        uint8_t* out = fWindow.get() + fFilled;
        fZRec.next_out = out;
        fZRec.avail_out = offered;
        // Without input or pending output zlib answers Z_BUF_ERROR, which raises here; a truncated
        // block therefore cannot pass for a short one.
        const bool ended = IEZCheckDecompress(inflate(&fZRec, Z_NO_FLUSH)) == Z_STREAM_END;
        const uInt produced = offered - fZRec.avail_out;
        fWrapper.Sum(out, produced);
        fFilled += produced;
        if (ended)
            ReadWrapper(&TZWrapperReader::TakeTrailer);
        fEnded = ended;
    }
    return fFilled >= count;
}

// Drops the unread bytes each round so that the window is reused instead of growing. Bytes from
// the last round stay available.
void TZInflateWindow::Finish() {
    while (!fEnded) {
        Consume(Available());
        Refill(1);
    }
}

// --- TCustomZStream ---

TCustomZStream::TCustomZStream(platform::TStream& strm) : fStrm(strm), fStrmPos(strm.Position()) {}

void TCustomZStream::RestoreStrmPosition() {
    if (fStrm.Position() != fStrmPos)
        fStrm.SetPosition(fStrmPos);
}

void TCustomZStream::Progress() {
    if (OnProgress)
        OnProgress(this);
}

// --- TZCompressionStream ---

TZCompressionStream::TZCompressionStream(platform::TStream& dest, int level)
    : TCustomZStream(dest) {
    // Raw deflate with zlib's own window and memory sizes: the header and the checksum are
    // written here, byte for byte as zlib writes them.
    IEZCheckCompress(level < 0 || level > 3
                         ? Z_STREAM_ERROR
                         : deflateInit2(&fZRec, kZLevel[level], Z_DEFLATED, -MAX_WBITS, kZMemLevel,
                                        Z_DEFAULT_STRATEGY));
    // zlib's default level is the constant -1 and stands for 6, which the header flags have to
    // reflect.
    const int zlevel = kZLevel[level] == Z_DEFAULT_COMPRESSION ? 6 : kZLevel[level];
    const int levelFlags = zlevel < 2 ? 0 : zlevel < 6 ? 1 : zlevel == 6 ? 2 : 3;
    // For the default level this gives 0x7880, or 30848, with remainder 3 by 31; adding 28 makes
    // 0x789C, a multiple of 31 as the format demands.
    int header = (Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8 | levelFlags << 6;
    header += 31 - header % 31;
    fBuffer[0] = uint8_t(header >> 8);
    fBuffer[1] = uint8_t(header);
    // The header waits in the buffer and reaches the destination with the first flush.
    fZRec.next_out = fBuffer + 2;
    fZRec.avail_out = kBufferSize - 2;
}

// May still write, so the destination stream must outlive this object.
TZCompressionStream::~TZCompressionStream() {
    if (!fFinished) {
        try {
            Finish();
        } catch (...) {
            // A destructor must not throw; callers who need the error call Finish.
        }
    }
    deflateEnd(&fZRec);
}

void TZCompressionStream::FlushBuffer() {
    // Computed from avail_out alone, so code that puts bytes into the buffer itself must lower
    // avail_out to match.
    const int64_t filled = kBufferSize - int64_t(fZRec.avail_out);
    RestoreStrmPosition();
    if (filled > 0)
        fStrm.WriteBuffer(fBuffer, filled);
    fZRec.next_out = fBuffer;
    fZRec.avail_out = kBufferSize;
    RememberStrmPosition();
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    auto* in = static_cast<Bytef*>(const_cast<void*>(buffer));
    // The checksum covers the bytes as accepted, before deflating, and is written out by Finish.
    fAdler = IEZAdler32(fAdler, in, size_t(count));
    int64_t left = count;
    while (left > 0) {
        fZRec.next_in = in + (count - left);
        fZRec.avail_in = ZCount(left);
        const uInt taken = fZRec.avail_in;
        while (fZRec.avail_in > 0) {
            IEZCheckCompress(deflate(&fZRec, Z_NO_FLUSH));
            // Flushing as soon as the buffer is full means deflate always starts with room;
            // without room it would answer Z_BUF_ERROR, which raises.
            if (fZRec.avail_out == 0) {
                FlushBuffer();
                Progress();
            }
        }
        left -= taken;
    }
    fAccepted += count;
    return count;
}

void TZCompressionStream::Finish() {
    if (fFinished)
        return;
    // Set before the work, so that the destructor does not try again after a Finish that raised.
    fFinished = true;
    fZRec.next_in = nullptr;
    fZRec.avail_in = 0;
    while (IEZCheckCompress(deflate(&fZRec, Z_FINISH)) != Z_STREAM_END)
        FlushBuffer();
    // The four checksum bytes are stored without a bounds check, so room for them is made first.
    if (fZRec.avail_out < 4)
        FlushBuffer();
    // Highest byte first, as TakeTrailer reads it: with nothing written the sum is 1, stored as 00
    // 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        *fZRec.next_out++ = uint8_t(fAdler >> shift);
    fZRec.avail_out -= 4;
    FlushBuffer();
}

int64_t TZCompressionStream::Read(void*, int64_t) {
    throw EZCompressionError(kInvalidOperation);
}

int64_t TZCompressionStream::Seek(int64_t, int) {
    return fAccepted;
}

// --- TZDecompressionStream ---

TZDecompressionStream::TZDecompressionStream(platform::TStream& source)
    : TCustomZStream(source), fStart(fStrmPos) {
    fZRec.next_in = fBuffer;
    fZRec.avail_in = 0;
    InflateInit(fZRec);
}

TZDecompressionStream::~TZDecompressionStream() {
    inflateEnd(&fZRec);
}

// Asking for exactly the inflated length may stop before the block's end is seen; the next Read
// then checks the trailer, moves the source back and answers 0.
int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || fEnded)
        return 0;
    auto* out = static_cast<Bytef*>(buffer);
    int64_t delivered = 0;
    while (delivered < count && !fEnded) {
        fZRec.next_out = out + delivered;
        fZRec.avail_out = ZCount(count - delivered);
        const uInt room = fZRec.avail_out;
        if (fZRec.avail_in == 0) {
            RestoreStrmPosition();
            // A source that ends early gives a short count here, not an exception.
            const int64_t got = fStrm.Read(fBuffer, kBufferSize);
            if (got <= 0)
                break;
            fZRec.next_in = fBuffer;
            fZRec.avail_in = uInt(got);
            RememberStrmPosition();
            Progress();
        }
        // Each part of the block goes on only with input at hand: the header, the data, its
        // checksum.
        if (!fWrapper.TakeHeader(fZRec) || fZRec.avail_in == 0)
            continue;
        // Once the data has ended, further rounds only gather the checksum, which may be split
        // across two refills.
        if (!fDataEnded) {
            fDataEnded = IEZCheckDecompress(inflate(&fZRec, Z_NO_FLUSH)) == Z_STREAM_END;
            const uInt produced = room - fZRec.avail_out;
            fWrapper.Sum(out + delivered, produced);
            delivered += produced;
        }
        if (fDataEnded)
            fEnded = fWrapper.TakeTrailer(fZRec);
    }
    // Leave the source right after the deflated data.
    if (fEnded && fZRec.avail_in > 0) {
        RestoreStrmPosition();
        // The buffer is filled without regard to the block's end. If 65536 bytes were read and the
        // block took 1000 of them, the source moves back by 64536.
        fStrm.Seek(-int64_t(fZRec.avail_in), soCurrent);
        RememberStrmPosition();
        fZRec.avail_in = 0;
    }
    fDelivered += delivered;
    return delivered;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
    throw EZDecompressionError(kInvalidOperation);
}

// Nothing is jumped over: each skipped byte is inflated and enters the checksum, so a long skip
// costs as much as reading.
void TZDecompressionStream::Skip(int64_t count) {
    uint8_t scratch[kSkipBlock];
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, kSkipBlock);
        ReadBuffer(scratch, n);
        count -= n;
    }
}

int64_t TZDecompressionStream::Seek(int64_t offset, int origin) {
    if (origin == soBeginning && offset == 0) {
        // Rewinding has to reset every part of the state together: zlib's record, the buffered
        // input, the source position, the wrapper with its sum, and both end flags. One left over
        // would make the block's first bytes be misread.
        IEZCheckDecompress(inflateReset(&fZRec));
        fZRec.avail_in = 0;
        fStrm.SetPosition(fStart);
        fStrmPos = fStart;
        fDelivered = 0;
        fWrapper = {};
        fDataEnded = false;
        fEnded = false;
    } else if (origin == soCurrent && offset >= 0) {
        Skip(offset);
    } else if (origin == soBeginning && offset > fDelivered) {
        Skip(offset - fDelivered);
    } else if (origin == soEnd && offset == 0) {
        // The inflated bytes are thrown away; reading on until nothing comes also takes the
        // checksum when the source holds it.
        uint8_t scratch[kSkipBlock];
        while (Read(scratch, kSkipBlock) > 0) {
        }
    } else {
        throw EZDecompressionError(kInvalidOperation);
    }
    return fDelivered;
}

} // namespace imaging
