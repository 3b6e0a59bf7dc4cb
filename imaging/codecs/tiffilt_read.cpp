#include "imaging/codecs/tiffilt_read.h"

#include "imaging/codecs/ieccitt_decode.h"
#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/tiffilt_read_jpeg.h"
#include "imaging/codecs/tiffilt_read_view.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace imaging {

namespace {

void SetAbort(TIEProgressRecord& Progress) {
    if (Progress.Aborting)
        *Progress.Aborting = true;
}

bool Aborted(const TIEProgressRecord& Progress) {
    return Progress.Aborting && *Progress.Aborting;
}

uint8_t ReverseBits(uint8_t B) {
    B = uint8_t((B & 0xF0) >> 4 | (B & 0x0F) << 4);
    B = uint8_t((B & 0xCC) >> 2 | (B & 0x33) << 2);
    return uint8_t((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

void ReverseBitsOf(uint8_t* Data, int64_t Size) {
    for (int64_t i = 0; i < Size; ++i)
        Data[i] = ReverseBits(Data[i]);
}

bool IsYCbCr21(const TTIFFPage& Page) {
    return Page.Photometric == 6 && Page.Samples == 3 && Page.Bits == 8 && Page.YCbCrSubH == 2 &&
           Page.YCbCrSubV == 1 && Page.Compression != 7;
}

// The bytes of one stored row of Width pixels of Samples samples: whole bytes, rows padded to
// a byte boundary; 2 x 1 YCbCr rows hold a group of four bytes per two pixels.
int64_t StoredRowLength(const TTIFFPage& Page, int32_t Width, int32_t Samples) {
    if (IsYCbCr21(Page))
        return 4 * ((int64_t(Width) + 1) / 2);
    return (int64_t(Samples) * Width * Page.Bits + 7) / 8;
}

// ---------------------------------------------------------------- one row at a time

// The compressions the row source decodes (JPEG strips and tiles go to the JPEG reader).
struct TTIFFCoding {
    int32_t Compression;
    bool BilevelOnly;   // fax codes: rows of one bit a pixel
    bool Predicted;     // horizontal differencing (predictor 2) is undone after decompression
    bool ReversedBlock; // fill order 2: the block's bytes are bit-reversed before decoding (the
                        // fax and LZW decoders read reversed bytes themselves)
};

constexpr TTIFFCoding kCodings[] = {
    {1, false, false, true},    {2, true, false, false},     {3, true, false, false},
    {4, true, false, false},    {5, false, true, false},     {8, false, true, true},
    {32946, false, true, true}, {32773, false, false, true},
};

// The row of the table for the compression, nil when it is not decoded.
const TTIFFCoding* Coding(int32_t Compression) {
    for (const TTIFFCoding& coding : kCodings)
        if (coding.Compression == Compression)
            return &coding;
    return nullptr;
}

// Whether the decoders reverse the bits of a block's bytes where they lie.
bool ReversedInPlace(const TTIFFPage& Page) {
    const TTIFFCoding* coding = Coding(Page.Compression);
    return Page.FillOrder == 2 && coding && coding->ReversedBlock;
}

// Inflates the Deflate data of strips and tiles into one output buffer kept from block to
// block (its memory is not faulted in again after the allocator gave it back). libdeflate
// inflates a whole block in one call, twice as fast as zlib. Where it refuses a block (data
// going on past the block's rows, a damaged or cut stream, a missing checksum), zlib reads it
// as far as it goes, so that such a block reads as it always has: its rows up to the limit when
// the data holds them, a failure otherwise.
class TInflater {
public:
    TInflater() = default;
    ~TInflater() {
        if (fZReady)
            inflateEnd(&fZ);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Inflates Size bytes of Data, at most Limit bytes of output (both below 2^31): answers the
    // bytes produced, or -1 when the data is bad, asks for a preset dictionary or ends before
    // its stream does while the output has room left.
    int64_t Inflate(const uint8_t* Data, int64_t Size, int64_t Limit) {
        if (Limit > fCapacity) {
            fOutput = std::make_unique_for_overwrite<uint8_t[]>(size_t(Limit));
            fCapacity = Limit;
        }
        if (!fDecompressor)
            fDecompressor.reset(libdeflate_alloc_decompressor());
        size_t produced = 0;
        if (fDecompressor &&
            libdeflate_zlib_decompress(fDecompressor.get(), Data, size_t(Size), fOutput.get(),
                                       size_t(Limit), &produced) == LIBDEFLATE_SUCCESS)
            return int64_t(produced);
        return InflateWithZlib(Data, Size, Limit);
    }
    uint8_t* Output() { return fOutput.get(); }

private:
    int64_t InflateWithZlib(const uint8_t* Data, int64_t Size, int64_t Limit) {
        if (!fZReady) {
            if (inflateInit(&fZ) != Z_OK)
                return -1;
            fZReady = true;
        } else if (inflateReset(&fZ) != Z_OK) {
            return -1;
        }
        fZ.next_in = const_cast<Bytef*>(Data);
        fZ.avail_in = uInt(Size);
        fZ.next_out = fOutput.get();
        fZ.avail_out = uInt(Limit);
        // One call: short of room zlib stops with Z_BUF_ERROR, a full output then being the
        // limit reached.
        const int code = inflate(&fZ, Z_FINISH);
        const auto produced = int64_t(fZ.total_out);
        if (code == Z_STREAM_END || (code == Z_BUF_ERROR && produced >= Limit))
            return produced;
        return -1;
    }

    TIEDeflateDecompressor fDecompressor;
    z_stream fZ{};
    bool fZReady = false;
    std::unique_ptr<uint8_t[]> fOutput;
    int64_t fCapacity = 0;
};

// Gives the rows of one strip or tile, decompressed, unpacked to a byte per sample at depths
// other than whole bytes (except bilevel rows kept packed), scaled and un-predicted.
class TRowSource {
public:
    TRowSource(const TTIFFPage& Page, uint8_t* Data, int64_t Size, int32_t Width, int32_t Samples,
               int32_t Rows, bool PackedBilevel, TInflater& Inflater)
        : fInflater(Inflater), fPage(Page), fData(Data), fSize(std::max<int64_t>(Size, 0)),
          fWidth(Width), fSamples(Samples), fRows(Rows),
          fLength(StoredRowLength(Page, Width, Samples)),
          fPacked(PackedBilevel || Page.Bits % 8 == 0),
          fUnpredict(Page.Predictor == 2 && Coding(Page.Compression) &&
                     Coding(Page.Compression)->Predicted),
          fReference(Page.IsCCITT() ? Width : 0) {
        const int64_t bilevel = (int64_t(Width) + 7) / 8;
        // Room past the row for the PackBits decoder's whole-run copies.
        fRow.assign(size_t(std::max(fLength, bilevel) + kLongestRun), 0);
        if (!fPacked)
            fUnpacked.assign(size_t(int64_t(Samples) * Width), 0);
        if (ReversedInPlace(Page))
            ReverseBitsOf(fData, fSize);
    }
    ~TRowSource() {
        if (fLZWState)
            fPage.LZW(nullptr, 0, 0, fLZWState, fPage.FillOrder);
    }
    TRowSource(const TRowSource&) = delete;
    TRowSource& operator=(const TRowSource&) = delete;

    // The next row, or nil when the data holds no more (Failed tells a decoding failure).
    uint8_t* Next() {
        uint8_t* row = Decompress();
        if (!row)
            return nullptr;
        ++fIndex;
        if (!fPacked)
            row = Unpack(row);
        Unpredict(row);
        return row;
    }
    bool Failed = false;

private:
    uint8_t* Decompress() {
        if (fIndex >= fRows)
            return nullptr;
        switch (fPage.Compression) {
        case 2:
            return DecodeMH();
        case 3:
        case 4:
            return DecodeFax();
        case 5:
            return DecodeLZW();
        case 8:
        case 32946:
            return Inflated();
        case 32773:
            return DecodePackBits();
        default:
            return Uncompressed();
        }
    }

    uint8_t* Uncompressed() {
        if (fPosition >= fSize)
            return nullptr;
        const int64_t n = std::min(fLength, fSize - fPosition);
        uint8_t* row = fRow.data();
        if (n == fLength) {
            row = fData + fPosition;
        } else {
            std::memcpy(row, fData + fPosition, size_t(n));
            std::memset(row + n, 0, size_t(fLength - n));
        }
        fPosition += fLength;
        return row;
    }

    uint8_t* DecodeMH() {
        if (fPosition >= fSize)
            return nullptr;
        fPosition +=
            std::max<int64_t>(1, IECCITTDecodeRowMH(fRow.data(), fData + fPosition,
                                                    fSize - fPosition, fPage.FillOrder, fWidth));
        return fRow.data();
    }

    uint8_t* DecodeFax() {
        if (fPosition >= fSize * 8)
            return nullptr;
        if (fPage.Compression == 3 && !(fPage.T4Options & 1))
            fPosition =
                IECCITTDecodeRow1D(fRow.data(), fData, fSize, fPage.FillOrder, fPosition, fWidth);
        else
            fPosition = IECCITTDecodeRow2D(fRow.data(), fData, fSize,
                                           fPage.Compression == 3 || (fPage.T6Options & 4) != 0,
                                           fPage.FillOrder, fPosition, fReference);
        return fRow.data();
    }

    uint8_t* DecodeLZW() {
        if (fSize == 0 || fLength > INT32_MAX)
            return nullptr;
        const uint8_t* decoded =
            fPage.LZW(fData, fSize, int32_t(fLength), fLZWState, fPage.FillOrder);
        Failed = decoded == nullptr;
        if (Failed)
            return nullptr;
        // The decoder's row is part of the history later codes copy from: the predictor and
        // the unpacking work on a copy.
        std::memcpy(fRow.data(), decoded, size_t(fLength));
        return fRow.data();
    }

    // The whole block inflated at the first row, at most the block's rows.
    uint8_t* Inflated() {
        if (fIndex == 0) {
            const int64_t limit = fLength * fRows;
            fInflatedSize = limit > INT32_MAX || fSize > INT32_MAX
                                ? -1
                                : fInflater.Inflate(fData, fSize, limit);
            Failed = fInflatedSize < 0;
            if (Failed)
                return nullptr;
            fInflated = fInflater.Output();
        }
        const int64_t start = fIndex * fLength;
        if (start >= fInflatedSize)
            return nullptr;
        const int64_t n = std::min(fLength, fInflatedSize - start);
        if (n == fLength)
            return fInflated + start;
        std::memcpy(fRow.data(), fInflated + start, size_t(n));
        std::memset(fRow.data() + n, 0, size_t(fLength - n));
        return fRow.data();
    }

    uint8_t* DecodePackBits() {
        if (fPosition >= fSize)
            return nullptr;
        uint8_t* row = fRow.data();
        int64_t n = 0;
        while (n < fLength && fPosition < fSize) {
            const int32_t control = int8_t(fData[fPosition++]);
            // The codes come from memory a few pages ahead (a prefetch never faults, past the
            // data neither): the processor's own prefetcher stops at every page boundary.
            __builtin_prefetch(fData + fPosition + kPrefetchDistance);
            if (control >= 0) {
                const int64_t count = std::min<int64_t>(control + 1, fSize - fPosition);
                // A whole run's 128 bytes at once where the data holds them (the row has room
                // past its end; what lies beyond the run is overwritten or cleared below).
                if (fPosition + kLongestRun <= fSize)
                    std::memcpy(row + n, fData + fPosition, size_t(kLongestRun));
                else
                    std::memcpy(row + n, fData + fPosition, size_t(std::min(count, fLength - n)));
                fPosition += count;
                n += count;
            } else if (control != -128 && fPosition < fSize) {
                const int64_t count = std::min<int64_t>(1 - control, fLength - n);
                std::memset(row + n, fData[fPosition++], size_t(kLongestRun));
                n += count;
            }
        }
        if (n < fLength)
            std::memset(row + n, 0, size_t(fLength - n));
        return row;
    }

    // One byte per sample of a depth other than whole bytes (at most 15 bits, most significant
    // bit first); samples other than palette indexes scaled to 0..255.
    uint8_t* Unpack(const uint8_t* Row) {
        static constexpr uint8_t factor[8] = {0, 255, 85, 0, 17, 0, 0, 2};
        const int32_t bits = fPage.Bits;
        const int64_t count = int64_t(fSamples) * fWidth;
        uint8_t* out = fUnpacked.data();
        const uint32_t mask = (1u << bits) - 1;
        const bool scaled = fPage.Photometric != 3;
        int64_t bit = 0;
        for (int64_t i = 0; i < count; ++i, bit += bits) {
            const int64_t byte = bit >> 3;
            const uint32_t window = uint32_t(Row[byte]) << 16 |
                                    (byte + 1 < fLength ? uint32_t(Row[byte + 1]) << 8 : 0) |
                                    (byte + 2 < fLength ? Row[byte + 2] : 0);
            const uint32_t v = window >> (24 - bits - (bit & 7)) & mask;
            if (!scaled)
                out[i] = uint8_t(v);
            else if (bits < 8 && factor[bits])
                out[i] = uint8_t(v * factor[bits]);
            else
                out[i] = uint8_t(v * 255 / mask);
        }
        return out;
    }

    // Horizontal differencing undone: 8-bit samples, and 16 and 32-bit samples in the file's
    // byte order.
    void Unpredict(uint8_t* Row) const {
        if (!fUnpredict)
            return;
        const int64_t count = int64_t(fSamples) * fWidth;
        if (fPage.Bits == 8) {
            for (int64_t i = fSamples; i < count; ++i)
                Row[i] = uint8_t(Row[i] + Row[i - fSamples]);
        } else if (fPage.Bits == 16) {
            for (int64_t i = fSamples; i < count; ++i) {
                uint8_t* p = Row + 2 * i;
                const uint8_t* q = Row + 2 * (i - fSamples);
                if (fPage.Intel)
                    platform::PutLE16(p, uint16_t(platform::GetLE16(p) + platform::GetLE16(q)));
                else
                    platform::PutBE16(p, uint16_t(platform::GetBE16(p) + platform::GetBE16(q)));
            }
        } else if (fPage.Bits == 32) {
            for (int64_t i = fSamples; i < count; ++i) {
                uint8_t* p = Row + 4 * i;
                const uint8_t* q = Row + 4 * (i - fSamples);
                if (fPage.Intel)
                    platform::PutLE32(p, platform::GetLE32(p) + platform::GetLE32(q));
                else
                    platform::PutBE32(p, platform::GetBE32(p) + platform::GetBE32(q));
            }
        }
    }

    static constexpr int64_t kLongestRun = 128;        // bytes one PackBits code gives at most
    static constexpr int64_t kPrefetchDistance = 2048; // bytes read ahead of the PackBits codes

    TInflater& fInflater;
    const TTIFFPage& fPage;
    uint8_t* fData;
    int64_t fSize;
    int32_t fWidth, fSamples, fRows;
    int64_t fLength;
    bool fPacked;
    bool fUnpredict;
    std::vector<uint8_t> fRow, fUnpacked;
    TIECCITTReferenceRow fReference; // the previous row of two-dimensional fax data
    int64_t fPosition = 0;           // bytes, or bits for Group 3 and 4 data
    int32_t fIndex = 0;
    TIETIFFLZWDecoderState* fLZWState = nullptr;
    uint8_t* fInflated = nullptr;
    int64_t fInflatedSize = 0;
};

// ---------------------------------------------------------------- rows into the bitmap

enum class TRowKind : uint8_t {
    None,
    RGB8,
    RGBExtra8,
    RGB16,
    RGB555,
    PaletteAlpha,
    Palette,
    Gray8,
    GrayAlpha8,
    Gray16,
    Bilevel,
    CMYK8,
    Lab8,
    YCbCr11,
    YCbCr21,
};

// Whether the page's samples of 16 or 32 bits are narrowed to their high byte and converted as
// the 8-bit layout: 32-bit samples of gray, RGB and CMYK pages; 16-bit samples of CMYK and of the
// layouts whose extra samples carry alpha. (24-bit samples, which peers store in either byte
// order whatever the file's, are not read.)
bool NarrowedTo8Bits(const TTIFFPage& p) {
    const int32_t ph = p.Photometric, s = p.Samples;
    if (p.Bits == 32)
        return ph <= 2 || ph == 5;
    if (p.Bits != 16)
        return false;
    const bool associated = !p.ExtraSamples.empty() && p.ExtraSamples[0] == 1;
    return (ph == 2 && s == 4 && (p.Mask || associated)) ||
           (ph == 2 && s >= 5 && !p.ExtraSamples.empty()) || (ph <= 1 && s == 2) ||
           (ph == 5 && s >= 4);
}

// How rows of a layout go into the bitmap: the first row of the table that holds the page's
// photometric interpretation, samples per pixel and sample depth (samples narrowed to their high
// byte counting as 8 bits; samples of other depths than whole bytes are unpacked to a byte each,
// scaled unless they are palette indexes).
struct TRowLayout {
    uint32_t Photometrics; // bit p: photometric p
    int32_t MinSamples, MaxSamples;
    uint64_t Depths;          // bit b: b bits per sample
    bool ExtraSamples;        // only with an extra-samples tag
    int32_t SubsamplingH = 0; // YCbCr: the subsampling the rows hold
    int32_t SubsamplingV = 0;
    TRowKind Kind = TRowKind::None;
};

constexpr uint32_t kGray = 1u << 0 | 1u << 1, kRGB = 1u << 2, kPalette = 1u << 3, kCMYK = 1u << 5,
                   kYCbCr = 1u << 6, kLab = 1u << 8;
constexpr uint64_t kBilevel = uint64_t(1) << 1, kBytes = uint64_t(1) << 8,
                   kWords = uint64_t(1) << 16, kUpToBytes = 0x1FE, // 1 to 8 bits
    kScaled = 0xFFFE;                                              // 1 to 15 bits

constexpr TRowLayout kRowLayouts[] = {
    {kRGB, 3, 4, kScaled, false, 0, 0, TRowKind::RGB8},
    {kRGB, 5, 32, kScaled, true, 0, 0, TRowKind::RGBExtra8},
    {kRGB, 3, 4, kWords, false, 0, 0, TRowKind::RGB16},
    {kRGB, 1, 1, kWords, false, 0, 0, TRowKind::RGB555},
    {kPalette, 2, 2, kBytes, false, 0, 0, TRowKind::PaletteAlpha},
    {kPalette, 1, 1, kUpToBytes, false, 0, 0, TRowKind::Palette},
    {kGray, 1, 1, kBilevel, false, 0, 0, TRowKind::Bilevel},
    {kGray, 1, 1, kScaled, false, 0, 0, TRowKind::Gray8},
    {kGray, 2, 2, kScaled & ~kBilevel, false, 0, 0, TRowKind::GrayAlpha8},
    {kGray, 1, 1, kWords, false, 0, 0, TRowKind::Gray16},
    {kCMYK, 4, 32, kScaled, false, 0, 0, TRowKind::CMYK8},
    {kLab, 3, 3, kBytes, false, 0, 0, TRowKind::Lab8},
    {kYCbCr, 3, 3, kBytes, false, 1, 1, TRowKind::YCbCr11},
    {kYCbCr, 3, 3, kBytes, false, 2, 1, TRowKind::YCbCr21},
};

TRowKind RowKind(const TTIFFPage& p) {
    const int32_t depth = NarrowedTo8Bits(p) ? 8 : p.Bits;
    for (const TRowLayout& l : kRowLayouts)
        if (p.Photometric >= 0 && p.Photometric < 32 && (l.Photometrics >> p.Photometric & 1) &&
            p.Samples >= l.MinSamples && p.Samples <= l.MaxSamples && (l.Depths >> depth & 1) &&
            (!l.ExtraSamples || !p.ExtraSamples.empty()) &&
            (l.SubsamplingH == 0 || (p.YCbCrSubH == l.SubsamplingH &&
                                     p.YCbCrSubV == l.SubsamplingV && p.Compression != 7)))
            return l.Kind;
    return TRowKind::None;
}

int32_t BytesPerPixel(TIEPixelFormat Format) {
    switch (Format) {
    case ie8g:
    case ie8p:
        return 1;
    case ie16g:
        return 2;
    case ie24RGB:
        return 3;
    case ieCMYK:
        return 4;
    case ieRGB48:
        return 6;
    default:
        return 0;
    }
}

// Converts decoded rows into bitmap rows at pixel X of the row, Count pixels.
class TRowWriter {
public:
    TRowWriter(const TTIFFPage& Page, TIEBitmap& Bitmap)
        : fPage(Page), fBitmap(Bitmap), fFormat(Bitmap.PixelFormat()), fKind(RowKind(Page)),
          fNarrow(NarrowedTo8Bits(Page)) {
        fInvertBilevel = (Page.Photometric == 0) != Page.IsCCITT();
        fGrayShift = Page.Software.rfind("Look@Molli v1.1", 0) == 0 ? 4 : 8;
        const bool associated = !Page.ExtraSamples.empty() && Page.ExtraSamples[0] == 1;
        // Colours premultiplied by the alpha that ends their pixel (RGB or gray and alpha) are
        // divided back before they are narrowed, at the precision of their samples.
        fWideAssociated =
            associated && fNarrow &&
            ((fKind == TRowKind::RGB8 && Page.Samples == 4) || fKind == TRowKind::GrayAlpha8);
        fAssociated = associated && !fWideAssociated;
        // The library's own converter without profiles only swaps red and blue; into a bitmap
        // larger than a desktop processor's last-level cache (its rows cannot stay cached until
        // the caller reads them) the swap streams past the cache, which spares reading every
        // line of the bitmap before overwriting it.
        fStreamedSwap = IEICCConvertProc == IEConvertColorRow &&
                        !(Page.Params && IEApplyICCProfiles) &&
                        int64_t(Bitmap.RowLen()) * Bitmap.Height() > kStreamedBitmap;
    }

    ~TRowWriter() {
        if (fStreamedSwap)
            IEEndStreamedStores();
    }
    TRowWriter(const TRowWriter&) = delete;
    TRowWriter& operator=(const TRowWriter&) = delete;

    // Src is the decoder's own row: the colour converter may use it as scratch.
    void Write(uint8_t* Src, int32_t Y, int32_t X, int32_t Count) {
        if (Y < 0 || Y >= fBitmap.Height() || X >= fBitmap.Width())
            return;
        Count = std::min(Count, fBitmap.Width() - X);
        uint8_t* row = fBitmap.GetScanline(Y);
        if (fFormat == ie1g) {
            WriteBilevel(Src, row, X, Count);
            return;
        }
        uint8_t* dst = row + int64_t(X) * BytesPerPixel(fFormat);
        const int32_t s = fPage.Samples;
        if (fNarrow)
            Src = HighBytes(Src, int64_t(s) * Count);
        switch (fKind) {
        case TRowKind::RGB8:
            if (s == 4 && (fPage.Mask || fAssociated)) {
                for (int32_t i = 0; i < Count; ++i) {
                    const uint8_t* p = Src + 4 * i;
                    for (int32_t c = 0; c < 3; ++c)
                        dst[3 * i + c] = fAssociated ? Unassociate(p[2 - c], p[3]) : p[2 - c];
                    Alpha(X + i, Y, p[3]);
                }
            } else if (s == 3 && fStreamedSwap) {
                IECopyRGBSwappedStreamed(dst, Src, Count);
            } else {
                ConvertColor(Compact(Src, s, 3, 1, Count), 0, dst, Count);
            }
            break;
        case TRowKind::RGBExtra8:
            for (int32_t i = 0; i < Count; ++i) {
                const uint8_t* p = Src + int64_t(s) * i;
                uint8_t bgr[3] = {p[2], p[1], p[0]};
                for (size_t e = 0; e < fPage.ExtraSamples.size() && 3 + e < size_t(s); ++e) {
                    const uint8_t a = p[3 + e];
                    if (fPage.ExtraSamples[e] == 1) {
                        Alpha(X + i, Y, a);
                        for (uint8_t& c : bgr)
                            c = Unassociate(c, a);
                    } else if (fPage.ExtraSamples[e] == 2) {
                        Alpha(X + i, Y, a);
                    }
                }
                std::memcpy(dst + 3 * i, bgr, 3);
            }
            break;
        case TRowKind::RGB16:
            if (fFormat == ieRGB48) {
                for (int32_t i = 0; i < Count; ++i)
                    for (int32_t c = 0; c < 3; ++c)
                        reinterpret_cast<uint16_t*>(dst)[3 * i + c] = Word(Src + 2 * (s * i + c));
            } else {
                ConvertColor(Compact(Src, s, 3, 2, Count), fPage.Intel ? 6 : 7, dst, Count);
            }
            break;
        case TRowKind::RGB555:
            for (int32_t i = 0; i < Count; ++i) {
                const uint16_t v = platform::GetLE16(Src + 2 * i);
                dst[3 * i] = uint8_t((v & 0x1F) << 3);
                dst[3 * i + 1] = uint8_t((v >> 5 & 0x1F) << 3);
                dst[3 * i + 2] = uint8_t((v >> 10 & 0x1F) << 3);
            }
            break;
        case TRowKind::PaletteAlpha:
            for (int32_t i = 0; i < Count; ++i) {
                PutColor(dst + 3 * i, Src[2 * i]);
                Alpha(X + i, Y, Src[2 * i + 1]);
            }
            break;
        case TRowKind::Palette:
            if (fFormat == ie8p)
                std::memcpy(dst, Src, size_t(Count));
            else
                for (int32_t i = 0; i < Count; ++i)
                    PutColor(dst + 3 * i, Src[i]);
            break;
        case TRowKind::Gray8:
        case TRowKind::GrayAlpha8:
            for (int32_t i = 0; i < Count; ++i) {
                uint8_t v = Src[s * i];
                if (s == 2) {
                    const uint8_t a = Src[2 * i + 1];
                    if (fAssociated)
                        v = Unassociate(v, a);
                    Alpha(X + i, Y, a);
                }
                if (fPage.Photometric == 0)
                    v = uint8_t(255 - v);
                if (fFormat == ie8g) {
                    dst[i] = v;
                } else {
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
                }
            }
            break;
        case TRowKind::Gray16:
            for (int32_t i = 0; i < Count; ++i) {
                uint16_t v = Word(Src + 2 * i);
                if (fPage.Photometric == 0)
                    v = uint16_t(65535 - v);
                if (fFormat == ie16g)
                    reinterpret_cast<uint16_t*>(dst)[i] = v;
                else
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = uint8_t(v >> fGrayShift);
            }
            break;
        case TRowKind::CMYK8: {
            uint8_t* cmyk = fFormat == ieCMYK ? dst : Scratch(4 * int64_t(Count));
            for (int32_t i = 0; i < Count; ++i)
                for (int32_t c = 0; c < 4; ++c)
                    cmyk[4 * i + c] = uint8_t(255 - Src[int64_t(s) * i + c]);
            if (fFormat != ieCMYK)
                ConvertColor(cmyk, 2, dst, Count);
            break;
        }
        case TRowKind::Lab8:
            ConvertColor(Compact(Src, 3, 3, 1, Count), 4, dst, Count);
            break;
        case TRowKind::YCbCr11:
            ConvertColor(Src, 8, dst, Count);
            break;
        case TRowKind::YCbCr21: {
            uint8_t* ycc = Scratch(3 * int64_t(Count));
            for (int32_t i = 0; i < Count; ++i) {
                const uint8_t* group = Src + 4 * (i / 2);
                ycc[3 * i] = group[i & 1];
                ycc[3 * i + 1] = group[2];
                ycc[3 * i + 2] = group[3];
            }
            ConvertColor(ycc, 8, dst, Count);
            break;
        }
        case TRowKind::Bilevel:
        case TRowKind::None:
            break;
        }
    }

    // Whether the mask got alpha values (its Full flag is then cleared).
    bool AlphaWritten() const { return fAlphaWritten; }

private:
    void WriteBilevel(const uint8_t* Src, uint8_t* Row, int32_t X, int32_t Count) {
        if (X % 8 != 0 || fKind != TRowKind::Bilevel)
            return;
        uint8_t* dst = Row + X / 8;
        const int32_t bytes = (Count + 7) / 8;
        if (fInvertBilevel)
            for (int32_t i = 0; i < bytes; ++i)
                dst[i] = uint8_t(~Src[i]);
        else
            std::memcpy(dst, Src, size_t(bytes));
    }

    // A colour premultiplied by its alpha, divided back (capped at 255).
    static uint8_t Unassociate(uint8_t Colour, uint8_t Alpha) {
        return uint8_t(std::min(255, Colour * 255 / std::max<int32_t>(Alpha, 1)));
    }

    uint16_t Word(const uint8_t* P) const {
        return fPage.Intel ? platform::GetLE16(P) : platform::GetBE16(P);
    }

    void PutColor(uint8_t* Dst, uint8_t Index) const {
        const TIERGBPixel c =
            Index < fPage.ColorMap.size() ? fPage.ColorMap[Index] : TIERGBPixel{0, 0, 0};
        std::memcpy(Dst, &c, 3);
    }

    void Alpha(int32_t X, int32_t Y, uint8_t Value) {
        TIEMask* mask = fPage.Mask;
        if (!mask || X >= mask->Width || Y >= mask->Height || mask->BitsPerPixel != 8)
            return;
        mask->GetScanline(Y)[X] = Value;
        fAlphaWritten = true;
    }

    uint8_t* Scratch(int64_t Size) {
        if (fScratch.size() < size_t(Size))
            fScratch.resize(size_t(Size));
        return fScratch.data();
    }

    // The high byte of each of Count samples of 16 or 32 bits (the first byte in big-endian
    // files).
    uint8_t* HighBytes(const uint8_t* Src, int64_t Count) {
        if (fNarrowed.size() < size_t(Count))
            fNarrowed.resize(size_t(Count));
        const int32_t size = fPage.Bits / 8;
        if (fWideAssociated)
            return Unassociated(Src, Count, size);
        const uint8_t* high = Src + (fPage.Intel ? size - 1 : 0);
        for (int64_t i = 0; i < Count; ++i)
            fNarrowed[size_t(i)] = high[size * i];
        return fNarrowed.data();
    }

    // The high bytes of pixels whose colours are divided by their alpha, the last sample.
    uint8_t* Unassociated(const uint8_t* Src, int64_t Count, int32_t Size) {
        const int32_t s = fPage.Samples, shift = 8 * Size - 8;
        const uint64_t top = Size == 2 ? 0xFFFF : 0xFFFFFFFF;
        const auto sample = [&](int64_t i) -> uint64_t {
            const uint8_t* p = Src + Size * i;
            if (Size == 2)
                return Word(p);
            return fPage.Intel ? platform::GetLE32(p) : platform::GetBE32(p);
        };
        for (int64_t i = 0; i + s <= Count; i += s) {
            const uint64_t alpha = sample(i + s - 1);
            for (int32_t c = 0; c < s - 1; ++c)
                fNarrowed[size_t(i + c)] = uint8_t(
                    std::min(top, sample(i + c) * top / std::max<uint64_t>(alpha, 1)) >> shift);
            fNarrowed[size_t(i + s - 1)] = uint8_t(alpha >> shift);
        }
        return fNarrowed.data();
    }

    // The first Keep samples of each pixel of Samples samples, Size bytes each, packed (the
    // row itself when it holds no others).
    uint8_t* Compact(uint8_t* Src, int32_t Samples, int32_t Keep, int32_t Size, int32_t Count) {
        if (Samples == Keep)
            return Src;
        uint8_t* out = Scratch(int64_t(Keep) * Size * Count);
        for (int32_t i = 0; i < Count; ++i)
            std::memcpy(out + int64_t(Keep) * Size * i, Src + int64_t(Samples) * Size * i,
                        size_t(Keep * Size));
        return out;
    }

    void ConvertColor(uint8_t* Src, int32_t Layout, uint8_t* Dst, int32_t Count) {
        IEICCConvertProc(Src, Layout, Dst, fPage.Params, Count, 1);
    }

    const TTIFFPage& fPage;
    TIEBitmap& fBitmap;
    TIEPixelFormat fFormat;
    TRowKind fKind;
    static constexpr int64_t kStreamedBitmap = int64_t(16) << 20; // bytes
    bool fNarrow; // 16 or 32-bit samples converted by their high byte
    bool fInvertBilevel = false, fAlphaWritten = false, fStreamedSwap = false;
    bool fAssociated = false;     // 8-bit colours premultiplied by their alpha
    bool fWideAssociated = false; // the same of wider samples, divided back as they are narrowed
    int32_t fGrayShift = 8;
    std::vector<uint8_t> fScratch, fNarrowed;
};

// ---------------------------------------------------------------- strips and tiles

// The bytes of one strip or tile: shown in the mapped file, or read into memory that is kept
// from block to block and never cleared, as the stream overwrites it.
class TBlockBytes {
public:
    uint8_t* Bytes() { return fBytes; }
    int64_t Size() const { return fSize; }
    bool Empty() const { return fSize == 0; }
    void Show(uint8_t* Bytes, int64_t Size) {
        fBytes = Bytes;
        fSize = Size;
    }
    // Room for Size bytes (their values undefined).
    uint8_t* Reserve(int64_t Size) {
        if (Size > fCapacity) {
            fMemory = std::make_unique_for_overwrite<uint8_t[]>(size_t(Size));
            fCapacity = Size;
        }
        return fMemory.get();
    }

private:
    std::unique_ptr<uint8_t[]> fMemory;
    int64_t fCapacity = 0, fSize = 0;
    uint8_t* fBytes = nullptr;
};

// Gives Bytes the Size bytes at Offset (0: to the stream's end), clipped to the stream, at
// least MinSize when the stream holds them: where the file is mapped they are shown there, else
// read. Data a decoder changes in place (bit-reversed blocks) is always read, so that a block
// the page names twice decodes from the file's bytes both times. Answers False when the stream
// ends before the block does (a block at offset 0 is no data, not a cut one).
bool FetchBlock(const TTIFFPage& Page, const TTIFFStreamView& View, int64_t Offset, int64_t Size,
                TBlockBytes& Bytes, int64_t MinSize = 0) {
    const int64_t start = Page.Base + Offset;
    Bytes.Show(nullptr, 0);
    if (Offset <= 0)
        return true;
    int64_t available = 0;
    uint8_t* mapped = View.At(start, available);
    const bool inPlace = ReversedInPlace(Page);
    if (!mapped || inPlace)
        available = Page.Stream->Size() - start;
    if (available <= 0)
        return false;
    const int64_t wanted = std::max(Size <= 0 ? available : Size, MinSize);
    Size = std::min(wanted, available);
    if (mapped && !inPlace) {
        Bytes.Show(mapped, Size);
        return Size == wanted;
    }
    uint8_t* memory = Bytes.Reserve(Size);
    Page.Stream->SetPosition(start);
    const int64_t got = std::clamp<int64_t>(Page.Stream->Read(memory, Size), 0, Size);
    Bytes.Show(memory, got);
    return got == wanted;
}

// Planes of a planar page decoded together, at most.
constexpr int32_t kMostPlanes = 10;

class TPageDecoder {
public:
    TPageDecoder(TTIFFPage& Page, TIEBitmap& Bitmap, TIEProgressRecord& Progress)
        : fPage(Page), fBitmap(Bitmap), fProgress(Progress), fView(*Page.Stream),
          fWriter(Page, Bitmap) {
        fProgress.PerStep = 100.0 / std::max(Page.Height, 1);
    }

    void Strips() {
        const TTIFFPage& p = fPage;
        if (p.Planar == 2 && p.Samples > 1) {
            PlanarStrips();
            return;
        }
        const int64_t rowLength = StoredRowLength(p, p.Width, p.Samples);
        const bool uncompressed = p.Compression == 1;
        int64_t firstRow = 0;
        for (size_t i = 0; i < p.StripOffsets.size() && firstRow < p.Height; ++i) {
            if (Aborted(fProgress))
                return;
            const int32_t rows = int32_t(std::min<int64_t>(p.RowsPerStrip, p.Height - firstRow));
            const int64_t count = i < p.StripByteCounts.size() ? p.StripByteCounts[i] : 0;
            if (uncompressed) {
                UncompressedStrip(p.StripOffsets[i], std::max(count, rowLength * rows),
                                  int32_t(firstRow), rows, rowLength);
            } else {
                Fetch(p.StripOffsets[i], count, fData);
                if (!fData.Empty())
                    Block(fData, int32_t(firstRow), 0, rows, p.Width);
                else
                    Clear(firstRow, 0, rows, p.Width);
            }
            firstRow += p.RowsPerStrip;
        }
        Clear(firstRow, 0, p.Height - firstRow, p.Width);
    }

    void Tiles() {
        const TTIFFPage& p = fPage;
        const std::vector<uint32_t>& offsets =
            p.TileOffsets.empty() ? p.StripOffsets : p.TileOffsets;
        const std::vector<uint32_t>& counts =
            p.TileOffsets.empty() ? p.StripByteCounts : p.TileByteCounts;
        const int64_t across = (int64_t(p.Width) + p.TileWidth - 1) / p.TileWidth;
        const int64_t first = std::max(p.TileIndex, 0);
        const int64_t last = p.TileIndex >= 0 ? first + 1 : int64_t(offsets.size());
        for (int64_t t = first; t < last && t < int64_t(offsets.size()); ++t) {
            if (Aborted(fProgress))
                return;
            const int64_t x = p.TileIndex >= 0 ? 0 : (t % across) * p.TileWidth;
            const int64_t y = p.TileIndex >= 0 ? 0 : (t / across) * p.TileLength;
            if (y >= p.Height)
                break;
            const int64_t count = size_t(t) < counts.size() ? counts[size_t(t)] : 0;
            Fetch(offsets[size_t(t)], count, fData);
            if (!fData.Empty())
                Block(fData, int32_t(y), int32_t(x), p.TileLength, p.TileWidth);
            else
                Clear(y, x, p.TileLength, p.TileWidth);
        }
        // The tiles the table lacks.
        const int64_t down = (int64_t(p.Height) + p.TileLength - 1) / p.TileLength;
        for (int64_t t = int64_t(offsets.size()); p.TileIndex < 0 && t < across * down; ++t)
            Clear((t / across) * p.TileLength, (t % across) * p.TileWidth, p.TileLength,
                  p.TileWidth);
    }

    bool AlphaWritten() const { return fWriter.AlphaWritten(); }

    // Whether any strip or tile of the page lay in the stream.
    bool HeldData() const { return fHeldData; }

    // Whether the stream ended inside a strip or tile of the page: the file was cut short, or
    // shrank under the mapping while the page was read.
    bool DataCut() const { return fDataCut || fView.Cut(); }

private:
    // Blacks out a block of the page that no data reaches (the bitmap is not cleared before
    // decoding: the rows the data covers are written anyway).
    void Clear(int64_t FirstRow, int64_t X, int64_t Rows, int64_t Width) {
        const int64_t end = std::min<int64_t>(FirstRow + Rows, fBitmap.Height());
        if (X == 0 && Width >= fBitmap.Width())
            for (int64_t y = FirstRow; y < end; ++y)
                std::memset(fBitmap.GetScanline(int32_t(y)), 0, size_t(fBitmap.RowLen()));
        else if (Width > 0)
            fBitmap.FillRect(int32_t(X), int32_t(FirstRow),
                             int32_t(std::min<int64_t>(X + Width, fBitmap.Width()) - 1),
                             int32_t(end - 1), 0);
    }

    // FetchBlock, noting whether the page's blocks hold any data and whether one was cut.
    void Fetch(int64_t Offset, int64_t Size, TBlockBytes& Bytes, int64_t MinSize = 0) {
        fDataCut = !FetchBlock(fPage, fView, Offset, Size, Bytes, MinSize) || fDataCut;
        fHeldData = fHeldData || !Bytes.Empty();
    }

    // Uncompressed strips are read a bounded number of rows at a time; a mapped file shows
    // them whole.
    void UncompressedStrip(int64_t Offset, int64_t Size, int32_t FirstRow, int32_t Rows,
                           int64_t RowLength) {
        const int64_t chunk = fView.Mapped() ? Size : 1 << 20;
        const int64_t rowsPerRead = std::max<int64_t>(1, chunk / std::max<int64_t>(RowLength, 1));
        for (int64_t done = 0; done < Rows && !Aborted(fProgress); done += rowsPerRead) {
            const int64_t rows = std::min<int64_t>(rowsPerRead, Rows - done);
            const int64_t from = done * RowLength;
            if (from < Size)
                Fetch(Offset + from, std::min(rows * RowLength, Size - from), fData);
            if (from >= Size || fData.Empty()) {
                Clear(FirstRow + done, 0, Rows - done, fPage.Width);
                return;
            }
            Block(fData, int32_t(FirstRow + done), 0, int32_t(rows), fPage.Width);
        }
    }

    // Decodes a strip or tile (its bytes are decoded in place) into Rows rows from FirstRow.
    void Block(TBlockBytes& Data, int32_t FirstRow, int32_t X, int32_t Rows, int32_t Width) {
        if (fPage.Compression == 7) {
            if (fPage.Photometric == 2 && fPage.Samples == 4)
                JPEGSamples(Data, FirstRow, X, Rows, Width);
            else
                TIFFDecodeJPEGBlock(fPage, fBitmap, fJPEGBlock, Data.Bytes(), Data.Size(), FirstRow,
                                    X, Rows, Width, BlockCount(), fProgress);
            Step(Rows);
            return;
        }
        TRowSource source(fPage, Data.Bytes(), Data.Size(), Width, fPage.Samples, Rows,
                          fBitmap.PixelFormat() == ie1g, fInflaters[0]);
        for (int32_t r = 0; r < Rows; ++r) {
            uint8_t* row = source.Next();
            if (!row) {
                if (source.Failed)
                    SetAbort(fProgress);
                Clear(FirstRow + r, X, Rows - r, Width);
                return;
            }
            fWriter.Write(row, FirstRow + r, X, Width);
            if (!Step(1))
                return;
        }
    }

    // A JPEG block of RGB and an extra sample: its samples as stored, converted by the row writer
    // as those of an uncompressed block.
    void JPEGSamples(TBlockBytes& Data, int32_t FirstRow, int32_t X, int32_t Rows, int32_t Width) {
        const int32_t rows = TIFFDecodeJPEGSamples(fPage, fJPEGBlock, Data.Bytes(), Data.Size(),
                                                   Rows, Width, BlockCount(), fProgress);
        const int32_t written = std::min(rows, fJPEGBlock.Height());
        for (int32_t r = 0; r < written; ++r)
            fWriter.Write(fJPEGBlock.GetScanline(r), FirstRow + r, X, Width);
        if (written < Rows)
            Clear(FirstRow + written, X, Rows - written, Width);
    }

    // Planes: each plane's strip decoded with its own state (samples of other depths than whole
    // bytes unpacked to a byte each); the samples interleaved into one row and converted as a
    // chunky row.
    void PlanarStrips() {
        const TTIFFPage& p = fPage;
        const int32_t size = p.Bits % 8 == 0 ? p.Bits / 8 : 1; // bytes per sample decoded
        const int32_t planes = p.Samples;
        const size_t perPlane = p.StripOffsets.size() / size_t(p.Samples);
        std::vector<uint8_t> chunky(size_t(int64_t(p.Samples) * p.Width * size));
        int64_t firstRow = 0;
        for (size_t c = 0; c < perPlane && firstRow < p.Height; ++c) {
            if (Aborted(fProgress))
                return;
            const int32_t rows = int32_t(std::min<int64_t>(p.RowsPerStrip, p.Height - firstRow));
            std::vector<TBlockBytes> data(static_cast<size_t>(planes));
            std::vector<std::unique_ptr<TRowSource>> sources;
            for (int32_t k = 0; k < planes; ++k) {
                const size_t i = size_t(k) * perPlane + c;
                const int64_t count = i < p.StripByteCounts.size() ? p.StripByteCounts[i] : 0;
                Fetch(p.StripOffsets[i], count, data[size_t(k)],
                      p.Compression == 1 ? StoredRowLength(p, p.Width, 1) * rows : 0);
                sources.push_back(std::make_unique<TRowSource>(p, data[size_t(k)].Bytes(),
                                                               data[size_t(k)].Size(), p.Width, 1,
                                                               rows, false, fInflaters[size_t(k)]));
            }
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t k = 0; k < planes; ++k) {
                    const uint8_t* plane = sources[size_t(k)]->Next();
                    if (!plane) {
                        if (sources[size_t(k)]->Failed)
                            SetAbort(fProgress);
                        return;
                    }
                    if (size == 1)
                        for (int32_t x = 0; x < p.Width; ++x)
                            chunky[size_t(int64_t(x) * p.Samples + k)] = plane[x];
                    else
                        for (int32_t x = 0; x < p.Width; ++x)
                            std::memcpy(&chunky[size_t((int64_t(x) * p.Samples + k) * size)],
                                        plane + int64_t(size) * x, size_t(size));
                }
                fWriter.Write(chunky.data(), int32_t(firstRow + r), 0, p.Width);
                if (!Step(1))
                    return;
            }
            firstRow += p.RowsPerStrip;
        }
        Clear(firstRow, 0, p.Height - firstRow, p.Width);
    }

    size_t BlockCount() const {
        if (fPage.TileWidth <= 0)
            return fPage.StripOffsets.size();
        if (fPage.TileIndex >= 0)
            return 1;
        return (fPage.TileOffsets.empty() ? fPage.StripOffsets : fPage.TileOffsets).size();
    }

    // Adds rows to the progress counter; False when the abort flag is set.
    bool Step(int32_t Rows) {
        fDone += Rows;
        const auto percent =
            int32_t(std::min<int64_t>(fDone, fPage.Height) * 100 / std::max(fPage.Height, 1));
        if (fProgress.OnProgress && percent != fLastPercent) {
            fLastPercent = percent;
            fProgress.OnProgress(fProgress.Sender, percent);
        }
        return !Aborted(fProgress);
    }

    TTIFFPage& fPage;
    TIEBitmap& fBitmap;
    TIEProgressRecord& fProgress;
    TTIFFStreamView fView; // the file's bytes, when it can be mapped
    TRowWriter fWriter;
    TBlockBytes fData;                 // the bytes of the block being decoded
    TInflater fInflaters[kMostPlanes]; // one per plane decoded at once
    TIEBitmap fJPEGBlock;              // the pixels of a JPEG block, kept from block to block
    int64_t fDone = 0;
    int32_t fLastPercent = -1;
    bool fHeldData = false, fDataCut = false;
};

} // namespace

bool TTIFFPage::IsOldJPEG() const {
    return (Compression == 6 || (JPEGInterchangeOffset > 0 && Compression != 5)) &&
           (JPEGProc == 0 || JPEGProc == 1);
}

bool TTIFFPage::ClaimFits() const {
    // The fax codings' rows can rightly take a bit or a few each whatever their width, so a
    // small file may hold a page of billions of pixels: such pages are taken up to 2^31
    // pixels, 256 MiB as a bilevel bitmap.
    constexpr int64_t kLargestFaxPage = int64_t(1) << 31;
    if (IsCCITT() && !IsOldJPEG() && int64_t(Width) * Height > kLargestFaxPage)
        return false;
    const int64_t rowLength = StoredRowLength(*this, Width, Samples);
    double pixelsPerByte = IERowPixelsPerByte(Width, rowLength);
    switch (IsOldJPEG() ? 6 : Compression) {
    case 2:
    case 3:
    case 4:
        // A row of the two-dimensional fax codings can take a single bit; a one-dimensional row
        // takes a 12-bit code for every 2,560 pixels at best.
        pixelsPerByte = Compression == 4 || (Compression == 3 && (T4Options & 1)) ? 8.0 * Width
                                                                                  : 2560.0 * 8 / 12;
        break;
    case 5:
        pixelsPerByte = IERowPixelsPerByte(Width, rowLength, kIELZWExpansion);
        break;
    case 6:
    case 7:
        pixelsPerByte = kIEJPEGPixelsPerByte;
        break;
    case 8:
    case 32946:
        pixelsPerByte = IERowPixelsPerByte(Width, rowLength, kIEDeflateExpansion);
        break;
    case 32773:
        pixelsPerByte = IERowPixelsPerByte(Width, rowLength, kIEPackBitsExpansion);
        break;
    default:
        break;
    }
    return IEClaimFits(Width, Height, Stream->Size() - Base, pixelsPerByte, TIEDataCover::Partial);
}

TIEPixelFormat TTIFFPage::PixelFormat(bool Native) const {
    if (Bits == 1 && Samples == 1 && Photometric != 3)
        return ie1g;
    if (!Native)
        return ie24RGB;
    if (Bits == 8 && Samples == 1 && Photometric == 3)
        return ie8p;
    if (Bits == 8 && Samples == 1 && Photometric <= 1)
        return ie8g;
    if (Bits == 16 && Samples == 1 && Photometric <= 1)
        return ie16g;
    if (Compression == 7)
        return ie24RGB;
    if ((Bits == 8 && Samples > 3 && Photometric == 5) ||
        (Bits == 16 && Samples == 4 && Photometric == 5))
        return ieCMYK;
    if (Bits == 16 && Samples == 3 && Photometric == 2)
        return ieRGB48;
    return ie24RGB;
}

bool TTIFFPage::Decodable(TIEPixelFormat Format) const {
    if (SampleFormat != 1 || (Planar != 1 && Planar != 2))
        return false;
    const bool planar = Planar == 2 && Samples > 1;
    // Tiles are placed by the byte offset of their first pixel in a row, known for the formats of
    // whole bytes a pixel (bilevel tiles at whole bytes).
    if ((TileWidth > 0 || TileLength > 0) &&
        (planar || (BytesPerPixel(Format) == 0 && (Format != ie1g || TileWidth % 8 != 0))))
        return false;
    // JPEG blocks are read by the JPEG reader into RGB or gray rows: streams of gray, RGB, CMYK
    // and YCbCr samples.
    if (Compression == 7)
        return !planar && Bits == 8 && (Format == ie24RGB || Format == ie8g) &&
               (Photometric == 1 || Photometric == 2 || Photometric == 5 || Photometric == 6);
    const TTIFFCoding* coding = Coding(Compression);
    const TRowKind kind = RowKind(*this);
    if (!coding || kind == TRowKind::None || (coding->BilevelOnly && kind != TRowKind::Bilevel))
        return false;
    // Differences are undone sample by sample of 8, 16 or 32 bits, not across YCbCr groups.
    if (coding->Predicted && Predictor != 1 &&
        (Predictor != 2 || (Bits != 8 && Bits != 16 && Bits != 32) || kind == TRowKind::YCbCr21))
        return false;
    return !planar || (Samples <= kMostPlanes && kind != TRowKind::YCbCr21);
}

void TIFFDecodePage(TTIFFPage& Page, TIEBitmap& Bitmap, TIEProgressRecord& Progress) {
    // Tiles beyond this many pixels are refused: their rows alone would not fit in memory.
    constexpr int64_t LargestTile = int64_t(1) << 28;
    try {
        TPageDecoder decoder(Page, Bitmap, Progress);
        if (Page.TileWidth > 0 || Page.TileLength > 0) {
            if (Page.TileWidth <= 0 || Page.TileLength <= 0 ||
                int64_t(Page.TileWidth) * Page.TileLength > LargestTile) {
                SetAbort(Progress);
                return;
            }
            decoder.Tiles();
        } else {
            decoder.Strips();
        }
        if (decoder.AlphaWritten())
            Page.Mask->Full = false;
        // A page none of whose strips or tiles lies in the stream holds no pixels; one whose data
        // the stream's end cuts short holds its rows up to there.
        if (!decoder.HeldData() || decoder.DataCut())
            SetAbort(Progress);
    } catch (const std::bad_alloc&) {
        SetAbort(Progress);
    }
}

} // namespace imaging
