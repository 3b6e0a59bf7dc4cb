#include "imaging/codecs/ieccitt_decode.h"

#include "imaging/codecs/ieccitt_tables.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace imaging {

namespace {

// Codes up to this many bits are found with one look-up of the window's top bits; only the
// end-of-line codes after more than one fill zero are longer.
constexpr int kLookupBits = 13;
constexpr uint16_t kNoCode = 0xFFFF;

struct TDecodeTables {
    // Per colour (0 white, 1 black) and per value of the top kLookupBits bits: the bit length
    // << 8 | the table index of the code these bits start with, or kNoCode.
    uint16_t Codes[2][1 << kLookupBits];
};

TDecodeTables BuildTables() {
    TDecodeTables t;
    const TIECCITTCode* colours[2] = {IECCITTWhiteCodes.data(), IECCITTBlackCodes.data()};
    for (int c = 0; c < 2; ++c) {
        std::fill(std::begin(t.Codes[c]), std::end(t.Codes[c]), kNoCode);
        for (int i = 0; i < kIECCITTTableSize; ++i) {
            const TIECCITTCode& code = colours[c][i];
            if (code.Length > kLookupBits)
                continue;
            const int free = kLookupBits - code.Length;
            const uint32_t first = code.Code << free;
            for (uint32_t j = 0; j < (1u << free); ++j)
                t.Codes[c][first + j] = uint16_t(code.Length << 8 | i);
        }
    }
    return t;
}

const TDecodeTables& Tables() {
    static const TDecodeTables tables = BuildTables();
    return tables;
}

uint64_t ReverseEachByte(uint64_t V) {
    V = (V >> 4 & 0x0F0F0F0F0F0F0F0Full) | (V & 0x0F0F0F0F0F0F0F0Full) << 4;
    V = (V >> 2 & 0x3333333333333333ull) | (V & 0x3333333333333333ull) << 2;
    return (V >> 1 & 0x5555555555555555ull) | (V & 0x5555555555555555ull) << 1;
}

// Reads the data as a bit string in sending order, zeros past its end.
class TBitReader {
public:
    TBitReader(const uint8_t* Data, int64_t Size, int32_t FillOrder, int64_t Position)
        : fData(Data), fBits(Size > 0 ? Size * 8 : 0), fReverse(FillOrder == 2),
          Position(std::max<int64_t>(Position, 0)) {}

    bool AtEnd() const { return Position >= fBits; }
    // The 32 bits from the position, the first in the most significant bit.
    uint32_t Peek() const {
        const int64_t index = Position >> 3;
        const int64_t size = fBits >> 3;
        uint64_t v = 0;
        if (index + 8 <= size) {
            v = platform::GetBE64(fData + index);
        } else {
            for (int64_t i = index; i < index + 8; ++i)
                v = v << 8 | (i < size ? fData[i] : 0);
        }
        if (fReverse)
            v = ReverseEachByte(v);
        return uint32_t((v << (Position & 7)) >> 32);
    }
    void Skip(int32_t Bits) { Position += Bits; }

private:
    const uint8_t* fData;
    int64_t fBits;
    bool fReverse;

public:
    int64_t Position;
};

// The run code at the reader's position for a colour: its table entry and bit length, or nil.
const TIECCITTCode* LookupRun(const TBitReader& Reader, bool Black, int32_t& Length) {
    const TIECCITTCode* table = Black ? IECCITTBlackCodes.data() : IECCITTWhiteCodes.data();
    const uint32_t window = Reader.Peek();
    const uint16_t entry = Tables().Codes[Black][window >> (32 - kLookupBits)];
    if (entry != kNoCode) {
        Length = entry >> 8;
        return &table[entry & 0xFF];
    }
    if (window >> (32 - kLookupBits) != 0 || window == 0)
        return nullptr;
    // An end-of-line code after 2 to 20 fill zeros: 14 to 32 bits.
    const int zeros = std::countl_zero(window);
    Length = zeros + 1;
    return &table[kIECCITTFilledEOL + Length - 13];
}

int32_t RowBytes(int32_t Width) {
    return (Width + 7) / 8;
}

bool IsWhite(const uint8_t* Row, int32_t X) {
    return (Row[X >> 3] >> (7 - (X & 7))) & 1;
}

// Clears (paints black) the pixels From to To - 1, clipped into the row.
void PaintBlack(uint8_t* Row, int32_t From, int32_t To, int32_t Width) {
    From = std::max(From, 0);
    To = std::min(To, Width);
    if (From >= To)
        return;
    const int32_t firstByte = From >> 3, lastByte = (To - 1) >> 3;
    const uint8_t head = uint8_t(0xFF >> (From & 7));
    const uint8_t tail = uint8_t(0xFF << (7 - ((To - 1) & 7)));
    if (firstByte == lastByte) {
        Row[firstByte] &= uint8_t(~(head & tail));
        return;
    }
    Row[firstByte] &= uint8_t(~head);
    std::memset(Row + firstByte + 1, 0, size_t(lastByte - firstByte - 1));
    Row[lastByte] &= uint8_t(~tail);
}

// The first pixel at X or after it of the colour (White: bit 1), or Width. Runs of bytes
// without such a pixel are skipped eight at a time.
int32_t NextPixelOf(const uint8_t* Row, int32_t X, int32_t Width, bool White) {
    if (X >= Width)
        return Width;
    const uint8_t flip = White ? 0x00 : 0xFF; // the pixels looked for become 1 bits
    const uint64_t none = White ? 0 : ~uint64_t(0);
    const int32_t bytes = (Width + 7) >> 3;
    int32_t at = X >> 3;
    auto b = uint8_t((Row[at] ^ flip) & (0xFF >> (X & 7)));
    while (b == 0) {
        ++at;
        uint64_t word = 0;
        while (at + 8 <= bytes && (std::memcpy(&word, Row + at, 8), word == none))
            at += 8;
        if (at >= bytes)
            return Width;
        b = uint8_t(Row[at] ^ flip);
    }
    return std::min((at << 3) + std::countl_zero(b), Width);
}

// One run of a colour: make-up codes and the terminating code that ends it. An end-of-line
// code stops it unread.
int32_t ReadRun(TBitReader& Reader, bool Black, int32_t Width) {
    int32_t total = 0;
    while (!Reader.AtEnd()) {
        int32_t length = 0;
        const TIECCITTCode* code = LookupRun(Reader, Black, length);
        if (!code) {
            Reader.Skip(1);
            continue;
        }
        if (code->Run == kIECCITTRunEOL)
            break;
        Reader.Skip(length);
        if (code->Run == kIECCITTRunNone)
            continue;
        total = std::min(total + code->Run, Width);
        if (code->Run < 64)
            break;
    }
    return total;
}

void Decode1D(TBitReader& Reader, uint8_t* Row, int32_t Width) {
    int32_t x = 0;
    bool black = false, makeUpPending = false, started = false;
    while ((x < Width || makeUpPending) && !Reader.AtEnd()) {
        int32_t length = 0;
        const TIECCITTCode* code = LookupRun(Reader, black, length);
        if (!code) {
            Reader.Skip(1);
            continue;
        }
        if (code->Run == kIECCITTRunEOL) {
            if (!started) {
                Reader.Skip(length);
                continue;
            }
            // Left for the next row, which skips it.
            if (black)
                PaintBlack(Row, x, Width, Width);
            break;
        }
        Reader.Skip(length);
        started = true;
        if (code->Run == kIECCITTRunNone)
            continue;
        if (black)
            PaintBlack(Row, x, x + code->Run, Width);
        x = std::min(x + code->Run, Width);
        makeUpPending = code->Run >= 64;
        if (!makeUpPending)
            black = !black;
    }
}

// The mode code at the window's start and its bit length; -1 when the bits start none.
// EOLMode: an end-of-line code may follow more than eleven zeros.
int32_t ReadMode(uint32_t Window, bool EOLMode, int32_t& Length) {
    const int zeros = std::countl_zero(Window);
    const bool next = zeros <= 30 && ((Window >> (30 - zeros)) & 1); // the bit after the first 1
    switch (zeros) {
    case 0:
        Length = 1;
        return ccmV0;
    case 1:
        Length = 3;
        return next ? ccmVR1 : ccmVL1;
    case 2:
        Length = 3;
        return ccmHorizontal;
    case 3:
        Length = 4;
        return ccmPass;
    case 4:
        Length = 6;
        return next ? ccmVR2 : ccmVL2;
    case 5:
        Length = 7;
        return next ? ccmVR3 : ccmVL3;
    case 6:
        Length = 10;
        return Window >> 22 == 0b0000001111 ? ccmExtension1D : -1;
    case 8:
        Length = 12;
        return Window >> 20 == 0b000000001111 ? ccmExtension2D : -1;
    case 11:
        Length = 12;
        return ccmEOL;
    default:
        if (zeros < 12)
            return -1;
        if (!EOLMode) {
            Length = 12;
            return ccmZeros12;
        }
        if (zeros == 32)
            return -1;
        Length = zeros + 1;
        return ccmEOL;
    }
}

// Uncompressed mode from X: code words of g bits ending in a 1 bit. g 1 to 5: g - 1 white
// pixels and a black one; g 6: five white pixels; g 7 to 11: g - 7 white pixels, then the
// colour bit of what follows, ending the mode. Answers the position after it.
int32_t DecodeUncompressed(TBitReader& Reader, uint8_t* Row, int32_t X, int32_t Width,
                           bool& Black) {
    while (!Reader.AtEnd()) {
        const uint32_t window = Reader.Peek();
        const int32_t g = std::countl_zero(window) + 1;
        if (g > 11)
            break;
        Reader.Skip(g);
        if (g <= 5) {
            PaintBlack(Row, X + g - 1, X + g, Width);
            X = std::min(X + g, Width);
        } else if (g == 6) {
            X = std::min(X + 5, Width);
        } else {
            X = std::min(X + g - 7, Width);
            Black = (Reader.Peek() >> 31) != 0;
            Reader.Skip(1);
            break;
        }
    }
    return X;
}

} // namespace

void IECCITTUnitInit() {
    Tables();
}

int64_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int32_t Width) {
    const int64_t end = IECCITTDecodeRow1D(Row, Data, DataSize, FillOrder, 0, Width);
    return std::min((end + 7) >> 3, std::max<int64_t>(DataSize, 0));
}

int64_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int64_t BitPosition, int32_t Width) {
    Width = std::max(Width, 0);
    std::memset(Row, 0xFF, size_t(RowBytes(Width)));
    TBitReader reader(Data, DataSize, FillOrder, BitPosition);
    Decode1D(reader, Row, Width);
    return reader.Position;
}

int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, bool EOLMode,
                           int32_t FillOrder, int64_t BitPosition, uint8_t* ReferenceRow,
                           int32_t Width) {
    Width = std::max(Width, 0);
    std::memset(Row, 0xFF, size_t(RowBytes(Width)));
    TBitReader reader(Data, DataSize, FillOrder, BitPosition);
    int32_t a0 = -1;
    bool black = false, first = true;
    while (a0 < Width && !reader.AtEnd()) {
        int32_t length = 0;
        const int32_t mode = ReadMode(reader.Peek(), EOLMode, length);
        if (mode < 0) {
            reader.Skip(1);
            continue;
        }
        if (mode == ccmEOL && first) {
            reader.Skip(length);
            const bool oneDimensional = (reader.Peek() >> 31) != 0;
            reader.Skip(1);
            if (oneDimensional) {
                Decode1D(reader, Row, Width);
                break;
            }
            continue;
        }
        if (mode == ccmEOL || mode == ccmZeros12) {
            // Left unread: it starts the next row.
            if (black)
                PaintBlack(Row, a0, Width, Width);
            break;
        }
        first = false;
        reader.Skip(length);
        const int32_t start = std::max(a0, 0);
        if (mode == ccmHorizontal) {
            const int32_t run1 = ReadRun(reader, black, Width);
            const int32_t run2 = ReadRun(reader, !black, Width);
            const int32_t a1 = std::min(start + run1, Width);
            const int32_t a2 = std::min(a1 + run2, Width);
            if (black)
                PaintBlack(Row, start, a1, Width);
            else
                PaintBlack(Row, a1, a2, Width);
            a0 = a2;
            continue;
        }
        if (mode == ccmExtension1D || mode == ccmExtension2D) {
            a0 = DecodeUncompressed(reader, Row, start, Width, black);
            continue;
        }
        // b1: the first change on the reference row after a0 to the colour opposite a0's;
        // b2: the next change after b1.
        const bool white = !black;
        int32_t b1 = start + (a0 >= 0);
        if ((b1 == 0 || IsWhite(ReferenceRow, b1 - 1)) != white)
            b1 = NextPixelOf(ReferenceRow, b1, Width, white);
        b1 = NextPixelOf(ReferenceRow, b1, Width, !white);
        if (mode == ccmPass) {
            const int32_t b2 = NextPixelOf(ReferenceRow, b1, Width, white);
            if (black)
                PaintBlack(Row, start, b2, Width);
            a0 = b2;
            continue;
        }
        const int32_t a1 = std::clamp(b1 + IECCITTModeCodes[mode].Run, 0, Width);
        if (black)
            PaintBlack(Row, start, a1, Width);
        a0 = a1;
        black = !black;
    }
    std::memcpy(ReferenceRow, Row, size_t(RowBytes(Width)));
    return reader.Position;
}

} // namespace imaging
