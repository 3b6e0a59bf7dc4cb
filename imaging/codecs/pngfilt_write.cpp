/*
 * Turns a bitmap into a PNG stream through libpng, as a bilevel, gray, palette, RGB or RGBA file.
 * IEWritePNG fills one TPNGWriter in a fixed order: Prepare picks the work image, colour type and
 * row kind, PrepareTexts and BackgroundChunk add header data, and RunWrite then drives libpng.
 * RunWrite takes each row from MakeRow, and libpng hands its coded bytes to WriteData. A refusal
 * by libpng jumps back into RunWrite and becomes an exception in IEWritePNG, while a failed stream
 * write travels as the abort flag.
 */
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/pngfilt_libpng.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "platform/gui/Graphic.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace imaging {

namespace {

constexpr size_t kDataChunk = size_t(1) << 18;

// How rows are put together for libpng.
enum class TRowKind : uint8_t {
    Scanline, // the bitmap's own row: ie1g at 1 bit, ie24RGB as blue-green-red, ie8p indices
    Indices,  // palette indices of ie24RGB pixels, + 1 under a mask (0 transparent)
    Gray8,
    Gray16,
    BGRA,
};

// The state of one write. Everything with a destructor lives here, outside the frames that
// libpng may jump across.
struct TPNGWriter {
    platform::TStream& Stream;
    TIOParamsVals& Params;
    TIEProgressRecord& Progress;
    const TIEMask* Mask;
    bool& Aborting;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    std::unique_ptr<TIEBitmap> Holder{};
    TIEBitmap* Image = nullptr;
    std::unique_ptr<TIEQuantizer> Quantizer{};
    std::array<TIERGBPixel, 256> Palette{};
    std::vector<png_color> FilePalette{};
    bool MaskPath = false;
    int32_t ColorType = PNG_COLOR_TYPE_RGB, Depth = 8;
    TRowKind Kind = TRowKind::Scanline;
    png_color_16 Background{};
    std::vector<std::string> TextStore{};
    std::vector<png_text> Texts{};
    std::vector<uint8_t> Row{};
    int32_t Passes = 1;
    int32_t LastPercent = -1;

    // Runs on the normal return and on a throw from IEWritePNG; libpng accepts null pointers here,
    // so a half-made writer is released too.
    ~TPNGWriter() { png_destroy_write_struct(&Png, &Info); }

    void Prepare(TIEBitmap& Bitmap);
    void PrepareTexts();
    uint8_t Index(const TIERGBPixel& Color);
    const uint8_t* MakeRow(int32_t Y);
    void RowDone(int64_t Rows);
};

// Exceptions stop here because libpng's C frames must not be unwound. The failure goes into the
// abort flag and libpng carries on as if the bytes were written, until RunWrite looks at the flag
// after the current row.
void WriteData(png_structp Png, png_bytep Data, size_t Length) {
    auto* w = static_cast<TPNGWriter*>(png_get_io_ptr(Png));
    try {
        IESafeWrite(w->Stream, w->Aborting, Data, int64_t(Length));
    } catch (...) {
        w->Aborting = true;
    }
}

void FlushData(png_structp) {}

uint8_t TPNGWriter::Index(const TIERGBPixel& Color) {
    const int32_t index = Quantizer->RGBIndex(Color);
    return uint8_t(index >= 0 ? index : IEFindNearestColor(Palette, Color));
}

void TPNGWriter::Prepare(TIEBitmap& Bitmap) {
    const bool single = Params.SamplesPerPixel == 1;
    if (single && Params.BitsPerSample != 1 && Params.BitsPerSample != 8 &&
        Params.BitsPerSample != 16)
        Params.BitsPerSample = 8;
    // MakeRow reads one alpha byte for each image pixel, so a mask that is smaller than the bitmap
    // or not 8 bits deep is ignored and the file is written opaque.
    const bool masked = Mask && !Mask->Full && Mask->BitsPerPixel == 8 &&
                        Mask->Width >= Bitmap.Width() && Mask->Height >= Bitmap.Height();
    const TIEPixelFormat source = Bitmap.PixelFormat();
    if (single && Params.BitsPerSample == 1) {
        Image = &IEBilevelWorkImage(Bitmap, Holder);
        ColorType = PNG_COLOR_TYPE_GRAY;
        Depth = 1;
        return;
    }
    if (!single) {
        Image = &IERGBWorkImage(Bitmap, Holder);
        ColorType = masked ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        Kind = masked ? TRowKind::BGRA : TRowKind::Scanline;
        return;
    }
    // Gray and palette bitmaps are read in their own format, which keeps 16-bit levels; a mask
    // forces the RGB image because Indices rows look up RGB pixels.
    const bool own = source == ie8g || source == ie16g || source == ie8p;
    Image = own && !masked ? &Bitmap : &IERGBWorkImage(Bitmap, Holder);
    ColorType = PNG_COLOR_TYPE_PALETTE;
    Depth = Params.BitsPerSample;
    if (masked) {
        // Entry 0 is the background, fully transparent; the image's colours follow.
        MaskPath = true;
        Depth = 8;
        // BitsPerSample is 8 or 16 by now, so the shift gives 256 or 65536 and n is 255: one of
        // the 256 entries is left for the background.
        const int32_t n = std::min(1 << Params.BitsPerSample, 255);
        Quantizer =
            std::make_unique<TIEQuantizer>(*Image, std::span(Palette).first(size_t(n)), 255, n);
        // The ranges overlap, so the copy runs from the end: entry 254 moves to 255 first and
        // entry 0 to 1 last.
        std::copy_backward(Palette.begin(), Palette.begin() + n, Palette.begin() + n + 1);
        Palette[0] = Params.PNGBackground;
        FilePalette.resize(size_t(std::min(n + 1, 256)));
        Kind = TRowKind::Indices;
    } else {
        Quantizer = std::make_unique<TIEQuantizer>(*Image, Palette, 255, 256);
        if (Quantizer->IsGray()) {
            ColorType = PNG_COLOR_TYPE_GRAY;
            Kind = Depth == 16 ? TRowKind::Gray16 : TRowKind::Gray8;
        } else {
            // PNG has no palette of 16-bit indices: a colour image asked for 16 bits gets the
            // palette of 8-bit indices it gets for 8 bits.
            Depth = 8;
            FilePalette.resize(256);
            Kind = Image->PixelFormat() == ie8p ? TRowKind::Scanline : TRowKind::Indices;
        }
    }
    for (size_t i = 0; i < FilePalette.size(); ++i)
        FilePalette[i] = {Palette[i].r, Palette[i].g, Palette[i].b};
}

void TPNGWriter::PrepareTexts() {
    const size_t count = std::min(Params.PNGTextKeys.size(), Params.PNGTextValues.size());
    // The reserve is required, not just faster: Texts keeps raw pointers into these strings, and
    // short strings hold their characters inside the object, so a reallocation would leave the
    // pointers dangling.
    TextStore.reserve(count * 2);
    Texts.resize(count);
    for (size_t i = 0; i < count; ++i) {
        bool keyFits = true, textFits = true;
        TextStore.push_back(png::UTF8ToLatin1(Params.PNGTextKeys[i], keyFits));
        std::string latin1 = png::UTF8ToLatin1(Params.PNGTextValues[i], textFits);
        // Texts with characters outside Latin-1 go as international text, in UTF-8.
        TextStore.push_back(textFits ? std::move(latin1) : Params.PNGTextValues[i]);
        png_text& t = Texts[i];
        t.compression = textFits ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        t.key = TextStore[i * 2].data();
        t.text = TextStore[i * 2 + 1].data();
        (textFits ? t.text_length : t.itxt_length) = TextStore[i * 2 + 1].size();
    }
}

// The result points into the bitmap or into Row and holds until the next call, which may reuse
// Row. Interlaced files ask for the same Y once per pass, so a call must not change the image.
const uint8_t* TPNGWriter::MakeRow(int32_t Y) {
    const uint8_t* in = Image->GetScanline(Y);
    const int32_t width = Image->Width();
    const TIEPixelFormat format = Image->PixelFormat();
    const auto* pixels = reinterpret_cast<const TIERGBPixel*>(in);
    uint8_t* out = Row.data();
    switch (Kind) {
    case TRowKind::Scanline:
        return in;
    case TRowKind::Indices:
        for (int32_t x = 0; x < width; ++x)
            out[x] = Index(pixels[x]);
        if (MaskPath) {
            const uint8_t* alpha = Mask->GetScanline(Y);
            // There is no partial alpha in this form: alpha 254 already gives entry 0, while alpha
            // 255 turns index 7 into 8.
            for (int32_t x = 0; x < width; ++x)
                out[x] = alpha[x] == 255 ? uint8_t(out[x] + 1) : 0;
        }
        break;
    case TRowKind::Gray8:
    case TRowKind::Gray16:
        // Levels pass through 16 bits whatever the source: 200 becomes 200 * 257 = 51400 (0xC8C8),
        // whose high byte is 200 again for Gray8. Gray16 stores the high byte first, as PNG
        // requires.
        for (int32_t x = 0; x < width; ++x) {
            uint16_t v;
            if (format == ie16g)
                v = reinterpret_cast<const uint16_t*>(in)[x];
            else if (format == ie8g)
                v = uint16_t(in[x] * 257);
            else if (format == ie8p)
                v = uint16_t(Image->GetPaletteColor(in[x]).r * 257);
            else
                v = uint16_t(Index(pixels[x]) * 257);
            if (Kind == TRowKind::Gray8)
                out[x] = uint8_t(v >> 8);
            else
                out[2 * x] = uint8_t(v >> 8), out[2 * x + 1] = uint8_t(v);
        }
        break;
    case TRowKind::BGRA: {
        const uint8_t* alpha = Mask->GetScanline(Y);
        for (int32_t x = 0; x < width; ++x, out += 4) {
            std::memcpy(out, &pixels[x], 3);
            out[3] = alpha[x];
        }
        break;
    }
    }
    return Row.data();
}

void TPNGWriter::RowDone(int64_t Rows) {
    // Rows counts across the passes: at height 200 with 7 passes, row 700 of 1400 gives 50. The
    // 64-bit product keeps large counts from overflowing.
    const auto percent = int32_t(Rows * 100 / (int64_t(Image->Height()) * Passes));
    if (percent != LastPercent) {
        LastPercent = percent;
        IEFireProgress(Progress, percent);
    }
}

// The libpng part of a write. Only trivially destructible locals here: libpng leaves by
// png_longjmp. False when libpng failed.
bool RunWrite(TPNGWriter& W) {
    // png_longjmp from OnError lands here with a nonzero value. No local is read on that path, as
    // its value may be lost in the jump.
    if (setjmp(png_jmpbuf(W.Png)))
        return false;
    png_set_write_fn(W.Png, &W, WriteData, FlushData);
    const auto width = uint32_t(W.Image->Width()), height = uint32_t(W.Image->Height());
    png_set_IHDR(W.Png, W.Info, width, height, W.Depth, W.ColorType,
                 W.Params.PNGInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!W.FilePalette.empty())
        png_set_PLTE(W.Png, W.Info, W.FilePalette.data(), int(W.FilePalette.size()));
    if (W.MaskPath) {
        png_byte transparent = 0;
        // One alpha byte covers entry 0; palette entries past the end of this chunk count as
        // opaque.
        png_set_tRNS(W.Png, W.Info, &transparent, 1, nullptr);
    }
    // Dots per inch to pixels per metre: 300 * 100 / 2.54 is 11811.02, written as 11811.
    const auto ppm = [](int32_t dpi) { return png_uint_32(std::lround(dpi * 100 / 2.54)); };
    if (W.Params.DpiX() > 0 && W.Params.DpiY() > 0)
        png_set_pHYs(W.Png, W.Info, ppm(W.Params.DpiX()), ppm(W.Params.DpiY()),
                     PNG_RESOLUTION_METER);
    switch (W.Params.PNGRowFilter) {
    case 0:
        png_set_filter(W.Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        break;
    case 1:
        png_set_filter(W.Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        break;
    case 2:
        png_set_filter(W.Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
        break;
    default:
        break;
    }
    png_set_bKGD(W.Png, W.Info, &W.Background);
    png_set_compression_level(W.Png, std::clamp(W.Params.PNGCompressionLevel, 0, 9));
    // Larger data chunks: fewer stream writes and chunk checksums per image.
    png_set_compression_buffer_size(W.Png, kDataChunk);
    // The swap works on libpng's copy of the row, so the bitmap's scanline stays as it is. Palette
    // files carry the colour bit too, but libpng swaps only RGB and RGBA pixels and leaves indices
    // alone.
    if (W.ColorType & PNG_COLOR_MASK_COLOR)
        png_set_bgr(W.Png);
    if (!W.Texts.empty())
        png_set_text(W.Png, W.Info, W.Texts.data(), int(W.Texts.size()));
    png_write_info(W.Png, W.Info);
    // 7 passes for Adam7, otherwise 1. Each pass is fed the full set of rows and libpng picks the
    // pixels it needs. RowDone divides by this count, so it must be set before the first row.
    W.Passes = png_set_interlace_handling(W.Png);
    int64_t rows = 0;
    for (int32_t pass = 0; pass < W.Passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) {
            png_write_row(W.Png, W.MakeRow(int32_t(y)));
            W.RowDone(++rows);
            // An abort is not a libpng failure: it returns True without writing the end chunk, the
            // stream keeps an unfinished file and IEWritePNG does not raise.
            if (W.Aborting)
                return true;
        }
    png_write_end(W.Png, W.Info);
    return true;
}

// The background chunk at the file's depth: a palette index (0, the transparent entry, under
// a mask), a gray level, or the colour.
png_color_16 BackgroundChunk(TPNGWriter& W) {
    const TIERGBPixel& c = W.Params.PNGBackground;
    png_color_16 chunk{};
    // Tested before the colour bit because the palette type contains that bit. Without a mask the
    // index comes from the quantizer, so Prepare must have run.
    if (W.ColorType == PNG_COLOR_TYPE_PALETTE) {
        chunk.index = W.MaskPath ? 0 : W.Index(c);
    } else if (W.ColorType & PNG_COLOR_MASK_COLOR) {
        chunk.red = c.r, chunk.green = c.g, chunk.blue = c.b;
    } else {
        const int32_t gray = IERGB2Gray(c);
        // A gray of 200 becomes 51400 at 16 bits, 1 at 1 bit (200 >> 7) and stays 200 at 8 bits.
        chunk.gray = uint16_t(W.Depth == 16 ? gray * 257 : W.Depth == 1 ? gray >> 7 : gray);
    }
    return chunk;
}

} // namespace

void IEWritePNG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, const TIEMask* Mask) {
    bool ownFlag = false;
    TPNGWriter writer{Stream, Params, Progress, Mask,
                      Progress.Aborting ? *Progress.Aborting : ownFlag};
    writer.Png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png::OnError, png::OnWarning);
    if (writer.Png)
        writer.Info = png_create_info_struct(writer.Png);
    if (!writer.Info || Bitmap.Width() <= 0 || Bitmap.Height() <= 0)
        throw platform::EInvalidGraphic("Error on creating PNG");
    writer.Prepare(Bitmap);
    writer.PrepareTexts();
    writer.Background = BackgroundChunk(writer);
    // Four bytes per pixel fit the widest kind, BGRA; the width is known only once Prepare has set
    // Image.
    writer.Row.resize(size_t(writer.Image->Width()) * 4);
    if (!RunWrite(writer))
        throw platform::EInvalidGraphic("Error on creating PNG");
}

} // namespace imaging
