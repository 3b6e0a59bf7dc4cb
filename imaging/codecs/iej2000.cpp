#include "imaging/codecs/iej2000.h"

#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iej2000_opj.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace imaging {

namespace {

// Reads Count bytes at Position; the stream's position is put back.
bool ReadAt(platform::TStream& Stream, int64_t Position, uint8_t* Out, int64_t Count) {
    const int64_t kept = Stream.Position();
    Stream.SetPosition(Position);
    const bool whole = Stream.Position() == Position && IEReadSome(Stream, Out, Count) == Count;
    Stream.SetPosition(kept);
    return whole;
}

template <size_t N> bool ReadHeadKept(platform::TStream& Stream, std::array<uint8_t, N>& Head) {
    return ReadAt(Stream, Stream.Position(), Head.data(), int64_t(N));
}

// The colour model of a decoded image, the components that carry it and the alpha component.
struct TJ2000Layout {
    enum TModel : uint8_t { jmGray, jmRGB, jmYCbCr } Model;
    std::array<uint32_t, 3> Components{};
    std::optional<uint32_t> Alpha;
    uint32_t Count() const { return Model == jmGray ? 1 : 3; }
};

bool Usable(const opj_image_comp_t& Comp) {
    return Comp.prec >= 1 && Comp.prec <= 31 && Comp.dx != 0 && Comp.dy != 0;
}

// The model of the image's colour space (code streams by their component count); nothing for
// colour spaces the reader does not take, for missing components and unusable precisions.
std::optional<TJ2000Layout> LayoutOf(const opj_image_t& Image) {
    TJ2000Layout layout{};
    switch (Image.color_space) {
    case OPJ_CLRSPC_GRAY:
        layout.Model = TJ2000Layout::jmGray;
        break;
    case OPJ_CLRSPC_SRGB:
        layout.Model = TJ2000Layout::jmRGB;
        break;
    case OPJ_CLRSPC_SYCC:
        layout.Model = TJ2000Layout::jmYCbCr;
        break;
    case OPJ_CLRSPC_UNSPECIFIED:
        layout.Model = Image.numcomps <= 2 ? TJ2000Layout::jmGray : TJ2000Layout::jmRGB;
        break;
    default:
        return std::nullopt;
    }
    // The colour components in file order; a colour without its own falls back to the
    // component of its index.
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < Image.numcomps; ++i)
        if (Image.comps[i].alpha == 0)
            colours.push_back(i);
        else if (!layout.Alpha)
            layout.Alpha = i;
    for (uint32_t c = 0; c < layout.Count(); ++c) {
        layout.Components[c] = c < colours.size() ? colours[c] : c;
        if (layout.Components[c] >= Image.numcomps || !Usable(Image.comps[layout.Components[c]]))
            return std::nullopt;
    }
    // Without a channel definition, one component beyond the colours is their alpha.
    if (!layout.Alpha && Image.numcomps == layout.Count() + 1)
        layout.Alpha = layout.Count();
    if (layout.Alpha && !Usable(Image.comps[*layout.Alpha]))
        layout.Alpha.reset();
    if (Image.x1 <= Image.x0 || Image.y1 <= Image.y0 || Image.x1 - Image.x0 > INT32_MAX ||
        Image.y1 - Image.y0 > INT32_MAX)
        return std::nullopt;
    return layout;
}

// Whether the size the header claims is one to decode: within what Bytes of data can encode,
// and libopenjp2's samples (it holds every component whole, 32 bits a sample) within a quarter
// of the machine's memory. The peer codes a flat image in a few hundred bytes whatever its
// size; beyond those, a byte of JPEG 2000 data stands for far fewer than 4,096 pixels (the
// peer's lossy coding at a ratio of 1000 gives a byte for every 300 pixels or so).
bool ClaimFits(const opj_image_t& Image, int64_t Bytes) {
    constexpr double kMostPixelsPerByte = 4096;
    const auto side = [](uint32_t From, uint32_t To, uint32_t Step) {
        return Step == 0 || To <= From
                   ? 0
                   : (int64_t(To) + Step - 1) / Step - (int64_t(From) + Step - 1) / Step;
    };
    int64_t samples = 0;
    for (uint32_t c = 0; c < Image.numcomps; ++c)
        samples += side(Image.x0, Image.x1, Image.comps[c].dx) *
                   side(Image.y0, Image.y1, Image.comps[c].dy);
    return IEClaimFits(side(Image.x0, Image.x1, 1), side(Image.y0, Image.y1, 1), Bytes,
                       kMostPixelsPerByte, TIEDataCover::Partial) &&
           samples <= IEGetPhysicalMemory(false) / 4 / int64_t(sizeof(OPJ_INT32));
}

// Every tile has at least one tile-part, and a tile-part takes at least its SOT segment
// (12 bytes) and the SOD marker (2).
constexpr int64_t kSmallestTilePart = 14;

// Where the code stream of the file at Entry starts and how many bytes it spans: the file
// itself for a bare code stream; for a JP2 file the contents of its contiguous code-stream box
// ("jp2c"), found as OpenJPEG finds it, walking the top-level boxes. Nothing when there is none.
std::optional<std::pair<int64_t, int64_t>> CodeStreamSpan(platform::TStream& Stream, int64_t Entry,
                                                          bool JP2) {
    const int64_t end = Stream.Size();
    if (!JP2)
        return std::pair{Entry, end - Entry};
    for (int64_t box = Entry; box + 8 <= end;) {
        uint8_t head[16];
        if (!ReadAt(Stream, box, head, 8))
            return std::nullopt;
        // A length of 1 is followed by a 64-bit length; 0 runs to the end of the file.
        int64_t length = platform::GetBE32(head), headLength = 8;
        if (length == 1) {
            if (!ReadAt(Stream, box + 8, head + 8, 8))
                return std::nullopt;
            const uint64_t wide =
                uint64_t(platform::GetBE32(head + 8)) << 32 | platform::GetBE32(head + 12);
            length = wide > uint64_t(end - box) ? end - box : int64_t(wide);
            headLength = 16;
        } else if (length == 0) {
            length = end - box;
        }
        if (length < headLength)
            return std::nullopt;
        if (platform::GetBE32(head + 4) == 0x6A703263) // "jp2c"
            return std::pair{box + headLength, std::min(length, end - box) - headLength};
        box += length;
    }
    return std::nullopt;
}

// Whether the tiles the code stream's image and tile size segment (SIZ, right after its start
// marker) claims can each have a tile-part with a packet of every component in the code
// stream's bytes. OpenJPEG allocates the coding parameters of every tile and component (five
// kilobytes a tile, one more a component) while reading the header: a few hundred bytes
// claiming tens of thousands of tiles, or a few kilobytes claiming hundreds of tiles of a
// thousand components, would cost it seconds and gigabytes. A segment whose tile grid OpenJPEG
// refuses anyway (a tile side of 0, no image right of or below the grid's origin) is left to
// it.
bool TilesFit(platform::TStream& Stream, bool JP2) {
    const auto span = CodeStreamSpan(Stream, Stream.Position(), JP2);
    uint8_t siz[42];
    if (!span || !ReadAt(Stream, span->first, siz, sizeof(siz)) ||
        platform::GetBE16(siz) != 0xFF4F || platform::GetBE16(siz + 2) != 0xFF51)
        return false;
    const auto tilesAlong = [&siz](size_t Size, size_t TileSize, size_t TileOrigin) -> int64_t {
        const int64_t size = platform::GetBE32(siz + Size),
                      tile = platform::GetBE32(siz + TileSize),
                      origin = platform::GetBE32(siz + TileOrigin);
        return tile == 0 || size <= origin ? 0 : (size - origin + tile - 1) / tile;
    };
    const int64_t tiles = tilesAlong(8, 24, 32) * tilesAlong(12, 28, 36);
    // A tile's packets take at least a byte for each component.
    const int64_t components = platform::GetBE16(siz + 40);
    return tiles <= span->second / (kSmallestTilePart + components);
}

void FillParams(const opj_image_t& Image, const TJ2000Layout& Layout, TIOParamsVals& Params) {
    Params.Width = int32_t(Image.x1 - Image.x0);
    Params.Height = int32_t(Image.y1 - Image.y0);
    Params.StoredWidth = Params.Width;
    Params.StoredHeight = Params.Height;
    Params.BitsPerSample = int32_t(Image.comps[Layout.Components[0]].prec);
    Params.SamplesPerPixel = Layout.Model == TJ2000Layout::jmGray ? 1 : 3;
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    Params.FilePalette.clear();
}

// One component seen through the image's grid: the sample index of every image column, the
// row of every image row (0 outside the component), and the shift to 8 bits.
class TComponentMap {
public:
    TComponentMap(const opj_image_t& Image, const opj_image_comp_t& Comp, int32_t Width,
                  int32_t Height)
        : fData(Comp.data), fWidth(Comp.w), fColumns(size_t(Width)), fRows(size_t(Height)),
          fShift(32 - Comp.prec), fOffset(Comp.sgnd ? uint32_t(1) << (Comp.prec - 1) : 0) {
        Map(fColumns, Image.x0, Comp.dx, Comp.x0, Comp.w);
        Map(fRows, Image.y0, Comp.dy, Comp.y0, Comp.h);
        fDirect = true;
        for (size_t i = 0; i < fColumns.size() && fDirect; ++i)
            fDirect = fColumns[i] == i;
    }
    // The 8-bit samples of image row Y; signed samples are moved up by half their range first.
    void Convert(int32_t Y, uint8_t* Out) const {
        const OPJ_INT32* row = fData + size_t(fRows[size_t(Y)]) * fWidth;
        const uint32_t shift = fShift, offset = fOffset;
        const size_t width = fColumns.size();
        if (fDirect) {
            for (size_t x = 0; x < width; ++x)
                Out[x] = uint8_t(((uint32_t(row[x]) + offset) << shift) >> 24);
        } else {
            const uint32_t* columns = fColumns.data();
            for (size_t x = 0; x < width; ++x)
                Out[x] = uint8_t(((uint32_t(row[columns[x]]) + offset) << shift) >> 24);
        }
    }

private:
    static void Map(std::vector<uint32_t>& Out, uint32_t ImageStart, uint32_t Step,
                    uint32_t CompStart, uint32_t CompSize) {
        for (size_t i = 0; i < Out.size(); ++i) {
            const int64_t index = int64_t((uint64_t(ImageStart) + i) / Step) - int64_t(CompStart);
            Out[i] = index < 0 || index >= int64_t(CompSize) ? 0 : uint32_t(index);
        }
    }
    const OPJ_INT32* fData;
    size_t fWidth;
    std::vector<uint32_t> fColumns, fRows;
    uint32_t fShift, fOffset;
    bool fDirect; // every column is its own sample
};

uint8_t Clamp8(int32_t V) {
    return uint8_t(std::clamp(V, 0, 255));
}

// Writes the decoded image into Bitmap (its alpha component into the alpha channel), row by row
// with progress; stops early on abort. Each row's components are first brought to 8 bits side
// by side, then laid out as pixels.
void StoreRows(const opj_image_t& Image, const TJ2000Layout& Layout, TIEBitmap& Bitmap,
               TIEProgressRecord& Progress) {
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    std::vector<TComponentMap> maps;
    for (uint32_t c = 0; c < Layout.Count(); ++c)
        maps.emplace_back(Image, Image.comps[Layout.Components[c]], width, height);
    std::optional<TComponentMap> alphaMap;
    TIEBitmap* alpha = nullptr;
    if (Layout.Alpha) {
        alphaMap.emplace(Image, Image.comps[*Layout.Alpha], width, height);
        alpha = Bitmap.EnsureAlphaChannel();
        alpha->Full = false;
    }
    std::vector<uint8_t> planes(size_t(width) * maps.size());
    const uint8_t* a = planes.data();
    const uint8_t* b = a + (maps.size() > 1 ? width : 0);
    const uint8_t* c = a + (maps.size() > 2 ? 2 * width : 0);
    const bool bilevel = Bitmap.PixelFormat() == ie1g;
    const TIEJ2000YCbCrTables& t = IEJ2000YCbCrTables;
    TIERowProgress progress(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        for (size_t m = 0; m < maps.size(); ++m)
            maps[m].Convert(y, planes.data() + m * size_t(width));
        if (alphaMap)
            alphaMap->Convert(y, alpha->GetScanline(y));
        uint8_t* row = Bitmap.GetScanline(y);
        if (bilevel) {
            for (int32_t x = 0; x < width; ++x)
                IESetBit(row, x, a[x] != 0);
        } else if (Layout.Model == TJ2000Layout::jmGray) {
            for (int32_t x = 0; x < width; ++x, row += 3)
                row[0] = row[1] = row[2] = a[x];
        } else if (Layout.Model == TJ2000Layout::jmRGB) {
            for (int32_t x = 0; x < width; ++x, row += 3) {
                row[0] = c[x];
                row[1] = b[x];
                row[2] = a[x];
            }
        } else {
            for (int32_t x = 0; x < width; ++x, row += 3) {
                const int32_t luma = a[x], cb = b[x], cr = c[x];
                row[0] = Clamp8(luma + t.CbToBlue[size_t(cb)]);
                row[1] = Clamp8(luma + t.CbToGreen[size_t(cb)] + t.CrToGreen[size_t(cr)]);
                row[2] = Clamp8(luma + t.CrToRed[size_t(cr)]);
            }
        }
        progress.Row(y);
        if (IEAborted(Progress))
            return;
    }
}

} // namespace

void IEJ2000UnitInit() {
    constexpr float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    auto& t = IEJ2000YCbCrTables;
    for (int i = 0; i < 256; ++i) {
        const float v = float(i - 128);
        t.CrToRed[size_t(i)] = int32_t(platform::Round(v * (2 - 2 * kr)));
        t.CbToBlue[size_t(i)] = int32_t(platform::Round(v * (2 - 2 * kb)));
        t.CrToGreen[size_t(i)] = -int32_t(platform::Round(v * kr * (2 - 2 * kr) / kg));
        t.CbToGreen[size_t(i)] = -int32_t(platform::Round(v * kb * (2 - 2 * kb) / kg));
    }
}

bool IETryJP2(platform::TStream& Stream) {
    std::array<uint8_t, 12> head{};
    return ReadHeadKept(Stream, head) && platform::GetBE32(head.data()) == 12 &&
           platform::GetBE32(head.data() + 4) == 0x6A502020 &&
           platform::GetBE32(head.data() + 8) == 0x0D0A870A;
}

bool IETryJ2K(platform::TStream& Stream) {
    std::array<uint8_t, 4> head{};
    return ReadHeadKept(Stream, head) && platform::GetBE16(head.data()) == 0xFF4F &&
           platform::GetBE16(head.data() + 2) == 0xFF51;
}

void IEReadJ2000(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                 TIEProgressRecord& Progress, bool ParamsOnly) {
    OPJ_CODEC_FORMAT format;
    if (IETryJP2(Stream))
        format = OPJ_CODEC_JP2;
    else if (IETryJ2K(Stream))
        format = OPJ_CODEC_J2K;
    else
        return IESetAbort(Progress);
    if (!TilesFit(Stream, format == OPJ_CODEC_JP2))
        return IESetAbort(Progress);

    TOpjMessages messages;
    TOpjStreamTarget target{&Stream, Stream.Position()};
    TOpjStream stream = IEOpenOpjStream(target, true);
    TOpjCodec codec(opj_create_decompress(format));
    if (!stream || !codec)
        return IEOpjFailed(Progress, messages);
    IESetOpjHandlers(codec.get(), messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* header = nullptr;
    const bool headerRead = opj_setup_decoder(codec.get(), &parameters) &&
                            opj_read_header(stream.get(), codec.get(), &header);
    TOpjImage image(header);
    if (!headerRead || !image)
        return IEOpjFailed(Progress, messages);
    auto layout = LayoutOf(*image);
    if (ParamsOnly) {
        if (!layout)
            return IEOpjFailed(Progress, messages);
        return FillParams(*image, *layout, Params);
    }

    if (!ClaimFits(*image, Stream.Size() - target.Entry))
        return IEOpjFailed(Progress, messages);
    // Decoding applies palettes and channel definitions: the layout is taken from its result.
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return IEOpjFailed(Progress, messages);
    layout = LayoutOf(*image);
    if (!layout)
        return IEOpjFailed(Progress, messages);
    auto decoded = [&](uint32_t Index) {
        const opj_image_comp_t& comp = image->comps[Index];
        return comp.data && comp.w != 0 && comp.h != 0;
    };
    for (uint32_t c = 0; c < layout->Count(); ++c)
        if (!decoded(layout->Components[c]))
            return IEOpjFailed(Progress, messages);
    if (layout->Alpha && !decoded(*layout->Alpha))
        layout->Alpha.reset();
    FillParams(*image, *layout, Params);
    const bool bilevel = Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1;
    if (!Bitmap.Allocate(Params.Width, Params.Height, bilevel ? ie1g : ie24RGB))
        return IEOpjFailed(Progress, messages);
    StoreRows(*image, *layout, Bitmap, Progress);
}

} // namespace imaging
