#include "imaging/codecs/giflzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/lzwhash.h"

namespace imaging {

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxWidth = 12;

// The order of rows: top to bottom, or GIF's four interlaced passes. Empty passes are skipped;
// after the last pass the order starts again at row 0.
class TGIFRowOrder {
public:
    TGIFRowOrder(int32_t Height, bool Interlaced) : fHeight(Height), fInterlaced(Interlaced) {}

    int32_t Row() const { return fRow; }

    void Next() {
        static constexpr int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr int32_t kStep[4] = {8, 8, 4, 2};
        if (!fInterlaced) {
            ++fRow;
            return;
        }
        fRow += kStep[fPass];
        while (fRow >= fHeight && fHeight > 0) {
            fPass = (fPass + 1) & 3;
            fRow = kStart[fPass];
        }
    }

private:
    int32_t fHeight;
    bool fInterlaced;
    int32_t fRow = 0;
    int fPass = 0;
};

// The data sub-blocks of one frame gathered into memory, followed by zero bytes so that a code
// can always be fetched as one 32-bit read.
std::vector<uint8_t> ReadSubBlocks(platform::TStream& Stream) {
    std::vector<uint8_t> data;
    for (;;) {
        uint8_t length = 0;
        if (Stream.Read(&length, 1) != 1 || length == 0)
            break;
        const size_t old = data.size();
        data.resize(old + length);
        const int64_t got = Stream.Read(data.data() + old, length);
        data.resize(old + size_t(got));
        if (got < length)
            break;
    }
    return data;
}

// The decoder's string table and the place where the next index goes.
class TGIFDecoder {
public:
    TGIFDecoder(int32_t MinCodeSize, int32_t Height, int32_t Width, bool Interlaced,
                uint8_t* Pixels)
        : fClear(1 << MinCodeSize), fHeight(Height), fWidth(Width), fPixels(Pixels),
          fRows(Height, Interlaced) {
        for (int32_t code = 0; code < fClear; ++code) {
            fSuffix[code] = uint8_t(code);
            fFirst[code] = uint8_t(code);
            fLength[code] = 1;
        }
        fCanWrite = fWidth > 0 && fHeight > 0;
    }

    // Adds the string of Prev followed by Index when the table has room (a full table keeps
    // its entries until the next clear code), and widens the codes when the table needs it.
    void Add(int32_t Prev, uint8_t Index, int32_t& NextFree, int32_t& Width, int32_t& Limit) {
        if (NextFree >= kMaxCodes)
            return;
        fPrefix[NextFree] = uint16_t(Prev);
        fSuffix[NextFree] = Index;
        fFirst[NextFree] = fFirst[Prev];
        fLength[NextFree] = uint16_t(fLength[Prev] + 1);
        ++NextFree;
        if (NextFree == Limit && Width < kMaxWidth) {
            ++Width;
            Limit <<= 1;
        }
    }

    uint8_t First(int32_t Code) const { return fFirst[Code]; }

    // Places the string of Code at the current position: straight into the row when it fits
    // there, through the stack when it wraps to the next row.
    void Output(int32_t Code) {
        const int32_t n = fLength[Code];
        if (!fCanWrite)
            return;
        if (n <= fWidth - fColumn && fRow) {
            uint8_t* p = fRow + fColumn + n - 1;
            for (int32_t i = n; i > 1; --i) {
                *p-- = fSuffix[Code];
                Code = fPrefix[Code];
            }
            *p = fSuffix[Code];
            fColumn += n;
            if (fColumn == fWidth)
                NextRow();
            return;
        }
        uint8_t* p = fStack.data() + n - 1;
        for (int32_t i = n; i > 1; --i) {
            *p-- = fSuffix[Code];
            Code = fPrefix[Code];
        }
        *p = fSuffix[Code];
        Place(fStack.data(), n);
    }

    void Start() { fRow = RowAddress(); }

private:
    uint8_t* RowAddress() const {
        const int32_t row = fRows.Row();
        return row < fHeight ? fPixels + size_t(row) * size_t(fWidth) : nullptr;
    }

    void NextRow() {
        fColumn = 0;
        fRows.Next();
        fRow = RowAddress();
    }

    // Indexes beyond the last row are dropped.
    void Place(const uint8_t* Indexes, int32_t Count) {
        while (Count > 0) {
            const int32_t n = std::min(Count, fWidth - fColumn);
            if (fRow)
                std::memcpy(fRow + fColumn, Indexes, size_t(n));
            fColumn += n;
            Indexes += n;
            Count -= n;
            if (fColumn == fWidth)
                NextRow();
        }
    }

    int32_t fClear;
    int32_t fHeight, fWidth;
    uint8_t* fPixels;
    TGIFRowOrder fRows;
    uint8_t* fRow = nullptr;
    int32_t fColumn = 0;
    bool fCanWrite;
    std::array<uint16_t, kMaxCodes> fPrefix{};
    std::array<uint8_t, kMaxCodes> fSuffix{};
    std::array<uint8_t, kMaxCodes> fFirst{};
    std::array<uint16_t, kMaxCodes> fLength{};
    std::array<uint8_t, kMaxCodes> fStack{};
};

// Least-significant-first code reader over the gathered data.
class TGIFCodeReader {
public:
    explicit TGIFCodeReader(std::vector<uint8_t>& Data)
        : fBits(uint64_t(Data.size()) * 8), fSize(Data.size()) {
        Data.resize(Data.size() + 4, 0);
        fData = Data.data();
    }

    bool Read(int32_t Width, int32_t& Code) {
        if (fPos + uint64_t(Width) > fBits)
            return false;
        uint32_t word;
        std::memcpy(&word, fData + (fPos >> 3), 4);
        Code = int32_t((word >> (fPos & 7)) & ((1u << Width) - 1));
        fPos += uint64_t(Width);
        return true;
    }

    // Whether whole bytes follow the one holding the last bit read.
    bool BytesLeft() const { return (fPos + 7) / 8 < fSize; }

private:
    const uint8_t* fData;
    uint64_t fBits;
    size_t fSize;
    uint64_t fPos = 0;
};

} // namespace

void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                      uint8_t* Pixels) {
    const int64_t start = Stream.Position();
    uint8_t minCodeSize = 0;
    if (Stream.Read(&minCodeSize, 1) != 1 || minCodeSize < 2 || minCodeSize > 9) {
        Stream.SetPosition(start);
        return;
    }
    std::vector<uint8_t> data = ReadSubBlocks(Stream);
    if (data.empty())
        return;

    const int32_t clear = 1 << minCodeSize;
    const int32_t end = clear + 1;
    const auto decoder =
        std::make_unique<TGIFDecoder>(minCodeSize, Height, Width, Interlaced, Pixels);
    decoder->Start();
    TGIFCodeReader reader(data);
    int32_t width = minCodeSize + 1;
    int32_t limit = 1 << width;
    int32_t nextFree = end + 1;
    // The previous code; −1 while the first code of the data or after a clear is awaited.
    int32_t prev = -1;
    int32_t code;
    while (reader.Read(width, code)) {
        if (code == clear) {
            width = minCodeSize + 1;
            limit = 1 << width;
            nextFree = end + 1;
            prev = -1;
            continue;
        }
        if (code == end) {
            if (prev < 0 && reader.BytesLeft())
                Stream.SetPosition(start);
            return;
        }
        if (prev < 0) {
            // A first code that names no string yet stands for index 0.
            if (code >= nextFree)
                code = 0;
            decoder->Output(code);
        } else if (code < nextFree) {
            decoder->Output(code);
            decoder->Add(prev, decoder->First(code), nextFree, width, limit);
        } else if (code == nextFree) {
            decoder->Add(prev, decoder->First(prev), nextFree, width, limit);
            decoder->Output(code);
        } else {
            Stream.SetPosition(start);
            return;
        }
        prev = code;
    }
}

namespace {

// Collects the coded bytes into 254-byte sub-blocks (each after its length byte) and writes
// them to the stream in large pieces.
class TGIFBlockWriter {
public:
    explicit TGIFBlockWriter(platform::TStream& Stream) : fStream(Stream) {}

    void Put(uint8_t Byte) {
        if (fCount == 0)
            fLengthAt = fUsed++;
        fOut[fUsed++] = Byte;
        if (++fCount == kBlock) {
            fOut[fLengthAt] = kBlock;
            fCount = 0;
            if (fUsed + kBlock + 2 > fOut.size())
                WriteOut();
        }
    }

    // Closes the last block, adds the 0 byte that ends the data and writes what is held.
    void Finish() {
        if (fCount > 0)
            fOut[fLengthAt] = uint8_t(fCount);
        fOut[fUsed++] = 0;
        WriteOut();
    }

private:
    static constexpr uint8_t kBlock = 254;

    void WriteOut() {
        fStream.WriteBuffer(fOut.data(), int64_t(fUsed));
        fUsed = 0;
    }

    platform::TStream& fStream;
    std::array<uint8_t, 255 * 256> fOut;
    size_t fUsed = 0;
    size_t fLengthAt = 0;
    int32_t fCount = 0;
};

class TGIFEncoder {
public:
    TGIFEncoder(platform::TStream& Stream, int32_t MinCodeSize)
        : fBlocks(Stream), fMinCodeSize(MinCodeSize), fClear(1 << MinCodeSize) {
        ResetWidth();
    }

    int32_t Clear() const { return fClear; }

    // Appends Code above the bits held, moves out whole bytes, then widens the codes when the
    // table has outgrown them, or narrows them after a clear.
    void Emit(int32_t Code) {
        fBits |= uint32_t(Code) << fBitCount;
        fBitCount += fWidth;
        while (fBitCount >= 8) {
            fBlocks.Put(uint8_t(fBits));
            fBits >>= 8;
            fBitCount -= 8;
        }
        if (fClearFlag) {
            ResetWidth();
            fClearFlag = false;
        } else if (fNextFree > fMaxCode) {
            ++fWidth;
            fMaxCode = fWidth == kMaxWidth ? kMaxCodes : (1 << fWidth) - 1;
        }
    }

    void Code(const uint8_t* Pixels, int32_t Count, int32_t& Prefix, uint32_t Mask) {
        // The prefix in a local: the loop's common path then touches only the table.
        int32_t prefix = Prefix;
        for (int32_t i = 0; i < Count; ++i) {
            const uint32_t pixel = Pixels[i] & Mask;
            int32_t slot;
            const int32_t found = fTable.Find(pixel, prefix, slot);
            if (found >= 0) {
                prefix = found;
                continue;
            }
            Emit(prefix);
            if (fNextFree < kMaxCodes) {
                fTable.Store(slot, pixel, prefix, fNextFree++);
            } else {
                fTable.Clear();
                fNextFree = fClear + 2;
                fClearFlag = true;
                Emit(fClear);
            }
            prefix = int32_t(pixel);
        }
        Prefix = prefix;
    }

    void Finish(int32_t Prefix) {
        if (Prefix >= 0)
            Emit(Prefix);
        Emit(fClear + 1);
        if (fBitCount > 0)
            fBlocks.Put(uint8_t(fBits));
        fBlocks.Finish();
    }

private:
    void ResetWidth() {
        fWidth = fMinCodeSize + 1;
        fMaxCode = (1 << fWidth) - 1;
    }

    TGIFBlockWriter fBlocks;
    TIELZWHashTable fTable;
    int32_t fMinCodeSize;
    int32_t fClear;
    int32_t fNextFree = fClear + 2;
    int32_t fWidth = 0, fMaxCode = 0;
    bool fClearFlag = false;
    uint32_t fBits = 0;
    int32_t fBitCount = 0;
};

} // namespace

void GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                    const uint8_t* Pixels, int32_t BitsPerPixel) {
    // Indexes are bytes: code sizes above 8 would only make the codes longer.
    const int32_t minCodeSize = std::clamp(BitsPerPixel, 2, 8);
    const uint8_t sizeByte = uint8_t(minCodeSize);
    Stream.WriteBuffer(&sizeByte, 1);
    const auto encoder = std::make_unique<TGIFEncoder>(Stream, minCodeSize);
    encoder->Emit(encoder->Clear());
    // Indexes wider than the code size would collide with the clear and end codes.
    const uint32_t mask = (1u << minCodeSize) - 1;
    int32_t prefix = -1;
    if (Width > 0 && Height > 0) {
        TGIFRowOrder rows(Height, Interlaced);
        for (int32_t n = 0; n < Height; ++n, rows.Next()) {
            const uint8_t* row = Pixels + size_t(rows.Row()) * size_t(Width);
            int32_t skip = 0;
            if (prefix < 0) {
                prefix = int32_t(row[0] & mask);
                skip = 1;
            }
            encoder->Code(row + skip, Width - skip, prefix, mask);
        }
    }
    encoder->Finish(prefix);
}

} // namespace imaging
