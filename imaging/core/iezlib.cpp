#include "imaging/core/iezlib.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// inflate, with a block that asks for a preset dictionary refused: without the dictionary it
// can never be read.
int Inflate(z_stream& z) {
    const int code = IEZCheckDecompress(inflate(&z, Z_NO_FLUSH));
    if (code == Z_NEED_DICT)
        throw EZDecompressionError(zError(Z_NEED_DICT));
    return code;
}

// zlib counts in 32 bits: the part of a request it can take at once.
uInt ZCount(int64_t count) {
    return uInt(std::min<int64_t>(count, UINT_MAX));
}

} // namespace

int IEZCheckCompress(int code) {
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
    outBuf = nullptr;
    outBytes = 0;
    if (inBytes < 0)
        IEZCheckDecompress(Z_STREAM_ERROR);
    const int64_t limit = outLimit > 0 ? outLimit : INT32_MAX;
    const int64_t step = std::max<int64_t>((int64_t(inBytes) + 255) & ~int64_t(255), 256);
    int64_t capacity = std::min<int64_t>(outEstimate > 0 ? outEstimate : inBytes ? step : 0, limit);
    uint8_t* out = nullptr;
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
        IEZCheckDecompress(inflateInit(&z));
    } catch (...) {
        release();
        throw;
    }
    try {
        while (Inflate(z) != Z_STREAM_END) {
            const int64_t produced = int64_t(z.total_out);
            if (produced >= limit)
                break;
            if (z.avail_out > 0)
                continue; // the next call reports why the input ended
            // Grow geometrically, never past the limit.
            const int64_t grown = std::min(capacity + std::max(capacity, step), limit);
            auto* bigger = static_cast<uint8_t*>(std::realloc(out, size_t(grown)));
            if (!bigger)
                IEZCheckDecompress(Z_MEM_ERROR);
            out = bigger;
            capacity = grown;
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
    if (produced < capacity) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(out, size_t(produced))))
            out = shrunk;
    }
    outBuf = out;
    outBytes = int32_t(produced);
}

// --- TZInflateWindow ---

TZInflateWindow::TZInflateWindow(platform::TStream& source, int64_t outLimit)
    : fSource(source), fLimit(outLimit > 0 ? outLimit : INT64_MAX),
      fWindow(std::make_unique_for_overwrite<uint8_t[]>(kWindowSize)), fCapacity(kWindowSize),
      fInput(std::make_unique_for_overwrite<uint8_t[]>(kInputSize)) {
    IEZCheckDecompress(inflateInit(&fZRec));
}

TZInflateWindow::~TZInflateWindow() {
    inflateEnd(&fZRec);
}

void TZInflateWindow::Grow(int64_t capacity) {
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity));
    std::memcpy(bigger.get(), fWindow.get(), size_t(fFilled));
    fWindow = std::move(bigger);
    fCapacity = capacity;
}

bool TZInflateWindow::Refill(int64_t count) {
    // The bytes not consumed move to the window's start, making room behind them.
    if (fRead > 0) {
        std::memmove(fWindow.get(), fWindow.get() + fRead, size_t(Available()));
        fConsumedBefore += fRead;
        fFilled -= fRead;
        fRead = 0;
    }
    while (fFilled < count && !fEnded) {
        // Doubling only once the data has filled the window keeps it within twice the data.
        if (fFilled == fCapacity)
            Grow(fCapacity * 2);
        const int64_t room = std::min(fCapacity - fFilled, fLimit - int64_t(fZRec.total_out));
        if (room <= 0) {
            fEnded = true;
            break;
        }
        if (fZRec.avail_in == 0) {
            // At the source's end inflate runs without input and reports the block unfinished.
            const int64_t got = std::max<int64_t>(fSource.Read(fInput.get(), kInputSize), 0);
            fZRec.next_in = fInput.get();
            fZRec.avail_in = uInt(got);
        }
        const uInt offered = ZCount(room);
        fZRec.next_out = fWindow.get() + fFilled;
        fZRec.avail_out = offered;
        fEnded = Inflate(fZRec) == Z_STREAM_END;
        fFilled += offered - fZRec.avail_out;
    }
    return fFilled >= count;
}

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
    fZRec.next_out = fBuffer;
    fZRec.avail_out = kBufferSize;
    IEZCheckCompress(level < 0 || level > 3 ? Z_STREAM_ERROR : deflateInit(&fZRec, kZLevel[level]));
}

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
    int64_t left = count;
    while (left > 0) {
        fZRec.next_in = in + (count - left);
        fZRec.avail_in = ZCount(left);
        const uInt taken = fZRec.avail_in;
        while (fZRec.avail_in > 0) {
            IEZCheckCompress(deflate(&fZRec, Z_NO_FLUSH));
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
    fFinished = true;
    fZRec.next_in = nullptr;
    fZRec.avail_in = 0;
    while (IEZCheckCompress(deflate(&fZRec, Z_FINISH)) != Z_STREAM_END)
        FlushBuffer();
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
    IEZCheckDecompress(inflateInit(&fZRec));
}

TZDecompressionStream::~TZDecompressionStream() {
    inflateEnd(&fZRec);
}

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
            const int64_t got = fStrm.Read(fBuffer, kBufferSize);
            if (got <= 0)
                break;
            fZRec.next_in = fBuffer;
            fZRec.avail_in = uInt(got);
            RememberStrmPosition();
            Progress();
        }
        fEnded = Inflate(fZRec) == Z_STREAM_END;
        delivered += room - fZRec.avail_out;
    }
    // Leave the source right after the deflated data.
    if (fEnded && fZRec.avail_in > 0) {
        RestoreStrmPosition();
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
        IEZCheckDecompress(inflateReset(&fZRec));
        fZRec.avail_in = 0;
        fStrm.SetPosition(fStart);
        fStrmPos = fStart;
        fDelivered = 0;
        fEnded = false;
    } else if (origin == soCurrent && offset >= 0) {
        Skip(offset);
    } else if (origin == soBeginning && offset > fDelivered) {
        Skip(offset - fDelivered);
    } else if (origin == soEnd && offset == 0) {
        uint8_t scratch[kSkipBlock];
        while (Read(scratch, kSkipBlock) > 0) {
        }
    } else {
        throw EZDecompressionError(kInvalidOperation);
    }
    return fDelivered;
}

} // namespace imaging
