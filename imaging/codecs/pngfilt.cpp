#include "imaging/codecs/pngfilt.h"

#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/pngfilt_libpng.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

namespace imaging {

namespace {

constexpr png_uint_32 kMostChunksKept = 1000;
constexpr png_alloc_size_t kMostChunkBytes = 8000000;

void ReadData(png_structp Png, png_bytep Data, size_t Length) {
    auto* stream = static_cast<platform::TStream*>(png_get_io_ptr(Png));
    bool complete = false;
    try {
        complete = IEReadSome(*stream, Data, int64_t(Length)) == int64_t(Length);
    } catch (...) {
        complete = false;
    }
    if (!complete)
        png_error(Png, "Read Error");
    if ((png_get_io_state(Png) & PNG_IO_MASK_LOC) != PNG_IO_CHUNK_HDR || Length != 8)
        return;
    const int64_t left = stream->Size() - stream->Position();
    if (int64_t(png_get_uint_32(Data)) + 4 <= left)
        return;
    // libpng takes a chunk other than image data whole into memory (cleared) before it reads its
    // bytes: one longer than what is left of the stream cannot be complete, and is refused
    // before it is allocated.
    if (std::memcmp(Data + 4, "IDAT", 4) != 0)
        png_error(Png, "Chunk runs past the end");
    // Image data is inflated as it is read: a chunk cut short is taken as long as the bytes
    // left, so that the rows they hold are read. What comes after them (a check sum, the next
    // chunk) is missing, and libpng fails there.
    if (int64_t(png_get_uint_32(Data)) > left)
        png_save_uint_32(Data, png_uint_32(left));
}

// How rows reach the bitmap.
enum class TRowPath : uint8_t {
    Direct,   // libpng writes into the scanline
    Palette1, // 1-bit palette indices, expanded here
    Alpha,    // blue, green, red, alpha; split here into the scanline and the alpha channel
};

// The state of one read. Everything with a destructor lives here, outside the frames that
// libpng may jump across.
struct TPNGReader {
    platform::TStream& Stream;
    TIEBitmap& Bitmap;
    TIOParamsVals& Params;
    TIEProgressRecord& Progress;
    bool ParamsOnly;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    uint32_t Width = 0, Height = 0;
    int32_t Depth = 0, ColorType = 0, Passes = 1;
    TRowPath Path = TRowPath::Direct;
    TIEPixelFormat Format = ie24RGB;
    std::optional<TIEReadImage> Target{};
    TIEBitmap* Image = nullptr; // the allocated image the rows go to
    std::array<TIERGBPixel, 256> Palette{};
    std::vector<uint8_t> Buffer{}; // the rows of the Palette1 and Alpha paths
    size_t BufferRowBytes = 0;
    int64_t RowsRead = 0; // rows of all passes so far
    int32_t LastPercent = -1;

    ~TPNGReader() { png_destroy_read_struct(&Png, &Info, nullptr); }

    void TakeParams();
    void TakeTexts();
    void TakeBackground();
    void ChooseTransformations();
    bool PrepareBitmap();
    void StoreRow(uint32_t Y);
    void ClearUnread();
    uint8_t* RowTarget(uint32_t Y);
    void RowDone(int64_t Rows);
};

void TPNGReader::TakeParams() {
    png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, nullptr, nullptr, nullptr);
    Params.Width = Params.StoredWidth = int32_t(Width);
    Params.Height = Params.StoredHeight = int32_t(Height);
    Params.BitsPerSample = Depth;
    switch (ColorType) {
    case PNG_COLOR_TYPE_RGB:
        Params.SamplesPerPixel = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        Params.SamplesPerPixel = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        Params.SamplesPerPixel = 4;
        break;
    default:
        Params.SamplesPerPixel = 1;
    }
    Params.PNGInterlaced = png_get_interlace_type(Png, Info) != PNG_INTERLACE_NONE;
    // Pixels per metre to dots per inch, halves to even; other units give the defaults.
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    png_get_pHYs(Png, Info, &ppmX, &ppmY, &unit);
    const auto dpi = [&](png_uint_32 ppm) {
        return unit == PNG_RESOLUTION_METER ? int32_t(std::nearbyint(ppm / 100.0 * 2.54)) : 0;
    };
    Params.SetDpiX(dpi(ppmX) != 0 ? dpi(ppmX) : IEDefaultDPIX);
    Params.SetDpiY(dpi(ppmY) != 0 ? dpi(ppmY) : IEDefaultDPIY);
    Params.FilePalette.clear();
    png_colorp palette = nullptr;
    int count = 0;
    if (ColorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(Png, Info, &palette, &count)) {
        for (int i = 0; i < count && i < 256; ++i)
            Palette[size_t(i)] = {palette[i].blue, palette[i].green, palette[i].red};
        Params.FilePalette.assign(Palette.begin(), Palette.begin() + std::min(count, 256));
    }
    TakeTexts();
    TakeBackground();
}

// tEXt and zTXt are Latin-1, iTXt UTF-8; keywords are always Latin-1.
void TPNGReader::TakeTexts() {
    Params.PNGTextKeys.clear();
    Params.PNGTextValues.clear();
    png_textp texts = nullptr;
    const int count = png_get_text(Png, Info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& t = texts[i];
        const std::string_view text =
            t.text ? std::string_view(t.text, t.compression > 0 ? t.itxt_length : t.text_length)
                   : std::string_view();
        Params.PNGTextKeys.push_back(png::Latin1ToUTF8(t.key ? t.key : ""));
        Params.PNGTextValues.push_back(t.compression > 0 ? std::string(text)
                                                         : png::Latin1ToUTF8(text));
    }
}

// The background at 8 bits: 16-bit values by their high byte, gray levels scaled from the
// file's depth, palette files through their palette.
void TPNGReader::TakeBackground() {
    png_color_16p background = nullptr;
    if (!png_get_bKGD(Png, Info, &background) || !background)
        return;
    const auto level = [&](uint32_t v) {
        return uint8_t(Depth == 16 ? v >> 8 : Depth == 8 ? v : v * 255 / ((1u << Depth) - 1));
    };
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
        Params.PNGBackground = Palette[background->index];
    } else if (ColorType & PNG_COLOR_MASK_COLOR) {
        Params.PNGBackground = {level(background->blue), level(background->green),
                                level(background->red)};
    } else {
        const uint8_t gray = level(background->gray);
        Params.PNGBackground = {gray, gray, gray};
    }
}

void TPNGReader::ChooseTransformations() {
    const bool palette = ColorType == PNG_COLOR_TYPE_PALETTE;
    const bool gray = ColorType == PNG_COLOR_TYPE_GRAY;
    const bool native =
        Params.NativePixelFormat && (Depth == 8 || Depth == 16) && (palette || gray);
    const bool transparent = png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    if (native) {
        Format = palette ? ie8p : Depth == 8 ? ie8g : ie16g;
        if (Depth == 16)
            png_set_swap(Png);
    } else if (Depth == 1 && (palette || gray) && !transparent) {
        Format = palette ? ie24RGB : ie1g;
        Path = palette ? TRowPath::Palette1 : TRowPath::Direct;
    } else {
        // 1-bit files get here only with a transparency chunk, which becomes an alpha channel
        // as for the deeper ones.
        if (palette || (gray && Depth < 8)) {
            if (palette)
                png_set_palette_to_rgb(Png);
            else
                png_set_expand_gray_1_2_4_to_8(Png);
        }
        if (Depth == 16)
            png_set_strip_16(Png);
        if (Depth < 8)
            png_set_packing(Png);
        if (!(ColorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(Png);
        png_set_bgr(Png);
        if (transparent)
            png_set_tRNS_to_alpha(Png);
    }
    Passes = png_set_interlace_handling(Png);
}

bool TPNGReader::PrepareBitmap() {
    if (png_get_channels(Png, Info) == 4)
        Path = TRowPath::Alpha;
    // The file's rows, each behind its filter byte, inflated from what is left of the stream.
    const int64_t fileRowBytes = (int64_t(Width) * Depth * Params.SamplesPerPixel + 7) / 8;
    if (!IEClaimFits(Width, Height, Stream.Size() - Stream.Position(),
                     IERowPixelsPerByte(Width, fileRowBytes + 1, kIEDeflateExpansion),
                     TIEDataCover::Whole))
        return false;
    Target.emplace(Bitmap, Format);
    TIEBitmap& image = Target->Image();
    if (!image.Allocate(int32_t(Width), int32_t(Height), Format))
        return false;
    Image = &image;
    if (Format == ie8p)
        for (int32_t i = 0; i < 256; ++i)
            image.SetPaletteColor(i, Palette[size_t(i)]);
    if (Path == TRowPath::Alpha) {
        TIEBitmap* alpha = image.EnsureAlphaChannel();
        alpha->Full = false;
    }
    if (Path != TRowPath::Direct) {
        // Interlaced passes fill rows in place: each row keeps its own bytes until the end.
        BufferRowBytes = png_get_rowbytes(Png, Info);
        Buffer.assign(BufferRowBytes * (Passes > 1 ? Height : 1), 0);
    } else if (Passes > 1) {
        // Each pass writes only its own pixels into the rows: those no pass reaches are zero.
        for (uint32_t y = 0; y < Height; ++y)
            std::memset(image.GetScanline(int32_t(y)), 0, size_t(image.RowLen()));
    }
    return true;
}

uint8_t* TPNGReader::RowTarget(uint32_t Y) {
    if (Path == TRowPath::Direct)
        return Image->GetScanline(int32_t(Y));
    return Buffer.data() + (Passes > 1 ? size_t(Y) * BufferRowBytes : 0);
}

void TPNGReader::StoreRow(uint32_t Y) {
    const uint8_t* in = RowTarget(Y);
    auto* out = reinterpret_cast<TIERGBPixel*>(Image->GetScanline(int32_t(Y)));
    if (Path == TRowPath::Palette1) {
        for (uint32_t x = 0; x < Width; ++x)
            out[x] = Palette[in[x >> 3] >> (7 - (x & 7)) & 1];
    } else if (Path == TRowPath::Alpha) {
        uint8_t* alpha = Image->EnsureAlphaChannel()->GetScanline(int32_t(Y));
        for (uint32_t x = 0; x < Width; ++x, in += 4) {
            out[x] = {in[0], in[1], in[2]};
            alpha[x] = in[3];
        }
    }
}

// A read that stopped early (a file cut short, damaged data, the abort flag) leaves zero bytes
// where its rows did not reach, in the image and its alpha channel, whatever the bitmap held
// before: a cut file shows the same pixels whichever storage it is read into.
void TPNGReader::ClearUnread() {
    if (!Image || RowsRead == int64_t(Height) * Passes)
        return;
    if (Passes > 1) {
        // The rows are whole in the buffer, zero where no pass reached; the direct path's rows
        // were cleared before the first pass.
        if (Path != TRowPath::Direct)
            for (uint32_t y = 0; y < Height; ++y)
                StoreRow(y);
        return;
    }
    for (auto y = int32_t(RowsRead); y < int32_t(Height); ++y) {
        std::memset(Image->GetScanline(y), 0, size_t(Image->RowLen()));
        if (Path == TRowPath::Alpha)
            std::memset(Image->EnsureAlphaChannel()->GetScanline(y), 0, Width);
    }
}

void TPNGReader::RowDone(int64_t Rows) {
    const auto percent = int32_t(Rows * 100 / (int64_t(Height) * Passes));
    if (percent != LastPercent) {
        LastPercent = percent;
        IEFireProgress(Progress, percent);
    }
}

// The libpng part of a read. Only trivially destructible locals here: libpng leaves by
// png_longjmp. False when libpng failed.
bool RunRead(TPNGReader& R) {
    if (setjmp(png_jmpbuf(R.Png)))
        return false;
    png_set_read_fn(R.Png, &R.Stream, ReadData);
    // Ancillary chunks kept, and the bytes a compressed one (text, ICC profile) may inflate to.
    png_set_chunk_cache_max(R.Png, kMostChunksKept);
    png_set_chunk_malloc_max(R.Png, kMostChunkBytes);
    png_read_info(R.Png, R.Info);
    R.TakeParams();
    R.ChooseTransformations();
    png_read_update_info(R.Png, R.Info);
    if (R.ParamsOnly)
        return true;
    if (!R.PrepareBitmap()) {
        IESetAbort(R.Progress);
        return true;
    }
    for (int32_t pass = 0; pass < R.Passes; ++pass)
        for (uint32_t y = 0; y < R.Height; ++y) {
            png_read_row(R.Png, R.RowTarget(y), nullptr);
            if (pass == R.Passes - 1)
                R.StoreRow(y);
            R.RowDone(++R.RowsRead);
            if (IEAborted(R.Progress))
                return true;
        }
    png_read_end(R.Png, nullptr);
    return true;
}

} // namespace

bool IETryPNG(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    std::array<uint8_t, 8> head{};
    const bool complete = IEReadSome(Stream, head.data(), 8) == 8;
    Stream.SetPosition(start);
    return complete && png_sig_cmp(head.data(), 0, 8) == 0;
}

void IEReadPNG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly) {
    try {
        TPNGReader reader{Stream, Bitmap, Params, Progress, ParamsOnly};
        reader.Png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png::OnError, png::OnWarning);
        if (reader.Png)
            reader.Info = png_create_info_struct(reader.Png);
        if (!reader.Info || !RunRead(reader))
            IESetAbort(Progress);
        reader.ClearUnread();
        if (reader.Target)
            reader.Target->HandOver(Progress);
    } catch (...) {
        IESetAbort(Progress);
    }
}

} // namespace imaging
