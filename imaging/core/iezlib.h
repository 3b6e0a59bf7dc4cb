#pragma once

#include "platform/rtl/Stream.h"

#include <cstdint>
#include <functional>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

// Deflated data: a write-only deflating stream and a read-only inflating stream over another
// stream, and one routine that inflates a whole block in memory. Errors raise with zlib's own
// text for the failing result ("data error", "buffer error", "need dictionary"...). Whole blocks
// whose size is known are coded by libdeflate, whose owners are here too.
namespace imaging {

// libdeflate's whole-block compressor and decompressor, freed by their own functions. One of
// each serves one thread at a time.
struct TLibdeflateFree {
    void operator()(libdeflate_compressor* Compressor) const {
        libdeflate_free_compressor(Compressor);
    }
    void operator()(libdeflate_decompressor* Decompressor) const {
        libdeflate_free_decompressor(Decompressor);
    }
};
using TIEDeflateCompressor = std::unique_ptr<libdeflate_compressor, TLibdeflateFree>;
using TIEDeflateDecompressor = std::unique_ptr<libdeflate_decompressor, TLibdeflateFree>;

class EZLibError : public platform::Exception {
public:
    using Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// Answer code when it is 0 or more; a negative code raises EZCompressionError (the first) or
// EZDecompressionError (the second) with zlib's text for it.
int IEZCheckCompress(int code);
int IEZCheckDecompress(int code);

// Inflates the whole zlib block of inBytes at inBuf into a new block that the caller owns and
// releases with std::free: outBuf gets its address (nil when empty), outBytes its exact length.
// outEstimate, when above 0, is the first size tried; the block grows geometrically from there.
// outLimit, when above 0, stops inflating once that many bytes are out (data beyond it is not
// read). Truncated or corrupt input, a block that needs a preset dictionary, or output that
// cannot be allocated raise EZDecompressionError and leave nothing allocated.
void IEZDecompressBuffer(const void* inBuf, int32_t inBytes, void*& outBuf, int32_t& outBytes,
                         int32_t outEstimate, int32_t outLimit = 0);

// zlib's adler32 of length bytes at data, continuing adler (1 to start): libdeflate's sum, which
// takes the widest vector steps the processor has.
inline uint32_t IEZAdler32(uint32_t adler, const uint8_t* data, size_t length) {
    return libdeflate_adler32(adler, data, length);
}

// The zlib wrapper around raw deflated data, read exactly as zlib reads it: the two-byte header
// (with the preset dictionary's id when it announces one) before the data, the checksum of the
// inflated bytes after it. Each part is taken from a zlib record's input as far as it holds,
// so a wrapper split across refills of the input is read whole in the end.
class TZWrapperReader {
public:
    // True once the header is read (at once when it was). A bad header raises zlib's data
    // error; one that announces a preset dictionary raises "need dictionary" once the
    // dictionary's id is read, as zlib does.
    bool TakeHeader(z_stream& z);
    // Adds inflated bytes to the checksum.
    void Sum(const uint8_t* data, size_t length) { fAdler = IEZAdler32(fAdler, data, length); }
    // True once the stored checksum is read and equals the sum; another raises the data error.
    bool TakeTrailer(z_stream& z);

private:
    // Moves input bytes into fValue (big-endian) until count are held; true when they are.
    bool Gather(z_stream& z, int count);

    uint32_t fAdler = 1; // of the bytes inflated so far
    uint32_t fValue = 0;
    int fHeld = 0;
    bool fHeaderRead = false, fDictionary = false;
};

// Inflates a zlib block from a stream piece by piece into a window that the caller parses in
// place, so that the inflated bytes stay in cache instead of filling a block the size of the
// whole. The source is read from its position at creation to its end. The window keeps what
// the caller has not consumed; it grows only when one request needs more than it holds, and
// only as far as the data delivers. outLimit, when above 0, ends the data once that many bytes
// are out (what lies beyond is not read). Corrupt input or a block that needs a preset
// dictionary raise EZDecompressionError.
class TZInflateWindow {
public:
    TZInflateWindow(platform::TStream& source, int64_t outLimit);
    ~TZInflateWindow();
    TZInflateWindow(const TZInflateWindow&) = delete;
    TZInflateWindow& operator=(const TZInflateWindow&) = delete;

    // The inflated bytes not consumed yet.
    const uint8_t* Data() const { return fWindow.get() + fRead; }
    int64_t Available() const { return fFilled - fRead; }
    // Bytes consumed since the start of the data.
    int64_t Consumed() const { return fConsumedBefore + fRead; }
    void Consume(int64_t count) { fRead += count; }
    // Makes at least count bytes available; false when the data ends first (everything it
    // held is then available).
    bool Require(int64_t count) { return count <= Available() || Refill(count); }
    // Inflates the rest of the block, checking it to its end (or to the limit).
    void Finish();

private:
    static constexpr int64_t kWindowSize = 262144;
    static constexpr int kInputSize = 65536;
    bool Refill(int64_t count);
    void Grow(int64_t capacity);
    // Reads source into the input buffer when it is empty; false when nothing is left.
    bool FillInput();
    // Reads a part of the wrapper whole, refilling the input; an early end raises zlib's error.
    void ReadWrapper(bool (TZWrapperReader::*take)(z_stream&));

    platform::TStream& fSource;
    int64_t fLimit;
    z_stream fZRec{};
    TZWrapperReader fWrapper;
    bool fEnded = false;
    std::unique_ptr<uint8_t[]> fWindow;
    int64_t fCapacity, fRead = 0, fFilled = 0, fConsumedBefore = 0;
    std::unique_ptr<uint8_t[]> fInput;
};

// The part both streams share: the other stream (not owned) and where this object last left
// it, zlib's record and a transfer buffer. A caller may move the other stream between calls:
// before it touches the other stream again, this object seeks it back to where it left it.
class TCustomZStream : public platform::TStream {
public:
    ~TCustomZStream() override = default;
    TCustomZStream(const TCustomZStream&) = delete;
    TCustomZStream& operator=(const TCustomZStream&) = delete;

    // Called after each refill (reading) or each flush of a full buffer (writing), on the
    // thread that reads or writes.
    std::function<void(TCustomZStream* sender)> OnProgress;

protected:
    static constexpr int kBufferSize = 65536;
    explicit TCustomZStream(platform::TStream& strm);
    void RestoreStrmPosition();
    void RememberStrmPosition() { fStrmPos = fStrm.Position(); }
    void Progress();

    platform::TStream& fStrm;
    int64_t fStrmPos;
    z_stream fZRec{};
    uint8_t fBuffer[kBufferSize];
};

// Deflates what is written to it into Dest at Dest's position. Level 0..3 is store only,
// fastest, zlib's default and best. The data in Dest is complete after Finish (called by the
// destructor when it has not been, which swallows its errors: call Finish to see them).
class TZCompressionStream : public TCustomZStream {
public:
    TZCompressionStream(platform::TStream& dest, int level);
    ~TZCompressionStream() override;

    int64_t Write(const void* buffer, int64_t count) override;
    // Raises EZCompressionError "Invalid ZStream operation!".
    int64_t Read(void* buffer, int64_t count) override;
    // Ignores its arguments: the bytes accepted so far (also Position and Size).
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return fAccepted; }
    // Ends the zlib stream and writes what is left to Dest; raises on a zlib or write error.
    void Finish();

private:
    void FlushBuffer();
    int64_t fAccepted = 0;
    uint32_t fAdler = 1; // of the bytes accepted so far
    bool fFinished = false;
};

// Inflates from Source, starting at Source's position at creation. At the end of the deflated
// data Source is left right after it, so data that follows the block can be read from Source.
class TZDecompressionStream : public TCustomZStream {
public:
    explicit TZDecompressionStream(platform::TStream& source);
    ~TZDecompressionStream() override;

    // Answers the bytes delivered: fewer than asked at the end of the data or when Source ends
    // early.
    int64_t Read(void* buffer, int64_t count) override;
    // Raises EZDecompressionError "Invalid ZStream operation!".
    int64_t Write(const void* buffer, int64_t count) override;
    // Seek(0, soBeginning) rewinds to the start of the data; forward moves (from the start past
    // the bytes delivered, or 0 or more from the current position) skip by inflating, raising the
    // read error when the data ends first; Seek(0, soEnd) inflates to the end. Anything else
    // raises "Invalid ZStream operation!". Answers the bytes delivered so far.
    int64_t Seek(int64_t offset, int origin) override;

private:
    void Skip(int64_t count);
    int64_t fStart;
    int64_t fDelivered = 0;
    TZWrapperReader fWrapper;
    bool fDataEnded = false; // the deflated data, before its checksum
    bool fEnded = false;
};

} // namespace imaging
