/*
 * Reads one chosen frame of a GIF stream into a bitmap, and writes a bitmap as a one-frame GIF.
 * Reading walks the blocks in stream order: the header and global table go into a TFrameReader,
 * graphic control bytes are added on the way to the wanted descriptor, and ReadFrame then turns
 * the image data into indices, pixels and a mask. The walk goes on past that frame, because the
 * image count and the comments belong to the whole file. Writing first reduces the picture to one
 * index byte per pixel plus a palette, and only then sends header, LZW data, comments and trailer,
 * in that order. Both directions check the abort state in Progress between stages.
 */
#include "imaging/codecs/giffilt.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace imaging {

namespace {

constexpr uint8_t kExtension = 0x21, kDescriptor = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kComment = 0xFE;

using TColorTable = std::array<TIERGBPixel, 256>;

// Reads Count entries of red, green, blue into Table as blue, green, red; the rest black.
bool ReadColorTable(platform::TStream& Stream, int32_t Count, TColorTable& Table) {
    // Zeroed, so entries that a short read does not reach come out black; 768 bytes hold the
    // largest table, 256 entries of 3.
    std::array<uint8_t, 768> bytes{};
    const bool complete = IEReadSome(Stream, bytes.data(), Count * 3) == Count * 3;
    // Padding to 256 entries lets any index byte be looked up without a range check, and clears
    // what an earlier frame left in a reused table.
    Table.fill({0, 0, 0});
    for (int32_t i = 0; i < Count; ++i)
        Table[size_t(i)] = {bytes[size_t(i) * 3 + 2], bytes[size_t(i) * 3 + 1],
                            bytes[size_t(i) * 3]};
    return complete;
}

// Skips a chain of sub-blocks up to its 0 length or the end of the stream.
void SkipSubBlocks(platform::TStream& Stream) {
    uint8_t length;
    // A length that points past the end is not checked here; the loop relies on the next one-byte
    // read failing.
    while (Stream.Read(&length, 1) == 1 && length != 0)
        Stream.Seek(length, platform::soCurrent);
}

// Whether the chain of sub-blocks from the stream's position ends with its 0 length inside the
// stream.
bool SubBlocksEnd(platform::TStream& Stream) {
    const int64_t size = Stream.Size();
    uint8_t length;
    while (Stream.Read(&length, 1) == 1) {
        if (length == 0)
            return true;
        // Landing exactly on the end also counts as cut, because no byte is left for the 0 length:
        // with a size of 100, position 100 gives false, while 99 leaves one more byte to look at.
        if (Stream.Seek(length, platform::soCurrent) >= size)
            return false;
    }
    return false;
}

// One comment line per sub-block whose text up to its first zero byte is not empty.
void ReadComments(platform::TStream& Stream, std::vector<std::string>& Comments) {
    uint8_t length;
    std::array<char, 256> text{};
    while (Stream.Read(&length, 1) == 1 && length != 0) {
        const auto got = size_t(IEReadSome(Stream, text.data(), length));
        // The search stops at the bytes just read, since the buffer behind them may still hold
        // text of a longer, earlier sub-block.
        const size_t end = std::find(text.begin(), text.begin() + got, '\0') - text.begin();
        if (end > 0)
            Comments.emplace_back(text.data(), end);
    }
}

// The bytes of a graphic control block (packed, delay, transparent index) into Control.
void ReadGraphicControl(platform::TStream& Stream, std::array<uint8_t, 4>& Control) {
    uint8_t length;
    if (Stream.Read(&length, 1) != 1)
        return;
    std::array<uint8_t, 255> data{};
    // The whole declared length is consumed, even beyond the four bytes kept, so that
    // SkipSubBlocks starts on a length byte.
    IEReadSome(Stream, data.data(), length);
    // A block shorter than four bytes replaces only the leading ones; the others keep their former
    // values.
    std::copy_n(data.begin(), std::min<size_t>(length, Control.size()), Control.begin());
    SkipSubBlocks(Stream);
}

// Fills Bitmap (allocated at the frame size) from the frame's indices.
void StoreFrame(TIEBitmap& Bitmap, const uint8_t* Indices, int32_t Width, int32_t Height,
                const TColorTable& Table) {
    const TIEPixelFormat format = Bitmap.PixelFormat();
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* in = Indices + size_t(y) * size_t(Width);
        uint8_t* out = Bitmap.GetScanline(y);
        if (format == ie8p) {
            // The indices are stored unchanged, since ReadFrame has already put the colours into
            // the bitmap's palette.
            std::memcpy(out, in, size_t(Width));
        } else if (format == ie24RGB) {
            auto* pixels = reinterpret_cast<TIERGBPixel*>(out);
            for (int32_t x = 0; x < Width; ++x)
                pixels[x] = Table[in[x]];
        } else {
            // The row starts black and only index 1 sets a bit, leftmost pixel in the highest bit:
            // x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Any other index stays black.
            std::memset(out, 0, size_t(Width + 7) / 8);
            for (int32_t x = 0; x < Width; ++x)
                if (in[x] == 1)
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
}

// 0 where the frame shows its transparent index; nil when no pixel does.
void MakeMask(std::unique_ptr<TIEMask>& Mask, const uint8_t* Indices, int32_t Width, int32_t Height,
              uint8_t Transparent) {
    if (!Mask)
        Mask = std::make_unique<TIEMask>();
    Mask->AllocateBits(Width, Height, 8);
    Mask->Fill(255);
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* in = Indices + size_t(y) * size_t(Width);
        uint8_t* out = Mask->GetScanline(y);
        for (int32_t x = 0; x < Width; ++x)
            if (in[x] == Transparent)
                out[x] = 0;
    }
    // The loop above wrote straight into the scanlines, so Full has to be brought up to date
    // before it is tested.
    Mask->SyncFull();
    if (Mask->Full)
        Mask.reset();
    else
        Mask->SyncRect();
}

// State shared by the block walk in IEReadGIF and by ReadFrame. IEReadGIF initialises the members
// by position, so a change in their order has to be made there too. The references are borrowed
// for the length of one read.
struct TFrameReader {
    platform::TStream& Stream;
    TIEBitmap& Bitmap;
    TIOParamsVals& Params;
    TIEProgressRecord& Progress;
    bool ParamsOnly;
    std::unique_ptr<TIEMask>& Mask;
    bool NoMask;
    int64_t StreamSize;
    bool HasGlobal;
    // Always 1 to 8. It is taken from the header even when there is no global table, and then sets
    // the length of the gray ramp.
    int32_t GlobalBits;
    TColorTable Global;
    // Packed flags, delay low byte, delay high byte, transparent index; all 0 when no graphic
    // control block precedes the wanted frame.
    std::array<uint8_t, 4> Control;

    // The wanted frame, after its descriptor. False to leave the reading loop. A frame whose data
    // the stream cuts short is kept as far as it was decoded, and fails the read.
    bool ReadFrame(const uint8_t* Descriptor, bool HasLocal, const TColorTable& Local);
};

bool TFrameReader::ReadFrame(const uint8_t* Descriptor, bool HasLocal, const TColorTable& Local) {
    IEFireProgress(Progress, 30);
    if (IEAborted(Progress))
        return false;
    const TColorTable& table = HasLocal ? Local : Global;
    // The descriptor holds left, top, width and height as little-endian 16-bit values at offsets
    // 0, 2, 4 and 6, and its flags at 8.
    const int32_t width = platform::GetLE16(Descriptor + 4);
    const int32_t height = platform::GetLE16(Descriptor + 6);
    const uint8_t transparent = Control[3];
    Params.GIFTransparentColor = table[transparent];
    Params.GIFFrameLeft = platform::GetLE16(Descriptor);
    Params.GIFFrameTop = platform::GetLE16(Descriptor + 2);
    Params.Width = Params.StoredWidth = width;
    Params.Height = Params.StoredHeight = height;
    Params.GIFDelayTime = platform::GetLE16(Control.data() + 1);
    Params.GIFHasTransparentColor = Control[0] & 1;
    Params.GIFInterlaced = Descriptor[8] & 0x40;
    // Bit 0 of the packed byte is the transparency flag and bits 2 to 4 are the disposal: 0x09
    // gives flag 1 and disposal 2.
    Params.GIFDisposal = uint8_t(Control[0] >> 2 & 7);

    std::vector<uint8_t> indices;
    bool cut = false;
    if (ParamsOnly) {
        // One byte of LZW code size stands before the sub-blocks; without this step it would be
        // taken for a length.
        Stream.Seek(1, platform::soCurrent);
        SkipSubBlocks(Stream);
    } else {
        // The product needs 64 bits: 65535 x 65535 is about 4.29 billion. The size is only the
        // file's claim, so it is weighed against the bytes left before memory is taken for it.
        const int64_t pixels = int64_t(width) * height;
        const int64_t left = StreamSize - Stream.Position();
        if (pixels == 0 ||
            !IEClaimFits(width, height, left, kIELZWExpansion, TIEDataCover::Whole)) {
            IESetAbort(Progress);
            return false;
        }
        try {
            // The indices start at 0, so pixels that a cut stream never delivers show entry 0 of
            // the table.
            indices.resize(size_t(pixels));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const TGIFLZWDecompressor decoder =
            Params.GIFLZWDecoder ? Params.GIFLZWDecoder : IEGIFLZWDecoder;
        // An unmoved position is the decoder's sign of failure: GIFLZWDecompress goes back to its
        // start on a bad code size or an impossible code.
        const int64_t before = Stream.Position();
        if (decoder)
            decoder(Stream, height, width, Params.GIFInterlaced, indices.data());
        if (!decoder || Stream.Position() == before) {
            IESetAbort(Progress);
            return false;
        }
        // The decoder reads the data up to its 0 length, or up to the stream's end when that
        // comes first: data that reaches the end is looked at for its 0 length.
        if (Stream.Position() >= StreamSize) {
            // The check begins behind the code size byte, on the first sub-block length.
            Stream.SetPosition(before + 1);
            cut = !SubBlocksEnd(Stream);
            // The check may have stopped elsewhere, so the position is put back to where the block
            // walk has to continue.
            Stream.SetPosition(StreamSize);
        }
        IEFireProgress(Progress, 70);
        if (IEAborted(Progress))
            return false;
    }

    // The low three bits store the size less one: a local flag byte of 0x87 gives 8 bits and 256
    // entries.
    const int32_t bits = (HasLocal ? Descriptor[8] & 7 : GlobalBits - 1) + 1;
    const int32_t count = 1 << bits;
    TColorTable frameTable = table;
    if (!HasLocal && !HasGlobal) // no table at all: a gray ramp
        for (int32_t i = 0; i < count; ++i) {
            // The count is at least 2, so the divisor is never 0. Two bits give the levels 0, 85,
            // 170 and 255.
            const auto level = uint8_t(i * 255 / (count - 1));
            frameTable[size_t(i)] = {level, level, level};
        }
    Params.BitsPerSample = bits;
    Params.FilePalette.assign(frameTable.begin(), frameTable.begin() + count);
    if (ParamsOnly)
        return true;

    // The order matters, because StoreFrame writes index 1 as a set bit, which is white in ie1g. A
    // white-then-black table therefore takes one of the other formats.
    const bool bilevel = bits == 1 && frameTable[0] == TIERGBPixel{0, 0, 0} &&
                         frameTable[1] == TIERGBPixel{255, 255, 255};
    const TIEPixelFormat format = bilevel ? ie1g : Params.NativePixelFormat ? ie8p : ie24RGB;
    if (!Bitmap.Allocate(width, height, format)) {
        IESetAbort(Progress);
        return false;
    }
    if (format == ie8p) {
        // All 256 entries are set, not just the used ones, because the data may hold indices past
        // the table.
        for (int32_t i = 0; i < 256; ++i)
            Bitmap.SetPaletteColor(i, frameTable[size_t(i)]);
        Bitmap.UsedPaletteEntries = count;
    }
    StoreFrame(Bitmap, indices.data(), width, height, frameTable);
    if (Params.GIFHasTransparentColor && !NoMask)
        MakeMask(Mask, indices.data(), width, height, transparent);
    // Raised only after bitmap and mask are filled, so the partial picture is there for the
    // caller; returning true still gets the frame counted.
    if (cut)
        IESetAbort(Progress);
    return true;
}

} // namespace

void IEReadGIF(platform::TStream& Stream, TIEBitmap& Bitmap, int32_t& FrameCount,
               TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly,
               std::unique_ptr<TIEMask>& Mask, bool NoMask) {
    FrameCount = 0;
    if (IEAborted(Progress))
        return;
    IEFireProgress(Progress, 0);
    TFrameReader reader{Stream, Bitmap,        Params, Progress, ParamsOnly, Mask,
                        NoMask, Stream.Size(), false,  1,        {},         {}};
    std::array<uint8_t, 13> header{};
    // Six bytes of signature and version, then seven of screen descriptor. Just the first three
    // are tested, so any version text is accepted and kept in GIFVersion.
    if (IEReadSome(Stream, header.data(), 13) < 13 || std::memcmp(header.data(), "GIF", 3) != 0)
        return IESetAbort(Progress);
    Params.GIFVersion.assign(reinterpret_cast<const char*>(header.data()), 6);
    Params.GIFScreenWidth = platform::GetLE16(header.data() + 6);
    Params.GIFScreenHeight = platform::GetLE16(header.data() + 8);
    Params.GIFAspectByte = header[12];
    // GIF stores no resolution, so the defaults stand in.
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    Params.SamplesPerPixel = 1;
    Params.GIFComments.clear();
    reader.HasGlobal = header[10] & 0x80;
    reader.GlobalBits = (header[10] & 7) + 1;
    if (reader.HasGlobal) {
        ReadColorTable(Stream, 1 << reader.GlobalBits, reader.Global);
        Params.GIFBackground = reader.Global[header[11]];
    }
    // Nothing follows the header or the table, so there is no frame to find and the loop below is
    // not meant to run.
    if (Stream.Position() >= reader.StreamSize)
        IESetAbort(Progress);

    TColorTable local{};
    bool ended = false; // the stream ended where a block should start
    while (!IEAborted(Progress)) {
        uint8_t block;
        ended = Stream.Read(&block, 1) != 1;
        if (ended || block == kTrailer)
            break;
        if (block == kExtension) {
            uint8_t label = 0;
            Stream.Read(&label, 1);
            // FrameCount is the number of descriptors already passed, so it equals the wanted
            // index only between the previous frame and the wanted one. Control blocks of other
            // frames are skipped and cannot overwrite its settings.
            if (label == kGraphicControl && FrameCount == Params.GIFImageIndex)
                ReadGraphicControl(Stream, reader.Control);
            else if (label == kComment)
                ReadComments(Stream, Params.GIFComments);
            else
                SkipSubBlocks(Stream);
        } else if (block == kDescriptor) {
            // Bytes that a short read does not deliver stay 0.
            std::array<uint8_t, 9> descriptor{};
            IEReadSome(Stream, descriptor.data(), 9);
            const bool hasLocal = descriptor[8] & 0x80;
            // The table is read for unwanted frames too, since their image data starts behind it.
            // The size field n means 2 << n entries: 2 for n = 0, 256 for n = 7.
            if (hasLocal)
                ReadColorTable(Stream, 2 << (descriptor[8] & 7), local);
            if (FrameCount != Params.GIFImageIndex) {
                Stream.Seek(1, platform::soCurrent);
                SkipSubBlocks(Stream);
            } else if (!reader.ReadFrame(descriptor.data(), hasLocal, local)) {
                break;
            }
            // Reached for skipped frames and for the wanted one, but not for one that ReadFrame
            // gave up, because the break comes first.
            ++FrameCount;
        }
        // any other byte is ignored
    }
    // A file may end without its trailer, but not before the wanted frame.
    if (ended && FrameCount <= Params.GIFImageIndex)
        IESetAbort(Progress);
    // Set after an abort as well, with the frames counted so far.
    Params.SetImageCount(FrameCount);
    if (!IEAborted(Progress))
        IEFireProgress(Progress, 100);
}

// ---- Writing ------------------------------------------------------------------------------

namespace {

// An alpha channel that is 255 throughout hides nothing, so a two-colour image that has one can
// stay at 1 bit.
bool AlphaIsFull(TIEBitmap& Alpha) {
    for (int32_t y = 0; y < Alpha.Height(); ++y) {
        const uint8_t* row = Alpha.GetScanline(y);
        if (!std::all_of(row, row + Alpha.Width(), [](uint8_t v) { return v == 255; }))
            return false;
    }
    return true;
}

// Tells whether an indexed image can keep its own palette. With a limit of 256 every byte passes;
// with 255, when alpha reserves the last entry, a single pixel of index 255 sends the image to the
// quantizer.
bool IndicesBelow(TIEBitmap& Image, int32_t Limit) {
    for (int32_t y = 0; y < Image.Height(); ++y) {
        const uint8_t* row = Image.GetScanline(y);
        if (!std::all_of(row, row + Image.Width(), [&](uint8_t v) { return v < Limit; }))
            return false;
    }
    return true;
}

// The index of Color: through the quantizer for an ie24RGB image, else the nearest of the
// palette's first Colors entries.
int32_t IndexOf(const TIERGBPixel& Color, TIEQuantizer* Quantizer,
                std::span<const TIERGBPixel> Palette) {
    // The clamp keeps the result inside Palette, and so off the reserved transparent entry that
    // lies just past it.
    if (Quantizer)
        return std::clamp(Quantizer->RGBIndex(Color), 0, int32_t(Palette.size()) - 1);
    return IEFindNearestColor(Palette, Color);
}

// One sub-block per piece of at most 255 bytes of each non-empty line, then the 0 byte.
void PutComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Lines) {
    // The extension is written even without lines, as a chain that holds only its 0 byte.
    Out.insert(Out.end(), {kExtension, kComment});
    for (const std::string& line : Lines)
        for (size_t at = 0; at < line.size(); at += 255) {
            // A line of 600 bytes becomes pieces of 255, 255 and 90, which ReadComments hands back
            // as three lines. An empty line yields no piece, as a 0 length would end the chain
            // early.
            const size_t n = std::min<size_t>(255, line.size() - at);
            Out.push_back(uint8_t(n));
            Out.insert(Out.end(), line.begin() + ptrdiff_t(at), line.begin() + ptrdiff_t(at + n));
        }
    Out.push_back(0);
}

} // namespace

void IEWriteGIF(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress) {
    IEFireProgress(Progress, 0);
    if (IEAborted(Progress))
        return;
    bool ownFlag = false;
    // IESafeWrite takes a flag by reference, so a local one serves when the caller supplied none.
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    // The file's size fields have 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return IESetAbort(Progress);

    TIEBitmap* alpha = Bitmap.HasAlphaChannel() ? Bitmap.EnsureAlphaChannel() : nullptr;
    const bool bilevel = std::clamp(Params.BitsPerSample, 1, 8) == 1;
    if (bilevel && alpha && AlphaIsFull(*alpha))
        alpha = nullptr;
    // A two-colour image with transparency needs a third entry: 2 bits.
    const int32_t bits = bilevel && alpha ? 2 : std::clamp(Params.BitsPerSample, 1, 8);
    // Colours the picture itself may use. With alpha the last entry is held back: 8 bits leave 255
    // colours and index 255 marks transparency, 2 bits leave 3 and index 3.
    const int32_t colours = (1 << bits) - (alpha ? 1 : 0);
    if (alpha)
        Params.GIFHasTransparentColor = true;

    // Owns the converted copy when one is made; image may point into it, so it has to live as long
    // as image is used.
    std::unique_ptr<TIEBitmap> holder;
    TIEBitmap* image = &Bitmap;
    if (bilevel)
        image = &IEBilevelWorkImage(Bitmap, holder);
    else if (Bitmap.PixelFormat() != ie8p || !IndicesBelow(Bitmap, colours))
        image = &IERGBWorkImage(Bitmap, holder);

    TColorTable palette{};
    // Shares memory with palette, so colours placed through it end up in the table written below.
    // The reserved entry lies outside it and goes out black.
    const std::span<TIERGBPixel> used(palette.data(), size_t(colours));
    std::unique_ptr<TIEQuantizer> quantizer;
    std::vector<uint8_t> indices(size_t(width) * size_t(height));
    const TIEPixelFormat format = image->PixelFormat();
    if (format == ie1g) {
        palette[1] = {255, 255, 255};
    } else if (format == ie8p) {
        for (int32_t i = 0; i < colours; ++i)
            palette[size_t(i)] = image->GetPaletteColor(i);
    } else {
        quantizer = std::make_unique<TIEQuantizer>(*image, used, 255, colours, true);
    }
    // An image of few enough colours has every pixel's index from the quantizer's own pass.
    const uint8_t* exact = quantizer ? quantizer->ExactIndexes() : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image->GetScanline(y);
        uint8_t* out = indices.data() + size_t(y) * size_t(width);
        if (format == ie1g) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = row[x >> 3] >> (7 - (x & 7)) & 1;
        } else if (format == ie8p) {
            std::memcpy(out, row, size_t(width));
        } else if (exact) {
            std::memcpy(out, exact + size_t(y) * size_t(width), size_t(width));
        } else {
            const auto* pixels = reinterpret_cast<const TIERGBPixel*>(row);
            // Runs of one colour are looked up once; a new lookup happens only when the colour
            // changes. The width is at least 1 here, so pixels[0] exists.
            TIERGBPixel last = pixels[0];
            int32_t lastIndex = IndexOf(last, quantizer.get(), used);
            for (int32_t x = 0; x < width; ++x) {
                if (!(pixels[x] == last)) {
                    last = pixels[x];
                    lastIndex = IndexOf(last, quantizer.get(), used);
                }
                out[x] = uint8_t(lastIndex);
            }
        }
        // Done last so that it overrides the colour index. GIF has no partial transparency, so an
        // alpha of 254 is treated like 0.
        if (alpha) {
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                if (a[x] < 255)
                    out[x] = uint8_t(colours);
        }
    }
    IEFireProgress(Progress, 30);
    if (IEAborted(Progress))
        return;

    const int32_t background = IndexOf(Params.GIFBackground, quantizer.get(), used);
    // Without alpha this is the index found for the caller's transparent colour; it is written in
    // any case, and the flag in the packed byte says whether it counts.
    const int32_t transparent =
        alpha ? colours : IndexOf(Params.GIFTransparentColor, quantizer.get(), used);
    std::vector<uint8_t> head;
    // Cut or padded to exactly six bytes, so that the fields behind it keep their offsets.
    std::string version = Params.GIFVersion.substr(0, 6);
    version.resize(6, '\0');
    head.insert(head.end(), version.begin(), version.end());
    const auto put16 = [&](int32_t v) { head.insert(head.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    put16(width);
    put16(height);
    // 0x80 announces the global table, and the bit count less one goes in twice, as colour
    // resolution and as table size: 8 bits give 0xF7. The last 0 is the aspect byte.
    head.insert(head.end(), {uint8_t(0x80 | (bits - 1) << 4 | (bits - 1)), uint8_t(background), 0});
    // The file wants red, green, blue, the reverse of the order in which ReadColorTable fills a
    // TIERGBPixel.
    for (int32_t i = 0; i < 1 << bits; ++i)
        head.insert(head.end(), {palette[size_t(i)].r, palette[size_t(i)].g, palette[size_t(i)].b});
    head.insert(head.end(),
                {kExtension, kGraphicControl, 4,
                 uint8_t((Params.GIFDisposal & 7) << 2 | (Params.GIFHasTransparentColor ? 1 : 0))});
    put16(Params.GIFDelayTime);
    // The 0 closes the graphic control block before the image descriptor starts.
    head.insert(head.end(), {uint8_t(transparent), 0, kDescriptor});
    put16(Params.GIFFrameLeft);
    put16(Params.GIFFrameTop);
    put16(width);
    put16(height);
    // The table bit 0x80 stays clear, since the frame uses the global table.
    head.push_back(Params.GIFInterlaced ? 0x40 : 0);
    IESafeWrite(Stream, aborting, head.data(), int64_t(head.size()));
    IEFireProgress(Progress, 70);
    if (IEAborted(Progress))
        return;

    const TGIFLZWCompressor encoder = Params.GIFLZWEncoder ? Params.GIFLZWEncoder : IEGIFLZWEncoder;
    if (!encoder)
        return IESetAbort(Progress);
    // The data goes out in one write: through the short-write check, and not as one small
    // write per sub-block.
    platform::TMemoryStream data;
    // The indices are passed top to bottom even for an interlaced file, as GIFLZWCompress picks
    // the row order itself. It also raises a depth of 1 to its smallest code size, 2.
    encoder(data, height, width, Params.GIFInterlaced, indices.data(), bits);
    IESafeWrite(Stream, aborting, data.Memory(), data.Size());
    std::vector<uint8_t> tail;
    // Comments follow the image data; IEReadGIF still finds them because it walks on to the
    // trailer.
    PutComments(tail, Params.GIFComments);
    tail.push_back(kTrailer);
    IESafeWrite(Stream, aborting, tail.data(), int64_t(tail.size()));
    IEFireProgress(Progress, 100);
}

} // namespace imaging
