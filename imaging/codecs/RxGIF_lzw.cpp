/*
 * Converts between the LZW code stream of one GIF frame and bottom-up pixel rows of 8, 4 or 1
 * bits. GIFDecodeLZW and GIFEncodeLZW pick the template for the pixel depth and wrap it in
 * progress reports; failures are reported and then rethrown. Decoding pulls codes through
 * TCodeReader, expands them over prefix and suffix tables and hands the values to TPixelWriter.
 * Encoding looks up pixel strings in a hash table and sends codes through TCodeWriter. Both
 * directions take their row sequence from TRowOrder, and both widen codes by counting table
 * entries, so their counting must stay in step.
 */
#include "imaging/codecs/RxGIF_lzw.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace imaging {

namespace {

using platform::EInvalidGraphic;
using platform::psEnding;
using platform::psRunning;
using platform::psStarting;

// Walks rows top to bottom, in the four interlaced passes when asked.
class TRowOrder {
public:
    TRowOrder(int height, bool interlaced) : fHeight(height), fInterlaced(interlaced) {}
    int Row() const { return fRow; }
    void Advance() {
        if (!fInterlaced) {
            ++fRow;
            return;
        }
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        fRow += kStep[fPass];
        // A pass can be empty in a short picture, so several may be skipped at once. With height 5
        // the rows come as 0, 4, 2, 1, 3; then fRow is 5 in the last pass, and a row at or past
        // fHeight means finished.
        while (fRow >= fHeight && fPass < 3) {
            ++fPass;
            fRow = kStart[fPass];
        }
    }

private:
    int fHeight;
    bool fInterlaced;
    int fPass = 0;
    int fRow = 0;
};

// Reports progress only when the percentage changes.
class TProgressReporter {
public:
    explicit TProgressReporter(platform::TGraphic* target) : fTarget(target) {
        if (fTarget)
            fTarget->Progress(psStarting, 0);
    }
    void Running(int percent) {
        if (fTarget && percent != fLast) {
            fLast = percent;
            fTarget->Progress(psRunning, percent);
        }
    }
    void Ending() {
        if (fTarget)
            fTarget->Progress(psEnding, 100);
    }
    void Failed(const std::exception& error) {
        if (fTarget)
            fTarget->Progress(psEnding, 0, error.what());
    }

private:
    platform::TGraphic* fTarget;
    // Starts at -1 so that a first report of 0 percent still goes out.
    int fLast = -1;
};

// Reads codes least significant bit first across the data sub-blocks.
class TCodeReader {
public:
    static constexpr int kEndOfData = -1;

    // Begins at the stream's current position but reads its memory directly, so the stream's own
    // position does not move and its buffer must stay in place while the reader is used.
    explicit TCodeReader(platform::TMemoryStream& stream)
        : fData(static_cast<const uint8_t*>(stream.Memory())), fPos(size_t(stream.Position())),
          fSize(size_t(stream.Size())) {}

    // The next code of width bits, or kEndOfData.
    int Read(int width) {
        while (fCount < width) {
            if (fBlockLeft == 0) {
                // The terminator is not consumed, so repeated calls keep returning kEndOfData.
                if (fPos >= fSize || fData[fPos] == 0)
                    return kEndOfData;
                fBlockLeft = fData[fPos++];
                fNewBlock = true;
                // A length byte may promise more than the stream holds; cutting the block to the
                // bytes left keeps the read below inside the buffer.
                fBlockLeft = std::min(fBlockLeft, fSize - fPos);
                if (fBlockLeft == 0)
                    return kEndOfData;
            }
            fBits |= uint32_t(fData[fPos++]) << fCount;
            fCount += 8;
            --fBlockLeft;
        }
        const int code = int(fBits & ((1u << width) - 1));
        fBits >>= width;
        fCount -= width;
        return code;
    }
    size_t Position() const { return fPos; }
    // True once after each new sub-block (progress is reported per block).
    bool TakeNewBlock() {
        const bool taken = fNewBlock;
        fNewBlock = false;
        return taken;
    }
    size_t Size() const { return fSize; }
    uint8_t Byte() {
        if (fPos >= fSize)
            throw platform::EReadError("Stream read error");
        return fData[fPos++];
    }

private:
    const uint8_t* fData;
    size_t fPos;
    size_t fSize;
    size_t fBlockLeft = 0;
    uint32_t fBits = 0;
    int fCount = 0;
    bool fNewBlock = false;
};

// Places pixel values into bottom-up rows of Bits per pixel as the codes produce them.
template <int Bits> class TPixelWriter {
public:
    TPixelWriter(const TGIFPixelRows& target, bool interlaced)
        : fTarget(target),
          fStride(target.Stride != 0 ? target.Stride : GIFRowStride(target.Width, target.Bits)),
          fOrder(target.Height, interlaced) {
        SetRow();
    }
    bool Done() const { return fOrder.Row() >= fTarget.Height; }
    // Values past the last row are dropped, because a string can run beyond the picture while Done
    // is checked only between codes. In the packed depths the first pixel of a byte assigns and
    // later ones are ORed in, so rows need no clearing beforehand: at 4 bits, 3 then 5 store 0x30
    // and then 0x35.
    void Put(unsigned value) {
        if (!fRow)
            return;
        if constexpr (Bits == 8) {
            fRow[fX] = uint8_t(value);
        } else if constexpr (Bits == 4) {
            if ((fX & 1) == 0)
                fRow[fX >> 1] = uint8_t(value << 4);
            else
                fRow[fX >> 1] |= uint8_t(value & 15);
        } else {
            if ((fX & 7) == 0)
                fRow[fX >> 3] = uint8_t(value << 7);
            else
                fRow[fX >> 3] |= uint8_t((value & 1) << (7 - (fX & 7)));
        }
        if (++fX >= fTarget.Width) {
            fX = 0;
            fOrder.Advance();
            SetRow();
        }
    }

private:
    // Maps picture row y to its place in bottom-up storage: with height 10, row 0 is the tenth
    // stored row. Past the end the pointer becomes null, which is what makes Put ignore further
    // values.
    void SetRow() {
        const int y = fOrder.Row();
        fRow = y < fTarget.Height ? fTarget.Rows + ptrdiff_t(fTarget.Height - 1 - y) * fStride
                                  : nullptr;
    }

    const TGIFPixelRows& fTarget;
    ptrdiff_t fStride;
    TRowOrder fOrder;
    uint8_t* fRow = nullptr;
    int fX = 0;
};

// Expands each code by following prefix links down to a root value, then adds one table entry: the
// previous string plus the first value of the current one. error must be false on entry, since it
// is tested after every expansion and ends the decoding when set.
template <int Bits>
void Decode(TCodeReader& reader, const TGIFPixelRows& target, bool interlaced,
            TProgressReporter& progress, bool& error, int itemBits, bool tolerate) {
    // A chain of 4096 entries plus its first value.
    std::vector<uint16_t> prefix(4096, 0), suffix(4096, 0), stack(4098, 0);
    int m = reader.Byte();
    if (m < 2 || m > 9) {
        if (!tolerate)
            throw EInvalidGraphic("GIF code size not in range 2 to 9");
        error = true;
        m = std::clamp(m, 2, 9);
    }
    const int clear = 1 << m;
    const int end = clear + 1;
    const int firstFree = clear + 2;
    int width = m + 1;
    int limit = 1 << width;
    int next = firstFree;
    const int mask = (1 << std::clamp(itemBits, 0, 8)) - 1;
    // Roots are the codes below the clear code: a stream whose code size is below the table's
    // depth uses the codes from there up for strings.
    const int rootMask = std::min(mask, clear - 1);
    TPixelWriter<Bits> out(target, interlaced);
    int old = 0;
    int first = 0;
    bool full = false;
    int code = reader.Read(width);
    while (code != end && code != TCodeReader::kEndOfData && !out.Done()) {
        if (code == clear) {
            width = m + 1;
            limit = 1 << width;
            next = firstFree;
            code = reader.Read(width);
            if (code == TCodeReader::kEndOfData)
                break;
            // The first code after a clear has no predecessor, so it is output as a single value
            // and adds no entry.
            old = code;
            first = code & mask;
            out.Put(unsigned(first));
            full = false;
        } else {
            const int current = code;
            int depth = 0;
            // The code is not in the table yet, so it stands for the previous string followed by
            // that string's own first value. With code size 2, the codes 4 (clear), 1, 6 give 1
            // and then 1, 1: code 6 equals next, and is built from old = 1 and first = 1.
            if (code >= next) {
                code = old;
                stack[0] = uint16_t(first);
                depth = 1;
            }
            while (code > rootMask) {
                // Damaged data can link entries into a cycle, so the walk is bounded. The last
                // permitted step writes index 4096 and leaves depth at 4097, where the root value
                // still fits in the 4098-entry stack.
                if (depth > 4096) {
                    if (!tolerate)
                        throw EInvalidGraphic("GIF encoded data is corrupt");
                    error = true;
                    break;
                }
                stack[size_t(depth)] = suffix[size_t(code)];
                code = prefix[size_t(code)];
                ++depth;
            }
            if (error)
                return;
            first = code & mask;
            stack[size_t(depth)] = uint16_t(first);
            // The walk collected the string from its last value to its first, so it is output from
            // the top of the stack down.
            for (int i = depth; i >= 0; --i)
                out.Put(stack[size_t(i)]);
            if (!full) {
                prefix[size_t(next)] = uint16_t(old);
                suffix[size_t(next)] = uint16_t(first);
                // Once entry 4095 is filled, full stops further additions and codes stay 12 bits
                // wide until a clear code arrives.
                if (++next >= limit) {
                    if (width > 11)
                        full = true;
                    else {
                        ++width;
                        limit <<= 1;
                    }
                }
            }
            old = current;
        }
        code = reader.Read(width);
        if (reader.TakeNewBlock())
            progress.Running(int(reader.Position() * 100 / reader.Size()));
    }
    // Data that runs out without an end code throws whatever tolerate says; pixels already placed
    // stay in the target.
    if (code == TCodeReader::kEndOfData)
        throw platform::EReadError("Stream read error");
}

// Packs codes least significant bit first into 255-byte sub-blocks.
class TCodeWriter {
public:
    explicit TCodeWriter(platform::TStream& stream) : fStream(stream) {}
    void Write(int code, int width) {
        fBits |= uint64_t(code) << fCount;
        fCount += width;
        while (fCount >= 8) {
            fBlock[fFill++] = uint8_t(fBits);
            fBits >>= 8;
            fCount -= 8;
            if (fFill == 255)
                EmitBlock();
        }
    }
    // Pads the last partial byte with zero bits, emits the unfinished sub-block and writes the
    // zero-length block that ends the data. Call it once, after the last code.
    void Flush() {
        if (fCount > 0) {
            fBlock[fFill++] = uint8_t(fBits);
            fBits = 0;
            fCount = 0;
        }
        if (fFill > 0)
            EmitBlock();
        const uint8_t terminator = 0;
        fStream.WriteBuffer(&terminator, 1);
    }

private:
    void EmitBlock() {
        const auto length = uint8_t(fFill);
        fStream.WriteBuffer(&length, 1);
        fStream.WriteBuffer(fBlock.data(), int64_t(fFill));
        fFill = 0;
    }

    platform::TStream& fStream;
    std::array<uint8_t, 255> fBlock{};
    size_t fFill = 0;
    uint64_t fBits = 0;
    int fCount = 0;
};

// Codes stop at 4094, so under a quarter of the slots are ever used and linear probing always
// meets an empty one.
constexpr uint32_t kHashSlots = 17777;

// A string of the table: its prefix code and suffix pixel as one key (prefix << 8 | suffix),
// and its code (0: an empty slot; no string gets code 0).
struct THashSlot {
    uint32_t Key;
    uint32_t Code;
};

// Grows the current string while the table knows it; on the first unknown extension it writes the
// known part's code, stores the longer string and restarts from the current pixel. Here prefix is
// the current string's code and counter its length, with 0 meaning no string is pending.
template <int Bits>
void Encode(platform::TStream& stream, const TGIFPixelRows& source, bool interlaced,
            TProgressReporter& progress) {
    // One-bit pictures start with 3-bit codes, because GIF's smallest code size is 2; 8-bit
    // pictures start with 9-bit codes, clear code 256 and end code 257.
    const int w0 = Bits == 1 ? 3 : Bits + 1;
    const uint8_t minimum = uint8_t(w0 - 1);
    stream.WriteBuffer(&minimum, 1);
    const int clear = 1 << (w0 - 1);
    const int end = clear + 1;
    int next = end;
    int width = w0;
    int limit = 1 << w0;
    std::vector<THashSlot> hashTable(kHashSlots, THashSlot{0, 0});
    TCodeWriter writer(stream);
    writer.Write(clear, width);
    const size_t stride = size_t(GIFRowStride(source.Width, source.Bits));
    TRowOrder order(source.Height, interlaced);
    uint16_t counter = 0;
    uint32_t hash = 0;
    int prefix = 0;
    for (int done = 0; done < source.Height; ++done, order.Advance()) {
        const uint8_t* row = source.Rows + size_t(source.Height - 1 - order.Row()) * stride;
        for (int x = 0; x < source.Width; ++x) {
            unsigned pixel;
            if constexpr (Bits == 8)
                pixel = row[x];
            else if constexpr (Bits == 4)
                pixel = (x & 1) ? row[x >> 1] & 15u : unsigned(row[x >> 1] >> 4);
            else
                pixel = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            if (counter == 0) {
                prefix = int(pixel);
                hash = pixel * 301 + 903;
                counter = 1;
                continue;
            }
            ++counter;
            // The hash continues from the slot where the prefix was found. Strings never move
            // before a reset, so the same pixels always retrace the same slots.
            hash = ((pixel + counter + 4) * hash) % kHashSlots;
            const uint32_t key = uint32_t(prefix) << 8 | pixel;
            while (hashTable[hash].Code != 0 && hashTable[hash].Key != key)
                hash = hash == kHashSlots - 1 ? 0 : hash + 1;
            if (hashTable[hash].Code != 0) {
                prefix = int(hashTable[hash].Code);
                continue;
            }
            writer.Write(prefix, width);
            ++next;
            hashTable[hash] = {key, uint32_t(next)};
            prefix = int(pixel);
            hash = pixel * 301 + 903;
            counter = 1;
            // Here next is the last code assigned, while in Decode it is the next free one, and
            // the decoder adds each string one code later. Both therefore reach the limit
            // together: at 8 bits, after 255 codes following a clear, both stand at 512 and go to
            // 10 bits.
            if (next >= limit) {
                limit <<= 1;
                ++width;
            } else if (next > 4093) {
                // The pending pixel must go out before the clear code, since counter 0 makes the
                // next pixel begin a new string.
                writer.Write(prefix, width);
                writer.Write(clear, width);
                counter = 0;
                next = end;
                width = w0;
                limit = 1 << w0;
                std::fill(hashTable.begin(), hashTable.end(), THashSlot{0, 0});
            }
        }
        progress.Running(int(int64_t(done + 1) * 100 / source.Height));
    }
    // Nothing is pending if the last pixel triggered a table reset, which already wrote it, or if
    // there were no pixels.
    if (counter != 0)
        writer.Write(prefix, width);
    writer.Write(end, width);
    writer.Flush();
}

} // namespace

// Bytes per row, rounded up to a multiple of 4: 5 pixels of 8 bits take 8 bytes. The 64-bit
// product keeps large widths from overflowing.
int GIFRowStride(int width, int bits) {
    return int((int64_t(width) * bits + 31) / 32 * 4);
}

// Decodes from code's current position. A tolerated fault returns with error set and still reports
// a normal ending; an exception reports its message instead. Any depth other than 8 or 4 is
// handled as 1 bit.
void GIFDecodeLZW(platform::TMemoryStream& code, const TGIFPixelRows& target, bool interlaced,
                  platform::TGraphic* progress, bool& error, int itemBits, bool tolerate) {
    TProgressReporter reporter(progress);
    try {
        TCodeReader reader(code);
        switch (target.Bits) {
        case 8:
            Decode<8>(reader, target, interlaced, reporter, error, itemBits, tolerate);
            break;
        case 4:
            Decode<4>(reader, target, interlaced, reporter, error, itemBits, tolerate);
            break;
        default:
            Decode<1>(reader, target, interlaced, reporter, error, itemBits, tolerate);
            break;
        }
    } catch (const std::exception& failure) {
        reporter.Failed(failure);
        throw;
    }
    reporter.Ending();
}

// Writes the code size byte, the sub-blocks and the terminator at the stream's current position.
// After an exception, bytes already written remain in the stream.
void GIFEncodeLZW(platform::TStream& code, const TGIFPixelRows& source, bool interlaced,
                  platform::TGraphic* progress) {
    TProgressReporter reporter(progress);
    try {
        switch (source.Bits) {
        case 8:
            Encode<8>(code, source, interlaced, reporter);
            break;
        case 4:
            Encode<4>(code, source, interlaced, reporter);
            break;
        default:
            Encode<1>(code, source, interlaced, reporter);
            break;
        }
    } catch (const std::exception& failure) {
        reporter.Failed(failure);
        throw;
    }
    reporter.Ending();
}

} // namespace imaging
