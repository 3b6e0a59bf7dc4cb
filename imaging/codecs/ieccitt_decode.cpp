#include "imaging/codecs/ieccitt_decode.h"

#include "imaging/codecs/ieccitt_tables.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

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

// The bytes of a packed row (counted wide: a row near the 32-bit limit has its last byte too).
int64_t RowBytes(int32_t Width) {
    return (int64_t(Width) + 7) / 8;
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
    const int64_t bytes = RowBytes(Width);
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

// The colour changes of a packed row into Changes.
void ChangesOf(const uint8_t* Row, int32_t Width, std::vector<int32_t>& Changes) {
    Changes.clear();
    for (int32_t x = NextPixelOf(Row, 0, Width, false); x < Width;
         x = NextPixelOf(Row, x, Width, Changes.size() % 2 == 1))
        Changes.push_back(x);
}

// Paints a row's black runs and, while they come left to right without overlapping, notes the
// row's colour changes (each run's start and end). A run that starts before the last one's end
// (only bad data sends it) stops the noting: the changes are then read back from the pixels.
class TRowPainter {
public:
    // Changes: nil when they are not wanted.
    TRowPainter(uint8_t* Row, int32_t Width, std::vector<int32_t>* Changes)
        : fRow(Row), fWidth(Width), fChanges(Changes) {
        if (fChanges)
            fChanges->clear();
    }

    void Black(int32_t From, int32_t To) {
        From = std::max(From, 0);
        To = std::min(To, fWidth);
        if (From >= To)
            return;
        PaintBlack(fRow, From, To, fWidth);
        if (!fChanges || fIrregular)
            return;
        const int32_t last = fChanges->empty() ? -1 : fChanges->back();
        if (From == last) {
            fChanges->back() = To;
        } else if (From > last) {
            fChanges->push_back(From);
            fChanges->push_back(To);
        } else {
            fIrregular = true;
        }
    }

    // Once the row is painted: its changes complete.
    void Finish() {
        if (fChanges && fIrregular)
            ChangesOf(fRow, fWidth, *fChanges);
    }

private:
    uint8_t* fRow;
    int32_t fWidth;
    std::vector<int32_t>* fChanges;
    bool fIrregular = false;
};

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

void Decode1D(TBitReader& Reader, TRowPainter& Painter, int32_t Width) {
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
                Painter.Black(x, Width);
            break;
        }
        Reader.Skip(length);
        started = true;
        if (code->Run == kIECCITTRunNone)
            continue;
        if (black)
            Painter.Black(x, x + code->Run);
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

// The mode codes of up to seven bits (all but the extensions and end-of-line codes) by the
// window's top seven bits: the mode and its bit length, 0 where ReadMode must decide.
struct TShortModes {
    int8_t Mode[128];
    uint8_t Length[128];
};

TShortModes BuildShortModes() {
    TShortModes t{};
    for (uint32_t top = 2; top < 128; ++top) { // at most five zeros before the first 1
        int32_t length = 0;
        t.Mode[top] = int8_t(ReadMode(top << 25, false, length));
        t.Length[top] = uint8_t(length);
    }
    return t;
}

const TShortModes& ShortModes() {
    static const TShortModes modes = BuildShortModes();
    return modes;
}

// Uncompressed mode from X: code words of g bits ending in a 1 bit. g 1 to 5: g - 1 white
// pixels and a black one; g 6: five white pixels; g 7 to 11: g - 7 white pixels, then the
// colour bit of what follows, ending the mode. Answers the position after it.
int32_t DecodeUncompressed(TBitReader& Reader, TRowPainter& Painter, int32_t X, int32_t Width,
                           bool& Black) {
    while (!Reader.AtEnd()) {
        const uint32_t window = Reader.Peek();
        const int32_t g = std::countl_zero(window) + 1;
        if (g > 11)
            break;
        Reader.Skip(g);
        if (g <= 5) {
            Painter.Black(X + g - 1, X + g);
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

// The changes on the reference row that a0 looks for: b1, the first change after a0 (from the
// row's start when a0 is -1) to the colour opposite a0's, and b2, the change after it. Changes
// at even indexes turn white to black. The cursor moves with a0, back too when bad data moves
// a0 back.
class TReferenceChanges {
public:
    TReferenceChanges(const std::vector<int32_t>& Changes, int32_t Width)
        : fChanges(Changes.data()), fCount(int32_t(Changes.size())), fWidth(Width) {}

    void Find(int32_t A0, bool Black, int32_t& B1, int32_t& B2) {
        const int32_t from = std::max(A0, 0) + (A0 >= 0);
        while (fAt > 0 && fChanges[fAt - 1] >= from)
            --fAt;
        while (fAt < fCount && fChanges[fAt] < from)
            ++fAt;
        const int32_t k = fAt + ((fAt & 1) != int32_t(Black));
        B1 = At(k);
        B2 = At(k + 1);
    }

private:
    int32_t At(int32_t K) const { return K < fCount ? fChanges[K] : fWidth; }

    const int32_t* fChanges;
    int32_t fCount, fWidth;
    int32_t fAt = 0;
};

// One two-dimensional row (see IECCITTDecodeRow2D) painted into a white row.
void Decode2D(TBitReader& Reader, TRowPainter& Painter, TReferenceChanges Reference, bool EOLMode,
              int32_t Width) {
    const TShortModes& shortModes = ShortModes();
    int32_t a0 = -1;
    bool black = false, first = true;
    while (a0 < Width && !Reader.AtEnd()) {
        const uint32_t window = Reader.Peek();
        int32_t length = shortModes.Length[window >> 25];
        const int32_t mode =
            length ? shortModes.Mode[window >> 25] : ReadMode(window, EOLMode, length);
        if (mode < 0) {
            Reader.Skip(1);
            continue;
        }
        if (mode == ccmEOL && first) {
            Reader.Skip(length);
            const bool oneDimensional = (Reader.Peek() >> 31) != 0;
            Reader.Skip(1);
            if (oneDimensional) {
                Decode1D(Reader, Painter, Width);
                break;
            }
            continue;
        }
        if (mode == ccmEOL || mode == ccmZeros12) {
            // Left unread: it starts the next row.
            if (black)
                Painter.Black(a0, Width);
            break;
        }
        first = false;
        Reader.Skip(length);
        const int32_t start = std::max(a0, 0);
        if (mode == ccmHorizontal) {
            const int32_t run1 = ReadRun(Reader, black, Width);
            const int32_t run2 = ReadRun(Reader, !black, Width);
            const int32_t a1 = std::min(start + run1, Width);
            const int32_t a2 = std::min(a1 + run2, Width);
            if (black)
                Painter.Black(start, a1);
            else
                Painter.Black(a1, a2);
            a0 = a2;
            continue;
        }
        if (mode == ccmExtension1D || mode == ccmExtension2D) {
            a0 = DecodeUncompressed(Reader, Painter, start, Width, black);
            continue;
        }
        int32_t b1 = 0, b2 = 0;
        Reference.Find(a0, black, b1, b2);
        if (mode == ccmPass) {
            if (black)
                Painter.Black(start, b2);
            a0 = b2;
            continue;
        }
        const int32_t a1 = std::clamp(b1 + IECCITTModeCodes[mode].Run, 0, Width);
        if (black)
            Painter.Black(start, a1);
        a0 = a1;
        black = !black;
    }
}

} // namespace

void IECCITTUnitInit() {
    Tables();
    ShortModes();
}

int64_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int32_t Width) {
    const int64_t end = IECCITTDecodeRow1D(Row, Data, DataSize, FillOrder, 0, Width);
    return std::min((end + 7) >> 3, std::max<int64_t>(DataSize, 0));
}

TIECCITTReferenceRow::TIECCITTReferenceRow(int32_t Width) : Width(std::max(Width, 0)) {}

int64_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int64_t BitPosition, int32_t Width) {
    Width = std::max(Width, 0);
    std::memset(Row, 0xFF, size_t(RowBytes(Width)));
    TBitReader reader(Data, DataSize, FillOrder, BitPosition);
    TRowPainter painter(Row, Width, nullptr);
    Decode1D(reader, painter, Width);
    return reader.Position;
}

int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, bool EOLMode,
                           int32_t FillOrder, int64_t BitPosition,
                           TIECCITTReferenceRow& Reference) {
    const int32_t width = Reference.Width;
    std::memset(Row, 0xFF, size_t(RowBytes(width)));
    TBitReader reader(Data, DataSize, FillOrder, BitPosition);
    TRowPainter painter(Row, width, &Reference.Decoded);
    Decode2D(reader, painter, {Reference.Changes, width}, EOLMode, width);
    painter.Finish();
    Reference.Changes.swap(Reference.Decoded);
    return reader.Position;
}

int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, bool EOLMode,
                           int32_t FillOrder, int64_t BitPosition, uint8_t* ReferenceRow,
                           int32_t Width) {
    TIECCITTReferenceRow reference(Width);
    ChangesOf(ReferenceRow, reference.Width, reference.Changes);
    const int64_t end =
        IECCITTDecodeRow2D(Row, Data, DataSize, EOLMode, FillOrder, BitPosition, reference);
    std::memcpy(ReferenceRow, Row, size_t(RowBytes(reference.Width)));
    return end;
}

} // namespace imaging
