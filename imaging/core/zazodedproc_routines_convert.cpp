// Pixel-format conversion of the image container: every ordered pair of the ten formats.
//
// Each source row is read once into one of two sample forms, gray (ie1g, ie8g, ie16g, ie32f)
// or colour (ie8p, ie24RGB, ieRGB48, ieCMYK, ieCIELab, ie32RGB), and the target row is written
// from it. A pair without a direct rule is defined as going through ie24RGB; reading a colour
// source as its 8-bit channels is exactly that step, so no intermediate image is made, except
// for the palette quantizer, which needs an ie24RGB image to look at.

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rows.h"
#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

using rows::TGrayWeights;

// A gray sample at the three precisions the rules read.
struct TGraySample {
    uint16_t Word;
    uint8_t Byte;
    float Float;
};

// A colour sample as 16-bit channels (8-bit channels widened by x 257).
struct TColorSample {
    uint16_t R, G, B;
};

bool IsGrayFormat(TIEPixelFormat Format) {
    return Format == ie1g || Format == ie8g || Format == ie16g || Format == ie32f;
}

void ReadGrayRow(TIEPixelFormat Format, const uint8_t* Row, int32_t Count, TGraySample* Out) {
    switch (Format) {
    case ie1g:
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = (Row[x >> 3] & (0x80 >> (x & 7))) ? TGraySample{65535, 255, 1.0f}
                                                       : TGraySample{0, 0, 0.0f};
        break;
    case ie8g:
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = {uint16_t(Row[x] * 257), Row[x], Row[x] / 255.0f};
        break;
    case ie16g: {
        const auto* words = reinterpret_cast<const uint16_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = {words[x], uint8_t(words[x] >> 8), words[x] / 65535.0f};
        break;
    }
    default: { // ie32f, clamped into 0..1
        const auto* floats = reinterpret_cast<const float*>(Row);
        for (int32_t x = 0; x < Count; ++x) {
            const float f = rows::Clamp01(floats[x]);
            Out[x] = {rows::FloatToWord(f), rows::FloatToByte(f), f};
        }
    }
    }
}

void ReadColorRow(TIEBitmap& Bitmap, const uint8_t* Row, int32_t Count, TColorSample* Out,
                  TIERGBPixel* Scratch) {
    if (Bitmap.PixelFormat() == ieRGB48) {
        std::memcpy(Out, Row, size_t(Count) * 6);
        return;
    }
    rows::ReadRowAsRGB(Bitmap, Row, Count, Scratch);
    for (int32_t x = 0; x < Count; ++x)
        Out[x] = {uint16_t(Scratch[x].r * 257), uint16_t(Scratch[x].g * 257),
                  uint16_t(Scratch[x].b * 257)};
}

inline TIERGBPixel High(const TColorSample& c) {
    return {uint8_t(c.B >> 8), uint8_t(c.G >> 8), uint8_t(c.R >> 8)};
}

// Writes one target row from gray samples; Y is the row (for the dither matrix).
void WriteGrayRow(TIEPixelFormat Format, const TGraySample* In, int32_t Count, int32_t Y,
                  bool FromBits, uint8_t* Row) {
    switch (Format) {
    case ie1g:
        std::memset(Row, 0, size_t((Count + 7) >> 3));
        for (int32_t x = 0; x < Count; ++x)
            rows::DitherBit(Row, x, Y, rows::OrderedLevel(In[x].Byte));
        break;
    case ie8p: // the gray ramp, or entries black and white for a 1-bit source
        for (int32_t x = 0; x < Count; ++x)
            Row[x] = FromBits ? uint8_t(In[x].Byte != 0) : In[x].Byte;
        break;
    case ie8g:
        for (int32_t x = 0; x < Count; ++x)
            Row[x] = In[x].Byte;
        break;
    case ie16g: {
        auto* words = reinterpret_cast<uint16_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            words[x] = In[x].Word;
        break;
    }
    case ie24RGB:
        for (int32_t x = 0; x < Count; ++x, Row += 3)
            Row[0] = Row[1] = Row[2] = In[x].Byte;
        break;
    case ie32f: {
        auto* floats = reinterpret_cast<float*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            floats[x] = In[x].Float;
        break;
    }
    case ieCMYK: {
        auto* values = reinterpret_cast<uint32_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            values[x] = IERGBToCMYK({In[x].Byte, In[x].Byte, In[x].Byte});
        break;
    }
    case ieRGB48: {
        auto* words = reinterpret_cast<uint16_t*>(Row);
        for (int32_t x = 0; x < Count; ++x, words += 3)
            words[0] = words[1] = words[2] = In[x].Word;
        break;
    }
    case ieCIELab: {
        auto* lab = reinterpret_cast<TCIELab*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            lab[x] = IERGB2CIELab({In[x].Byte, In[x].Byte, In[x].Byte});
        break;
    }
    case ie32RGB:
        for (int32_t x = 0; x < Count; ++x, Row += 4) {
            Row[0] = Row[1] = Row[2] = In[x].Byte;
            Row[3] = 255;
        }
        break;
    default:
        break;
    }
}

// Writes one target row (not ie8p) from colour samples. Wide: the source held 16-bit channels.
void WriteColorRow(TIEPixelFormat Format, const TColorSample* In, int32_t Count, int32_t Y,
                   bool Wide, uint8_t* Row) {
    const TGrayWeights gray;
    switch (Format) {
    case ie1g:
        std::memset(Row, 0, size_t((Count + 7) >> 3));
        for (int32_t x = 0; x < Count; ++x)
            rows::DitherBit(Row, x, Y,
                            rows::OrderedLevel(gray, In[x].R >> 8, In[x].G >> 8, In[x].B >> 8));
        break;
    case ie8g:
        for (int32_t x = 0; x < Count; ++x)
            Row[x] = uint8_t(gray(In[x].R >> 8, In[x].G >> 8, In[x].B >> 8));
        break;
    case ie16g: {
        auto* words = reinterpret_cast<uint16_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            words[x] = uint16_t((In[x].R * 212 + In[x].G * 713 + In[x].B * 75) / 1000);
        break;
    }
    case ie24RGB: {
        auto* pixels = reinterpret_cast<TIERGBPixel*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            pixels[x] = High(In[x]);
        break;
    }
    case ie32f: {
        auto* floats = reinterpret_cast<float*>(Row);
        for (int32_t x = 0; x < Count; ++x) {
            // Gray709 of the 8-bit channels, or of the 16-bit ones divided by 256.
            const double r = Wide ? In[x].R / 256.0 : In[x].R >> 8;
            const double g = Wide ? In[x].G / 256.0 : In[x].G >> 8;
            const double b = Wide ? In[x].B / 256.0 : In[x].B >> 8;
            floats[x] = float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255);
        }
        break;
    }
    case ieCMYK: {
        auto* values = reinterpret_cast<uint32_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            values[x] = IERGBToCMYK(High(In[x]));
        break;
    }
    case ieRGB48:
        std::memcpy(Row, In, size_t(Count) * 6);
        break;
    case ieCIELab: {
        auto* lab = reinterpret_cast<TCIELab*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            lab[x] = IERGB2CIELab(High(In[x]));
        break;
    }
    case ie32RGB:
        for (int32_t x = 0; x < Count; ++x, Row += 4) {
            const TIERGBPixel p = High(In[x]);
            Row[0] = p.b;
            Row[1] = p.g;
            Row[2] = p.r;
            Row[3] = 255;
        }
        break;
    default:
        break;
    }
}

// ie24RGB to ie8g and to the ordered ie1g, the two hot reductions, straight from the bytes.
bool ConvertFrom24Fast(TIEBitmap& Source, TIEBitmap& Dest) {
    const TIEPixelFormat target = Dest.PixelFormat();
    if (Source.PixelFormat() != ie24RGB || (target != ie8g && target != ie1g))
        return false;
    const int32_t width = Source.Width(), height = Source.Height();
    const TGrayWeights gray;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = Source.GetScanline(y);
        uint8_t* out = Dest.GetScanline(y);
        if (target == ie8g) {
            for (int32_t x = 0; x < width; ++x, p += 3)
                out[x] = uint8_t(gray(p[2], p[1], p[0]));
        } else {
            std::memset(out, 0, size_t((width + 7) >> 3));
            for (int32_t x = 0; x < width; ++x, p += 3)
                rows::DitherBit(out, x, y, rows::OrderedLevel(gray, p[2], p[1], p[0]));
        }
    }
    return true;
}

// Maps every pixel of Source (ie24RGB) onto Dest's palette through a quantizer of
// Dest.UsedPaletteEntries colours (clamped into 1..256).
void Quantize(TIEBitmap& Source, TIEBitmap& Dest) {
    std::array<TIERGBPixel, 256> palette{}; // the quantizer may write fewer entries
    const int32_t count = std::clamp(Dest.UsedPaletteEntries, 1, 256);
    TIEQuantizer quantizer(Source, palette, 255, count);
    if (TIERGBPixel* entries = Dest.Palette())
        std::copy_n(palette.begin(), std::min(Dest.GetPaletteLength(), 256), entries);
    // Each colour is looked up once: a table over all 2^24 colours, of which only the pages
    // where the image's colours fall are ever touched, and a bit per colour that says whether
    // its entry is filled.
    const std::unique_ptr<uint8_t[]> indices(new uint8_t[size_t(1) << 24]);
    std::vector<uint64_t> known(size_t(1) << 18, 0);
    const int32_t width = Source.Width(), height = Source.Height();
    for (int32_t y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const TIERGBPixel*>(Source.GetScanline(y));
        uint8_t* out = Dest.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t key = (uint32_t(p[x].r) << 16) | (uint32_t(p[x].g) << 8) | p[x].b;
            uint64_t& word = known[key >> 6];
            const uint64_t bit = uint64_t(1) << (key & 63);
            if (!(word & bit)) {
                indices[key] = uint8_t(std::clamp(quantizer.RGBIndex(p[x]), 0, 255)); // -1: 0
                word |= bit;
            }
            out[x] = indices[key];
        }
    }
}

// Converts the pixels of Source into Dest (allocated, same size, another format).
void ConvertPixels(TIEBitmap& Source, TIEBitmap& Dest) {
    const TIEPixelFormat from = Source.PixelFormat(), to = Dest.PixelFormat();
    const int32_t width = Source.Width(), height = Source.Height();
    if (to == ie1g && Dest.MonoReduction != 0) {
        TIEProgressRecord progress;
        IEConvertToBW(Source, Dest, -1, progress);
        return;
    }
    if (to == ie8p && !IsGrayFormat(from)) {
        if (from == ie24RGB) {
            Quantize(Source, Dest);
        } else {
            TIEBitmap colors;
            if (!colors.Allocate(width, height, ie24RGB))
                return;
            ConvertPixels(Source, colors);
            Quantize(colors, Dest);
        }
        return;
    }
    if (to == ie8p) {
        TIERGBPixel* palette = Dest.Palette();
        const int32_t length = Dest.GetPaletteLength();
        if (from == ie1g) {
            palette[0] = {0, 0, 0};
            palette[1] = {255, 255, 255};
        } else {
            for (int32_t i = 0; i < length; ++i)
                palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        }
    }
    if (ConvertFrom24Fast(Source, Dest))
        return;
    if (IsGrayFormat(from)) {
        std::vector<TGraySample> samples(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            ReadGrayRow(from, Source.GetScanline(y), width, samples.data());
            WriteGrayRow(to, samples.data(), width, y, from == ie1g, Dest.GetScanline(y));
        }
        return;
    }
    std::vector<TColorSample> samples(static_cast<size_t>(width));
    std::vector<TIERGBPixel> scratch(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        ReadColorRow(Source, Source.GetScanline(y), width, samples.data(), scratch.data());
        WriteColorRow(to, samples.data(), width, y, from == ieRGB48, Dest.GetScanline(y));
    }
}

// What a conversion keeps of the bitmap besides its size.
struct TKeptSettings {
    uint8_t MonoReduction;
    int32_t UsedPaletteEntries;
    double DisplayLow, DisplayHigh;
    std::array<int32_t, 4> ChannelShifts;
    bool ChannelShiftsOn;
    int32_t Contrast;
    uint8_t BlockAllocator;

    explicit TKeptSettings(const TIEBitmap& B)
        : MonoReduction(B.MonoReduction), UsedPaletteEntries(B.UsedPaletteEntries),
          DisplayLow(B.DisplayLow), DisplayHigh(B.DisplayHigh), ChannelShifts(B.ChannelShifts),
          ChannelShiftsOn(B.ChannelShiftsOn), Contrast(B.Contrast),
          BlockAllocator(B.BlockAllocator) {}
    void RestoreTo(TIEBitmap& B) const {
        B.MonoReduction = MonoReduction;
        B.UsedPaletteEntries = UsedPaletteEntries;
        B.DisplayLow = DisplayLow;
        B.DisplayHigh = DisplayHigh;
        B.ChannelShifts = ChannelShifts;
        B.ChannelShiftsOn = ChannelShiftsOn;
        B.Contrast = Contrast;
        B.BlockAllocator = BlockAllocator;
    }
};

} // namespace

void TIEBitmap::ChangePixelFormat(TIEPixelFormat Format) {
    if (Format != PixelFormat())
        ConvertPixelFormat(Format);
}

void TIEBitmap::ConvertCopyFrom(TIEBitmap* Source) {
    if (!Source || Source == this || fLocation == ieTBitmap)
        return;
    if (Source->Width() != Width() || Source->Height() != Height())
        return;
    if (Source->PixelFormat() == ieNoPixelFormat || Source->IsEmpty() || IsEmpty() ||
        Source->PixelFormat() == PixelFormat())
        return;
    ConvertPixels(*Source, *this);
    // The caller's source keeps its pixels and its alpha channel: the alpha is copied.
    if (fIsAlpha)
        return;
    if (Source->HasAlphaChannel())
        EnsureAlphaChannel()->Assign(Source->fAlphaChannel.get());
    else
        RemoveAlphaChannel(false, platform::clWhite);
}

bool TIEBitmap::ConvertPixelFormat(TIEPixelFormat Format) {
    if (Format == ieNoPixelFormat || Format > ie32RGB)
        return false;
    if (fLocation == ieTBitmap) {
        // The platform bitmap holds 1, 8, 24 and 32 bits: 16-bit gray becomes 8-bit.
        if (Format == ie32f || Format == ieCMYK || Format == ieRGB48 || Format == ieCIELab)
            return false;
        if (Format == ie16g)
            Format = ie8g;
        if (Format == PixelFormat())
            return true;
        if (IsEmpty() || !fVclBitmap) {
            if (Format != ie1g && Format != ie24RGB)
                return false;
            if (fVclBitmap)
                fVclBitmap->SetPixelFormat(Format == ie1g ? platform::pf1bit : platform::pf24bit);
            fPixelFormat = Format;
            return true;
        }
        if (PixelFormat() == ie1g && Format == ie24RGB) {
            const std::unique_ptr<platform::TBitmap> bits = IECloneTBitmap(*fVclBitmap);
            TIEProgressRecord progress;
            IEConvert1BitTBitmapTo24(*bits, *fVclBitmap, progress);
            SyncFromTBitmap();
            return PixelFormat() == ie24RGB;
        }
        // Any other pair through a temporary in memory, then back into the platform bitmap.
        const TKeptSettings kept(*this);
        TIEBitmap work;
        work.AssignImage(this);
        work.MonoReduction = MonoReduction;
        work.UsedPaletteEntries = UsedPaletteEntries;
        if (work.IsEmpty() || !work.ConvertPixelFormat(Format))
            return false;
        AssignImage(&work);
        kept.RestoreTo(*this);
        return PixelFormat() == Format;
    }

    if (Format == fPixelFormat)
        return true;
    if (IsEmpty()) {
        fPixelFormat = Format;
        return true;
    }
    const TKeptSettings kept(*this);
    const int32_t alignment = fRowAlignment;
    const int64_t threshold = FileThreshold;
    TIEBitmap old;
    TransferImageTo(&old);
    fWidth = old.fWidth;
    fHeight = old.fHeight;
    fPixelFormat = Format;
    fRowAlignment = alignment;
    FileThreshold = threshold;
    kept.RestoreTo(*this);
    if (!AllocateStorage()) {
        // Keep the image as it was.
        FreeImage(true);
        old.TransferImageTo(this);
        fRowAlignment = alignment;
        kept.RestoreTo(*this);
        return false;
    }
    ReallocateNext = false;
    ConvertPixels(old, *this);
    fAlphaChannel = std::move(old.fAlphaChannel);
    return true;
}

} // namespace imaging
