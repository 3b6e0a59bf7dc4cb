/*
 * Reads Windows icon and cursor images and writes icons. Reading goes from the directory to the
 * chosen entry, its 40-byte header, its palette and then a decoder that takes colour rows and
 * 1-bit transparency rows from the stream in that order, both bottom row first. Writing mirrors
 * this: every image is made from a fresh resampled copy of the source, and the directory is filled
 * in last. Offsets count from where the stream stood at the start, so an icon may sit inside a
 * larger stream. Failures and cancelling travel through the shared progress record rather than
 * through exceptions raised here.
 */
#include "imaging/codecs/icofilt.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"

#include <span>
#include <vector>

namespace imaging {

namespace {

constexpr uint16_t kTypeIcon = 1, kTypeCursor = 2;
// Both the size of the information header and the value its first field must hold; the writer
// stores it there and the reader refuses anything else.
constexpr int64_t kHeaderSize = 40;

// One 16-byte directory entry. Two fields change meaning with the file type: in an icon the second
// word is the bit depth, in a cursor the two words are the hot spot. A Width or Height of 0 sends
// the reader to the image's own header for that side.
struct TDirEntry {
    uint8_t Width, Height, ColorCount, Reserved;
    uint16_t PlanesOrHotX, BitsOrHotY;
    uint32_t ByteCount, Offset;
};

// Needs 16 readable bytes at e. The values are listed in the order of the struct's fields, so
// reordering those fields would silently mix them up.
TDirEntry ParseEntry(const uint8_t* e) {
    return {e[0],
            e[1],
            e[2],
            e[3],
            platform::GetLE<uint16_t>(e + 4),
            platform::GetLE<uint16_t>(e + 6),
            platform::GetLE<uint32_t>(e + 8),
            platform::GetLE<uint32_t>(e + 12)};
}

// Checks the directory alone, without looking at any image header, and leaves the stream where it
// found it whatever the answer.
bool TryDirectory(platform::TStream& stream, uint16_t type) {
    const int64_t start = stream.Position();
    // 22 bytes are the 6-byte head and one 16-byte entry; at least one byte of image data must
    // follow them.
    if (stream.Size() - start <= 22)
        return false;
    uint8_t head[6];
    stream.ReadBuffer(head, 6);
    bool found = platform::GetLE<uint16_t>(head) == 0 &&
                 platform::GetLE<uint16_t>(head + 2) == type &&
                 platform::GetLE<uint16_t>(head + 4) > 0;
    for (uint32_t i = 0; found && i < platform::GetLE<uint16_t>(head + 4); ++i) {
        uint8_t raw[16];
        if (IEReadSome(stream, raw, 16) != 16) {
            found = false;
            break;
        }
        const TDirEntry entry = ParseEntry(raw);
        // The position is now just past this entry, so image data may not start inside the entries
        // read so far: the first entry needs an offset of at least 22, the second at least 38.
        found = entry.Reserved == 0 && entry.ByteCount != 0 &&
                int64_t(entry.Offset) >= stream.Position() - start;
    }
    stream.SetPosition(start);
    return found;
}

// What the information header of an image says.
struct TImageHeader {
    // Height counts the colour rows and the transparency rows together, so a 32-pixel-high image
    // says 64.
    int32_t Width = 0, Height = 0;
    // 0 means the header does not say, and the depth is then taken from the directory entry.
    uint16_t BitCount = 0;
    int32_t PelsX = 0, PelsY = 0;
};

constexpr TIERGBPixel kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Turns pixels per metre into dots per inch: 3780 gives 37.8 × 2.54 = 96.012, so 96. Zero,
// negative and very small values (10 gives 0.254, rounded to 0) take the fallback.
int32_t DpiFromPels(int32_t pels, int32_t fallback) {
    const int64_t dpi = pels > 0 ? platform::Round(pels / 100.0 * 2.54) : 0;
    return dpi == 0 ? fallback : int32_t(dpi);
}

// Decodes the colour and transparency rows of one image into Bitmap and Mask.
// What a transparent pixel of a 1-bit image becomes: an icon's bit is inverted over a white
// background and kept over any other; a cursor's pixel takes the background, black or white.
enum class TOneBitTransparent : uint8_t { Invert, Keep, Paint };

// Expects the stream at the first colour row and a bitmap already allocated, whose size and format
// it takes over. One decoder serves one call of a Decode method, because the call uses up the
// rows. It keeps references to the stream, bitmap, palette and progress record, which must outlive
// it.
class TIconDecoder {
public:
    TIconDecoder(platform::TStream& stream, TIEBitmap& bitmap, TIEMask* mask, int32_t bits,
                 const std::vector<TIERGBPixel>& palette, const TIERGBPixel& background,
                 TIEProgressRecord& progress)
        : fStream(stream), fProgress(progress), fBitmap(bitmap), fMask(mask), fBits(bits),
          fPalette(palette), fBackground(background), fBilevel(bitmap.PixelFormat() == ie1g),
          fWidth(bitmap.Width()), fHeight(bitmap.Height()),
          fColorRow(size_t(IEBitmapRowLength(fWidth, bits, 32))),
          fMaskRowLen(size_t(IEBitmapRowLength(fWidth, 1, 32))) {}

    // 1, 4 and 8 bits: into ie1g the rows of a black and white image, else palette colours;
    // OneBit says what transparent ie1g pixels become.
    void DecodeIndexed(TOneBitTransparent OneBit) {
        std::vector<uint8_t> row(fColorRow.size());
        // A set bit is white in an ie1g bitmap. When the file's palette has white first, its bits
        // mean the opposite and every byte is inverted on the way in.
        const bool whiteFirst = fBilevel && fPalette[0] == kWhite;
        for (int32_t r = 0; r < fHeight; ++r) {
            // A short read blanks what is left of the picture and skips the transparency step,
            // since the rows it needs come after the missing ones.
            if (!ReadRow(row))
                return ClearRowsFrom(r);
            // The file stores the bottom row first: with a height of 16, row 0 of the data lands
            // in scanline 15.
            uint8_t* dest = fBitmap.GetScanline(fHeight - 1 - r);
            if (fBilevel) {
                // The file's rows are padded to 32 bits and the bitmap's rows may have another
                // length, so the shorter one limits the copy.
                const size_t bytes = std::min<size_t>(row.size(), fBitmap.RowLen());
                for (size_t i = 0; i < bytes; ++i)
                    dest[i] = whiteFirst ? uint8_t(~row[i]) : row[i];
                continue;
            }
            auto* pixels = reinterpret_cast<TIERGBPixel*>(dest);
            for (int32_t x = 0; x < fWidth; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is the low half of
                // byte 2; at 1 bit, x = 10 is byte 1 shifted right by 5.
                const uint32_t index = fBits == 8 ? row[size_t(x)]
                                       : fBits == 4
                                           ? (row[size_t(x) >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                           : (row[size_t(x) >> 3] >> (7 - (x & 7))) & 1;
                // A cursor's colour count can make the palette shorter than the depth allows, so
                // an index may lie past its end; such a pixel turns black.
                pixels[x] = index < fPalette.size() ? fPalette[index] : kBlack;
            }
        }
        ApplyTransparency(OneBit);
    }

    void Decode24() {
        std::vector<uint8_t> row(fColorRow.size());
        for (int32_t r = 0; r < fHeight; ++r) {
            if (!ReadRow(row))
                return ClearRowsFrom(r);
            // Pixels are blue, green, red in both the file and the bitmap, so the row is copied as
            // it is, without its padding bytes.
            std::copy_n(row.data(), size_t(fWidth) * 3, fBitmap.GetScanline(fHeight - 1 - r));
        }
        // The transparency rows give alpha 0 where set, as at 1, 4 and 8 bits.
        ApplyTransparency(TOneBitTransparent::Keep);
    }

    // Takes alpha from each pixel's fourth byte. Some images leave that byte 0 throughout, which
    // would make them wholly transparent, so the transparency rows replace the alpha in that case.
    // Unlike the other depths, the background colour is not painted in.
    void Decode32() {
        std::vector<uint8_t> row(fColorRow.size());
        bool allZero = true;
        for (int32_t r = 0; r < fHeight; ++r) {
            if (!ReadRow(row))
                return ClearRowsFrom(r);
            const int32_t y = fHeight - 1 - r;
            auto* pixels = reinterpret_cast<TIERGBPixel*>(fBitmap.GetScanline(y));
            uint8_t* alpha = fMask ? fMask->GetScanline(y) : nullptr;
            for (int32_t x = 0; x < fWidth; ++x) {
                const uint8_t* p = row.data() + size_t(x) * 4;
                pixels[x] = {p[0], p[1], p[2]};
                // Stays true only while every alpha byte so far was 0; a single other value
                // settles that the alpha is real.
                allZero = allZero && p[3] == 0;
                if (alpha)
                    alpha[x] = p[3];
            }
        }
        // The transparency rows are used only if all of them are there: a 32 × 32 image needs 32
        // rows of 4 bytes, 128 in all. Otherwise the alpha stays as it was read.
        const int64_t left = fStream.Size() - fStream.Position();
        if (fMask && allZero && left >= int64_t(fHeight) * int64_t(fMaskRowLen))
            ForEachTransparencyBit([this](int32_t x, int32_t y, bool set) {
                fMask->GetScanline(y)[x] = set ? 0 : 255;
            });
    }

private:
    // Reads the next row of the data. A stream that ends inside it ends inside the image: the
    // load fails (transparency rows not read leave their pixels opaque).
    bool ReadRow(std::vector<uint8_t>& Row) {
        return IEReadImageData(fStream, Row.data(), int64_t(Row.size()), fProgress);
    }

    // Clears the image rows of colour rows R on, which the data did not reach.
    void ClearRowsFrom(int32_t R) {
        // Data row R belongs to scanline fHeight - 1 - R, and later rows lie above it. With a
        // height of 16 and R = 10, scanlines 5 to 0 are cleared.
        for (int32_t y = fHeight - 1 - R; y >= 0; --y)
            std::fill_n(fBitmap.GetScanline(y), fBitmap.RowLen(), uint8_t(0));
    }

    // Reads the 1-bit rows from the current stream position, so it must run after the last colour
    // row. Calls fn with y already counted from the top. It stops at the first row it cannot read
    // in full; pixels of earlier rows have been handled by then.
    template <typename Fn> void ForEachTransparencyBit(Fn fn) {
        std::vector<uint8_t> row(fMaskRowLen);
        for (int32_t r = 0; r < fHeight; ++r) {
            if (!ReadRow(row))
                return;
            for (int32_t x = 0; x < fWidth; ++x)
                fn(x, fHeight - 1 - r, (row[size_t(x) >> 3] & (0x80 >> (x & 7))) != 0);
        }
    }

    // A clear bit leaves the pixel alone. A set bit gives alpha 0 when there is a mask, and the
    // colour is adjusted even when there is none, so callers that ignore alpha still see the
    // background in 24-bit bitmaps.
    void ApplyTransparency(TOneBitTransparent OneBit) {
        ForEachTransparencyBit([&](int32_t x, int32_t y, bool set) {
            if (!set)
                return;
            if (fMask)
                fMask->GetScanline(y)[x] = 0;
            if (!fBilevel) {
                fBitmap.Pixel24Address(x, y)[0] = fBackground;
                return;
            }
            uint8_t& byte = fBitmap.GetScanline(y)[x >> 3];
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            // Keep has no branch: the bit stays as decoded. Paint reduces the background to gray
            // and sets the bit from 128 up, or clears it below that.
            if (OneBit == TOneBitTransparent::Invert)
                byte ^= bit;
            else if (OneBit == TOneBitTransparent::Paint)
                byte = uint8_t(IERGB2Gray(fBackground) >= 128 ? byte | bit : byte & ~bit);
        });
    }

    platform::TStream& fStream;
    TIEProgressRecord& fProgress;
    TIEBitmap& fBitmap;
    // Null when the caller ignores alpha; each use has to test for it.
    TIEMask* fMask;
    int32_t fBits;
    const std::vector<TIERGBPixel>& fPalette;
    TIERGBPixel fBackground;
    bool fBilevel; // the bitmap is ie1g
    int32_t fWidth, fHeight;
    std::vector<uint8_t> fColorRow;
    size_t fMaskRowLen;
};

// Reads Count palette entries of 4 bytes (blue, green, red, unused) into Palette; a stream that
// ends inside them fails the load (the answer is False).
bool ReadPalette(platform::TStream& stream, uint32_t count, std::vector<TIERGBPixel>& palette,
                 TIEProgressRecord& progress) {
    std::vector<uint8_t> raw(size_t(count) * 4);
    if (!IEReadImageData(stream, raw.data(), int64_t(raw.size()), progress))
        return false;
    // The palette is resized only after the whole read succeeded, so a failed load leaves the
    // caller's vector as it was.
    palette.resize(count);
    for (size_t i = 0; i < count; ++i)
        palette[i] = {raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    return true;
}

// Fills the tables for the first 16 images. An entry with a zero side is skipped but keeps its
// slot, so slot i still belongs to image i. The depth is the entry's own, else it comes from the
// colour count (16 colours give 4), else it is 24.
void FillSizeTable(TIOParamsVals& params, const std::vector<TDirEntry>& entries) {
    params.ICOImageSizes = {};
    params.ICOImageDepths = {};
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 16); ++i) {
        const TDirEntry& e = entries[i];
        if (e.Width == 0 || e.Height == 0)
            continue;
        params.ICOImageSizes[i] = {e.Width, e.Height};
        params.ICOImageDepths[i] = e.BitsOrHotY   ? e.BitsOrHotY
                                   : e.ColorCount ? IECeilLog2(e.ColorCount)
                                                  : 24;
    }
}

// Params are filled in step by step, so a load that fails late has already changed some of them.
// With paramsOnly set, an icon or cursor stops before the bitmap and the mask are touched.
void ReadIconOrCursor(platform::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                      bool paramsOnly, TIEProgressRecord& progress,
                      std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha, bool cursor) {
    // The directory and the image's header and palette must be whole, as its rows must.
    const int64_t start = stream.Position();
    uint8_t head[6]{};
    if (!IEReadImageData(stream, head, 6, progress))
        return;
    // Some icon files are really plain bitmaps; they are recognised by their first two bytes and
    // read from the start by the BMP reader.
    if (!cursor && head[0] == 'B' && head[1] == 'M') {
        stream.SetPosition(start);
        IEReadBMP(stream, bitmap, stream.Size(), params, progress, paramsOnly, false, alphaMask,
                  ignoreAlpha);
        return;
    }
    const uint16_t count = platform::GetLE<uint16_t>(head + 4);
    const int32_t index = cursor ? params.CURImageIndex : params.ICOImageIndex;
    if (index < 0 || index >= count)
        return IESetAbort(progress);
    // All entries are read although one image is decoded: the size table needs them, and a
    // directory cut short fails the load.
    std::vector<TDirEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[16]{};
        if (!IEReadImageData(stream, raw, 16, progress))
            return;
        entries.push_back(ParseEntry(raw));
    }
    // A cursor's entries are left out because the word read as depth here is its hot spot.
    if (!cursor)
        FillSizeTable(params, entries);
    const TDirEntry& entry = entries[size_t(index)];

    // The offset is relative to the start of the directory, not to the start of the stream.
    stream.SetPosition(start + int64_t(entry.Offset));
    uint8_t raw[kHeaderSize]{};
    if (!IEReadImageData(stream, raw, kHeaderSize, progress))
        return;
    if (platform::GetLE<uint32_t>(raw) != kHeaderSize)
        return IESetAbort(progress); // PNG entries and other headers are not decoded here
    const TImageHeader header{platform::GetLE<int32_t>(raw + 4), platform::GetLE<int32_t>(raw + 8),
                              platform::GetLE<uint16_t>(raw + 14),
                              platform::GetLE<int32_t>(raw + 24),
                              platform::GetLE<int32_t>(raw + 28)};
    if (header.Width <= 0 || header.Height <= 0)
        return IESetAbort(progress);
    params.SetDpiX(DpiFromPels(header.PelsX, IEDefaultDPIX));
    params.SetDpiY(DpiFromPels(header.PelsY, IEDefaultDPIY));

    // The header's depth wins. Without one, an icon uses its directory entry and then the colour
    // count; a cursor goes straight to the colour count, as its entry has no depth.
    int32_t bits = cursor ? 0 : entry.BitsOrHotY;
    if (header.BitCount)
        bits = header.BitCount;
    if (bits == 0 && entry.ColorCount)
        bits = IECeilLog2(entry.ColorCount);
    const bool decodable = cursor
                               ? (bits == 1 || bits == 4 || bits == 8)
                               : (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32);
    if (!decodable)
        return IESetAbort(progress);

    // The header's height is halved because it covers the transparency rows too.
    int32_t width = entry.Width ? entry.Width : header.Width;
    int32_t height = entry.Height ? entry.Height : header.Height / 2;
    if (cursor) {
        params.CURHotSpotX = entry.PlanesOrHotX;
        params.CURHotSpotY = entry.BitsOrHotY;
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
    } else {
        // When an icon's directory and header disagree on the width, the header decides both
        // sides, provided they are below 2048. An entry of 32 with a header of 48 × 96 gives a 48
        // × 48 image.
        if (entry.Width && entry.Width != header.Width && header.Width < 2048 &&
            header.Height < 2048) {
            width = header.Width;
            height = header.Height / 2;
        }
        params.BitsPerSample = bits <= 8 ? bits : 8;
        params.SamplesPerPixel = bits <= 8 ? 1 : bits == 32 ? 4 : 3;
    }
    // A header height of 1 halves to 0.
    if (height <= 0)
        return IESetAbort(progress);

    params.FilePalette.clear();
    // 2^bits entries; a cursor's colour count, when given, says how many (255 meaning 256).
    uint32_t paletteCount = bits <= 8 ? 1u << bits : 0;
    if (cursor && entry.ColorCount)
        paletteCount = entry.ColorCount == 255 ? 256 : entry.ColorCount;
    // Stays empty at 24 and 32 bits, where the count is 0.
    std::vector<TIERGBPixel> palette;
    if (!ReadPalette(stream, paletteCount, palette, progress))
        return;
    params.FilePalette = palette;
    params.Width = params.StoredWidth = width;
    params.Height = params.StoredHeight = height;
    // This comes after the palette is read so that Params are complete for a caller that wants no
    // pixels.
    if (paramsOnly)
        return;

    // The colour rows the data holds bound the size.
    if (!IEClaimFits(width, height, stream.Size() - stream.Position(),
                     IERowPixelsPerByte(width, IEBitmapRowLength(width, bits, 32)),
                     TIEDataCover::Partial) ||
        !bitmap.Allocate(width, height,
                         bits == 1 && IEIsBlackAndWhitePalette(palette) ? ie1g : ie24RGB))
        return IESetAbort(progress);
    TIEMask* mask = nullptr;
    if (!ignoreAlpha) {
        if (!alphaMask)
            alphaMask = std::make_unique<TIEMask>();
        alphaMask->AllocateBits(width, height, 8);
        // Opaque is the starting state; decoding changes only the pixels it reaches.
        alphaMask->Fill(255);
        mask = alphaMask.get();
    }
    const TIERGBPixel background = cursor ? params.CURBackground : params.ICOBackground;
    // Must follow Allocate, since the decoder takes its size and its ie1g choice from the bitmap.
    TIconDecoder decoder(stream, bitmap, mask, bits, palette, background, progress);
    if (bits <= 8)
        decoder.DecodeIndexed(cursor                 ? TOneBitTransparent::Paint
                              : background == kWhite ? TOneBitTransparent::Invert
                                                     : TOneBitTransparent::Keep);
    else if (bits == 24)
        decoder.Decode24();
    else
        decoder.Decode32();

    if (!mask)
        return;
    if (cursor) {
        mask->Full = false; // a cursor always comes back with its alpha channel
        return;
    }
    // An icon whose mask proves Full hands back no mask at all, so the caller can take a null mask
    // as opaque.
    mask->SyncFull();
    if (mask->Full)
        alphaMask.reset();
}

// ---- the writer ----

// The depth an image is written at: BitCounts' value, 0 taking Params' pair.
int32_t WriteDepth(int32_t bitCount, const TIOParamsVals& params) {
    // These starting values mean 24 bits. They hold for 24 and for other values without a case
    // below.
    int32_t samples = 3, bitsPerSample = 8;
    switch (bitCount) {
    case 0:
        samples = params.SamplesPerPixel;
        bitsPerSample = params.BitsPerSample;
        break;
    case 1:
        samples = 1, bitsPerSample = 1;
        break;
    case 4:
        samples = 1, bitsPerSample = 4;
        break;
    case 8:
        samples = 1, bitsPerSample = 8;
        break;
    case 32:
        samples = 4, bitsPerSample = 8;
        break;
    default:
        break;
    }
    // 3 samples give 24 bits and 4 give 32.
    if (bitsPerSample == 8 && (samples == 3 || samples == 4))
        return samples * 8;
    if (samples == 1 && (bitsPerSample == 1 || bitsPerSample == 4))
        return bitsPerSample;
    // Any other pair from Params, such as 1 sample of 8 bits or samples of 16 bits, is written
    // with a 256-colour palette.
    return 8;
}

// Collects an image's bytes and writes them through the abort flag.
class TIconImageWriter {
public:
    // Borrows the caller's abort flag, or uses its own when there is none. Size and depth are
    // fixed here, so the work bitmap must not be resized afterwards.
    TIconImageWriter(platform::TStream& stream, TIEProgressRecord& progress, TIEBitmap& work,
                     int32_t depth)
        : fStream(stream), fAborting(progress.Aborting ? *progress.Aborting : fOwnFlag),
          fWork(work), fDepth(depth), fWidth(work.Width()), fHeight(work.Height()),
          fColorRowLen(IEBitmapRowLength(fWidth, depth, 32)) {}

    void WriteHeader(const TIOParamsVals& params) {
        uint8_t h[kHeaderSize]{};
        platform::PutLE<uint32_t>(h, kHeaderSize);
        platform::PutLE<int32_t>(h + 4, fWidth);
        // Doubled to count the transparency rows, which WriteTransparencyRows therefore writes
        // even when they are all zero.
        platform::PutLE<int32_t>(h + 8, fHeight * 2);
        platform::PutLE<uint16_t>(h + 12, 1);
        platform::PutLE<uint16_t>(h + 14, uint16_t(fDepth));
        // Colour rows with their padding plus one bit per pixel: 32 × 32 at 4 bits is 32 × 16 +
        // 128 = 640. At 24 and 32 bits the field is 0.
        const int64_t imageSize =
            fDepth >= 24 ? 0 : int64_t(fHeight) * fColorRowLen + int64_t(fWidth) * fHeight / 8;
        platform::PutLE<uint32_t>(h + 20, uint32_t(imageSize));
        // The reverse of DpiFromPels: 96 dpi gives 3779.5, stored as 3780, which reads back as 96.
        platform::PutLE<int32_t>(h + 24, int32_t(platform::Round(params.DpiX() / 2.54 * 100)));
        platform::PutLE<int32_t>(h + 28, int32_t(platform::Round(params.DpiY() / 2.54 * 100)));
        Put(h, kHeaderSize);
    }

    // Writes exactly the given number of entries as blue, green, red and 0. Missing colours become
    // black, so the rows that follow start where the depth says they do.
    void WritePalette(std::span<const TIERGBPixel> colors, size_t entries) {
        std::vector<uint8_t> raw(entries * 4, 0);
        for (size_t i = 0; i < std::min(entries, colors.size()); ++i) {
            raw[i * 4] = colors[i].b;
            raw[i * 4 + 1] = colors[i].g;
            raw[i * 4 + 2] = colors[i].r;
        }
        Put(raw.data(), int64_t(raw.size()));
    }

    // Rows from the bottom up; Fill makes the bytes of image row y.
    template <typename Fn> void WriteRows(int32_t rowLen, Fn fill) {
        std::vector<uint8_t> row(static_cast<size_t>(rowLen));
        for (int32_t y = fHeight - 1; y >= 0; --y) {
            // The fill functions set bits with OR and leave the padding alone, so bits of the
            // previous row must not remain.
            std::fill(row.begin(), row.end(), 0);
            fill(y, row.data());
            Put(row.data(), rowLen);
        }
    }

    // Needs a quantizer at 4 and 8 bits; the other depths never touch it and may pass null.
    void WriteColorRows(TIEQuantizer* quantizer) {
        TIEBitmap* alpha = fWork.HasAlphaChannel() ? fWork.EnsureAlphaChannel() : nullptr;
        const int32_t maxIndex = fDepth <= 8 ? (1 << fDepth) - 1 : 0;
        WriteRows(fColorRowLen, [&](int32_t y, uint8_t* out) {
            const uint8_t* src = fWork.GetScanline(y);
            const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
            switch (fDepth) {
            case 1:
            case 24:
                // The bitmap's bytes already have the file's layout at these depths. The length is
                // rounded to whole bytes only, leaving the padding at 0.
                std::copy_n(src, size_t(IEBitmapRowLength(fWidth, fDepth, 8)), out);
                break;
            case 32:
                for (int32_t x = 0; x < fWidth; ++x) {
                    std::copy_n(src + size_t(x) * 3, 3, out + size_t(x) * 4);
                    out[size_t(x) * 4 + 3] = a ? a[x] : 255;
                }
                break;
            default: {
                const auto* pixels = reinterpret_cast<const TIERGBPixel*>(src);
                for (int32_t x = 0; x < fWidth; ++x) {
                    // Index 0 is kept for pixels that are not fully opaque, so quantizer indexes
                    // move up by one. At 4 bits its 15 colours, 0 to 14, become 1 to 15. The
                    // limits guard against an answer outside that range.
                    const int32_t index =
                        a && a[x] < 255
                            ? 0
                            : std::min(std::max(quantizer->RGBIndex(pixels[x]), 0) + 1, maxIndex);
                    if (fDepth == 8)
                        out[x] = uint8_t(index);
                    else
                        out[x >> 1] |= uint8_t(index << ((x & 1) ? 0 : 4));
                }
            }
            }
        });
    }

    void WriteTransparencyRows() {
        // At 24 bits the rows are written as zeros, even if the bitmap has alpha.
        TIEBitmap* alpha =
            fWork.HasAlphaChannel() && fDepth != 24 ? fWork.EnsureAlphaChannel() : nullptr;
        WriteRows(IEBitmapRowLength(fWidth, 1, 32), [&](int32_t y, uint8_t* out) {
            if (!alpha)
                return;
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < fWidth; ++x)
                if (a[x] < 255)
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        });
    }

    void Put(const void* data, int64_t count) { IESafeWrite(fStream, fAborting, data, count); }

private:
    platform::TStream& fStream;
    bool fOwnFlag = false;
    bool& fAborting;
    TIEBitmap& fWork;
    int32_t fDepth, fWidth, fHeight, fColorRowLen;
};

// Writes one image of the icon from Work (resampled already); Params.FilePalette takes the
// palette of 4- and 8-bit images.
void WriteIconImage(platform::TStream& stream, TIEProgressRecord& progress, TIEBitmap& work,
                    int32_t depth, TIOParamsVals& params) {
    // The colour rows are copied or read as raw pixels, so the format must fit the depth first:
    // ie1g for 1 bit, ie24RGB for the rest.
    if (depth == 1)
        work.ChangePixelFormat(ie1g);
    else if (work.PixelFormat() != ie24RGB)
        work.ChangePixelFormat(ie24RGB);
    TIconImageWriter out(stream, progress, work, depth);
    out.WriteHeader(params);
    std::unique_ptr<TIEQuantizer> quantizer;
    if (depth == 1) {
        const TIERGBPixel blackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
        out.WritePalette(blackWhite, 2);
    } else if (depth == 4 || depth == 8) {
        const size_t entries = size_t(1) << depth;
        params.FilePalette.assign(entries, TIERGBPixel{0, 0, 0});
        // The quantizer gets one colour fewer than the palette holds, 15 or 255, and must be built
        // before the palette is written because its colours go into it.
        quantizer = std::make_unique<TIEQuantizer>(
            work, std::span(params.FilePalette.data(), entries - 1), 0, int32_t(entries - 1));
        std::vector<TIERGBPixel> filePalette(entries, TIERGBPixel{0, 0, 0});
        // Moves the colours up by one slot, matching the index shift in WriteColorRows; slot 0
        // stays black. Params.FilePalette keeps the unshifted order, and with several images it
        // ends up with the last paletted one.
        std::copy_n(params.FilePalette.begin(), entries - 1, filePalette.begin() + 1);
        out.WritePalette(filePalette, entries);
    }
    out.WriteColorRows(quantizer.get());
    out.WriteTransparencyRows();
}

} // namespace

bool IETryICO(platform::TStream& Stream) {
    return TryDirectory(Stream, kTypeIcon);
}

bool IETryCUR(platform::TStream& Stream) {
    return TryDirectory(Stream, kTypeCursor);
}

void IEReadICO(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
    ReadIconOrCursor(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, false);
}

void IEReadCUR(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
    ReadIconOrCursor(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, true);
}

void IEWriteICO(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, std::span<const std::array<int32_t, 2>> Sizes,
                std::span<const int32_t> BitCounts) {
    // Sizes and BitCounts are read in pairs; extra items of the longer list are ignored.
    const size_t n = std::min(Sizes.size(), BitCounts.size());
    // The size bytes hold 1 to 256 (as 0); anything else cannot be written.
    for (size_t i = 0; i < n; ++i)
        for (const int32_t side : Sizes[i])
            if (side <= 0 || side > 256)
                return IESetAbort(Progress);
    // The directory stores the count in 16 bits.
    if (n == 0 || n > 0xFFFF || Bitmap.Width() <= 0 || Bitmap.Height() <= 0)
        return IESetAbort(Progress);

    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    const int64_t start = Stream.Position();
    uint8_t head[6]{};
    platform::PutLE<uint16_t>(head + 2, kTypeIcon);
    platform::PutLE<uint16_t>(head + 4, uint16_t(n));
    IESafeWrite(Stream, aborting, head, 6);
    Progress.PerStep = 100.0 / double(n);
    const int64_t directory = Stream.Position();
    // Sizes and offsets are known only once the images are written, so zeros hold the place for
    // now. With two images this makes 6 + 32 bytes, and the first image starts at offset 38.
    std::vector<uint8_t> entries(n * 16, 0);
    IESafeWrite(Stream, aborting, entries.data(), int64_t(entries.size()));

    Params.FilePalette.clear();
    // WriteDepth uses this pair when the bit count is 0, so such a bitmap is then written at 1
    // bit.
    if (Bitmap.PixelFormat() != ie24RGB) {
        Params.BitsPerSample = 1;
        Params.SamplesPerPixel = 1;
    }
    // The resampling runs on a work bitmap: no widget, so the save may run on an I/O thread.
    TIEBitmap work;
    for (size_t i = 0; i < n && !aborting; ++i) {
        IEFireProgress(Progress, int32_t(i * 100 / n));
        // The flag is tested again so that an abort raised during the progress call stops the save
        // before another image is begun.
        if (aborting)
            break;
        // Resampling and the change of format alter the work bitmap, so each image starts from the
        // source again instead of from the previous, perhaps smaller, result.
        work.Assign(&Bitmap);
        IEResampleInPlace(work, Sizes[i][0], Sizes[i][1],
                          work.PixelFormat() == ie1g ? rfNone : rfFastLinear);
        const int32_t depth = WriteDepth(BitCounts[i], Params);
        const int64_t offset = Stream.Position();
        WriteIconImage(Stream, Progress, work, depth, Params);
        uint8_t* e = entries.data() + i * 16;
        // 256 becomes 0, which the reader answers by taking the side from the image header.
        e[0] = uint8_t(Sizes[i][0] & 0xFF);
        e[1] = uint8_t(Sizes[i][1] & 0xFF);
        const bool paletted = depth <= 8;
        // 1, 4 and 8 bits give 2, 16 and 255; the real 256 would not fit in the byte.
        e[2] = paletted ? uint8_t(std::min(1 << depth, 255)) : 0;
        platform::PutLE<uint16_t>(e + 4, paletted ? 0 : 1);
        // Paletted images leave the depth at 0 here; their image header carries it.
        platform::PutLE<uint16_t>(e + 6, uint16_t(paletted ? 0 : depth));
        platform::PutLE<uint32_t>(e + 8, uint32_t(Stream.Position() - offset));
        platform::PutLE<uint32_t>(e + 12, uint32_t(offset - start));
    }
    // The directory is written again over the zeros, then the stream returns to the end, so that
    // whatever the caller writes next follows the icon. An aborted loop passes through here as
    // well.
    const int64_t end = Stream.Position();
    Stream.SetPosition(directory);
    IESafeWrite(Stream, aborting, entries.data(), int64_t(entries.size()));
    Stream.SetPosition(end);
}

} // namespace imaging
