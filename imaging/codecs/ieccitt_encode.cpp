#include "imaging/codecs/ieccitt_encode.h"

#include "imaging/codecs/ieccitt_tables.h"
#include "imaging/core/iebitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> table{};
    for (int32_t i = 0; i < 256; ++i) {
        int32_t r = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (i & (1 << bit))
                r |= 0x80 >> bit;
        table[size_t(i)] = uint8_t(r);
    }
    return table;
}();

// The first position at or after Start whose pixel is not Color (Width when there is none).
int32_t FindChange(const uint8_t* Row, int32_t Start, int32_t Width, int32_t Color) {
    if (Start >= Width)
        return Width;
    const uint8_t same = Color ? 0xFF : 0x00;
    int32_t index = Start >> 3;
    const uint8_t first = uint8_t((Row[index] ^ same) & (0xFF >> (Start & 7)));
    if (first != 0)
        return std::min(index * 8 + __builtin_clz(first) - 24, Width);
    const int32_t bytes = (Width + 7) >> 3;
    ++index;
    uint64_t same64;
    std::memset(&same64, same, sizeof same64);
    for (uint64_t word; index + 8 <= bytes; index += 8) {
        std::memcpy(&word, Row + index, sizeof word);
        if (word != same64)
            break;
    }
    while (index < bytes && Row[index] == same)
        ++index;
    if (index >= bytes)
        return Width;
    return std::min(index * 8 + __builtin_clz(uint32_t(Row[index] ^ same)) - 24, Width);
}

// Codes into bytes, most significant bit first; the caller's pending bits before them.
class TBitWriter {
public:
    TBitWriter(int32_t PendingCount, uint8_t PendingByte)
        : fBits(PendingByte & ((1u << PendingCount) - 1)), fCount(PendingCount) {
        fBytes.reserve(256);
    }
    void Put(const TIECCITTCode& Code) { Put(Code.Code, Code.Length); }
    void Put(uint32_t Code, int32_t Length) {
        fBits = (fBits << Length) | Code;
        fCount += Length;
        while (fCount >= 8) {
            fCount -= 8;
            fBytes.push_back(uint8_t(fBits >> fCount));
        }
        fBits &= (1u << fCount) - 1;
    }
    // A run of one colour: make-up codes while 64 or more remain, then the terminating code.
    void Run(int32_t Length, int32_t Color) {
        const TIECCITTCode* table = Color ? IECCITTBlackCodes.data() : IECCITTWhiteCodes.data();
        while (Length >= 64) {
            const TIECCITTCode& makeUp = table[IECCITTRunCodeIndex(Length)];
            Put(makeUp);
            Length -= makeUp.Run;
        }
        Put(table[Length]);
    }
    void Pad() {
        if (fCount > 0)
            Put(0, 8 - fCount);
    }
    // Writes the whole bytes; the rest stays pending.
    void Flush(platform::TStream& Stream, int32_t FillOrder, bool& Aborting, int32_t& PendingCount,
               uint8_t& PendingByte) {
        if (FillOrder == 2)
            for (uint8_t& b : fBytes)
                b = kReversed[b];
        if (!fBytes.empty())
            IESafeWrite(Stream, Aborting, fBytes.data(), int64_t(fBytes.size()));
        fBytes.clear();
        PendingCount = fCount;
        PendingByte = uint8_t(fBits);
    }

private:
    std::vector<uint8_t> fBytes;
    uint32_t fBits;
    int32_t fCount;
};

// The changing elements of a row: the positions where the colour changes, starting from white
// (even entries turn to black, odd ones back to white), ending with Width and padded with
// further Widths so that coding can look two entries past any change.
constexpr int32_t kChangePadding = 4;

int32_t Changes(const uint8_t* Row, int32_t Width, int32_t* Out) {
    int32_t count = 0;
    for (int32_t x = 0, color = 0; x < Width; color ^= 1)
        Out[count++] = x = FindChange(Row, x, Width, color);
    for (int32_t i = 0; i < kChangePadding; ++i)
        Out[count + i] = Width;
    return count;
}

void Encode1D(TBitWriter& Out, const int32_t* Changes, int32_t Width) {
    for (int32_t k = 0, a0 = 0; a0 < Width; ++k) {
        Out.Run(Changes[k] - a0, k & 1);
        a0 = Changes[k];
    }
}

// A row against its reference row, both as changing elements: pass, vertical or horizontal
// mode at every coding position.
void Encode2D(TBitWriter& Out, const int32_t* Row, const int32_t* Reference, int32_t Width) {
    int32_t a0 = -1, color = 0, ia = 0, ib = 0;
    while (a0 < Width) {
        while (Row[ia] <= a0)
            ++ia;
        const int32_t a1 = Row[ia];
        // b1: the first change after a0 to the colour opposite a0's. Only the entry before the
        // last b1 can lie after a moved a0.
        if (ib > 0)
            --ib;
        while (Reference[ib] <= a0 && Reference[ib] < Width)
            ++ib;
        if ((ib & 1) != color)
            ++ib;
        const int32_t b1 = Reference[ib], b2 = Reference[ib + 1];
        if (b2 < a1) {
            Out.Put(IECCITTModeCodes[ccmPass]);
            a0 = b2;
        } else if (const int32_t d = a1 - b1; d >= -3 && d <= 3) {
            Out.Put(IECCITTModeCodes[ccmV0 + d]);
            a0 = a1;
            color ^= 1;
        } else {
            const int32_t a2 = Row[ia + 1];
            Out.Put(IECCITTModeCodes[ccmHorizontal]);
            Out.Run(a1 - std::max(a0, 0), color);
            Out.Run(a2 - a1, color ^ 1);
            a0 = a2;
        }
    }
}

// The reference row the two-dimensional encoders keep: the row's bytes (rounded up to a
// multiple of 4) and then its changing elements.
int32_t* ReferenceChanges(uint8_t* Reference, size_t RowBytes) {
    return reinterpret_cast<int32_t*>(Reference + (RowBytes + 3) / 4 * 4);
}

void EncodeRow2D(bool Group3, const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                 int32_t FillOrder, bool& Aborting, std::unique_ptr<uint8_t[]>& ReferenceRow,
                 int32_t& PendingCount, uint8_t& PendingByte) {
    TBitWriter out(PendingCount, PendingByte);
    const TIECCITTCode& eol = IECCITTModeCodes[ccmEOL];
    const size_t rowBytes = size_t((Width + 7) / 8);
    if (!Row) {
        out.Put(eol);
        if (!Group3)
            out.Put(eol);
        out.Pad();
        ReferenceRow.reset();
    } else {
        const bool first = !ReferenceRow;
        const size_t changeCount = size_t(Width) + 1 + kChangePadding;
        if (first) {
            // A white row: no change before the end.
            ReferenceRow =
                std::make_unique<uint8_t[]>((rowBytes + 3) / 4 * 4 + changeCount * sizeof(int32_t));
            std::memset(ReferenceRow.get(), 0, rowBytes);
            std::fill_n(ReferenceChanges(ReferenceRow.get(), rowBytes), 1 + kChangePadding, Width);
        }
        // Not zeroed: Changes fills what coding reads.
        const std::unique_ptr<int32_t[]> changes(new int32_t[changeCount]);
        const int32_t count = Changes(Row, Width, changes.get());
        if (Group3) {
            out.Put(eol);
            out.Put(first ? 1 : 0, 1);
        }
        int32_t* reference = ReferenceChanges(ReferenceRow.get(), rowBytes);
        if (Group3 && first)
            Encode1D(out, changes.get(), Width);
        else
            Encode2D(out, changes.get(), reference, Width);
        std::memcpy(ReferenceRow.get(), Row, rowBytes);
        std::copy_n(changes.get(), count + kChangePadding, reference);
    }
    out.Flush(Stream, FillOrder, Aborting, PendingCount, PendingByte);
}

// One-dimensional coding of a row.
void Encode1D(TBitWriter& Out, const uint8_t* Row, int32_t Width) {
    const std::unique_ptr<int32_t[]> changes(new int32_t[size_t(Width) + 1 + kChangePadding]);
    Changes(Row, Width, changes.get());
    Encode1D(Out, changes.get(), Width);
}

} // namespace

void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting) {
    TBitWriter out(0, 0);
    Encode1D(out, Row, Width);
    out.Pad();
    int32_t count;
    uint8_t byte;
    out.Flush(Stream, FillOrder, Aborting, count, byte);
}

void IECCITTEncodeRowG3(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting, int32_t& PendingCount,
                        uint8_t& PendingByte) {
    TBitWriter out(PendingCount, PendingByte);
    if (Row) {
        // Readers expect an end of line before every row of a one-dimensional Group 3 strip.
        out.Put(IECCITTModeCodes[ccmEOL]);
        Encode1D(out, Row, Width);
    } else {
        out.Pad();
    }
    out.Flush(Stream, FillOrder, Aborting, PendingCount, PendingByte);
}

void IECCITTEncodeRowG32D(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                          int32_t FillOrder, bool& Aborting,
                          std::unique_ptr<uint8_t[]>& ReferenceRow, int32_t& PendingCount,
                          uint8_t& PendingByte) {
    EncodeRow2D(true, Row, Width, Stream, FillOrder, Aborting, ReferenceRow, PendingCount,
                PendingByte);
}

void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting, std::unique_ptr<uint8_t[]>& ReferenceRow,
                        int32_t& PendingCount, uint8_t& PendingByte) {
    EncodeRow2D(false, Row, Width, Stream, FillOrder, Aborting, ReferenceRow, PendingCount,
                PendingByte);
}

} // namespace imaging
