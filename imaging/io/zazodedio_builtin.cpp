/*
 * Adapts the codecs' differing signatures to three uniform function shapes (full read, header-only
 * read, write) and lists them in one constant table with a row per built-in file format. Full
 * reads decode into the component's bitmap, header-only reads work on a substitute image, and
 * writers take the image they are handed. The two lookups return pointers into that table, by
 * format code or by save extension, and the component's load and save methods run the row's
 * functions. The adapters keep no state of their own: they share the component's Params and the
 * progress record, through which a TIFF load flags an abort.
 */
#include "imaging/io/zazodedio_builtin.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/pdffilt.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/psfilt.h"
#include "imaging/codecs/pxmfilt.h"
#include "imaging/codecs/targafilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/wbmpfilt.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_gif.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/io/zazodedio_jpeg.h"
#include "imaging/io/zazodedio_psd.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

// The setting is passed inverted: with BMPReadAlpha true the reader's last argument is false, and
// with it false the argument is true. Mask goes straight through, so whatever the reader puts
// there reaches the load that called.
void ReadBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>& Mask) {
    IEReadBMP(Stream, *IO.IEBitmap(), 0, IO.Params(), Progress, false, false, Mask,
              !IO.Params().BMPReadAlpha);
}

void ReadBMPParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    // The reader needs a mask variable to refer to even for a header. This one is local, so
    // anything placed in it is dropped on return.
    std::unique_ptr<TIEMask> none;
    IEReadBMP(Stream, Image, Stream.Size(), IO.Params(), Progress, true, false, none, true);
}

void WriteBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    // BMPReadAlpha steers saves as well as loads, here without the inversion that ReadBMP applies.
    // Changing the setting for a load therefore also changes what the next BMP save is told.
    IEWriteBMP(Stream, Image, IO.Params(), Progress, IO.Params().BMPReadAlpha);
}

// The mask parameter is unnamed because this reader has no use for it, so the caller's Mask stays
// as it was. The same holds for the other readers below that leave it unnamed.
void ReadJPEG(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
              std::unique_ptr<TIEMask>&) {
    IEReadJPEG(Stream, nullptr, *IO.IEBitmap(), IO.Params(), Progress, false, false, true, false,
               true, true, -1, IO.Params().NativePixelFormat);
}

// Apart from the target image, the call differs from ReadJPEG's only in the first flag after
// Progress, which selects the header-only read. Keep the remaining arguments in step, or a header
// read and a full load may treat the same file differently.
void ReadJPEGParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                    TIEProgressRecord& Progress) {
    IEReadJPEG(Stream, nullptr, Image, IO.Params(), Progress, true, false, true, false, true, true,
               -1, IO.Params().NativePixelFormat);
}

void WriteJPEG(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
               TIEProgressRecord& Progress) {
    // The markers must be updated first, because the writer on the next line is given the same
    // Params. In the opposite order the file would be written from the state before the update.
    IEUpdateJPEGMarkers(IO.Params());
    IEWriteJPEG(Stream, Image, IO.Params(), Progress);
}

// Serves both the JP2 and the J2K row. The reader is not told which of the two was asked for; only
// the writers below make the distinction, through their format constant.
void ReadJ2000(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
               std::unique_ptr<TIEMask>&) {
    IEReadJ2000(Stream, *IO.IEBitmap(), IO.Params(), Progress, false);
}

void ReadJ2000Params(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                     TIEProgressRecord& Progress) {
    IEReadJ2000(Stream, Image, IO.Params(), Progress, true);
}

void WriteJP2(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWriteJ2000(Stream, Image, IO.Params(), ieJ2000FormatJP2, Progress);
}

void WriteJ2K(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWriteJ2000(Stream, Image, IO.Params(), ieJ2000FormatJ2K, Progress);
}

void ReadRAW(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>&) {
    IEReadRAW(Stream, *IO.IEBitmap(), IO.Params(), Progress, false);
}

void ReadRAWParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    IEReadRAW(Stream, Image, IO.Params(), Progress, true);
}

// TIFF pages through a buffered stream; offsets are positions of that stream. A load whose page
// the file does not hold fails: its directory lies outside the file (a file cut short before
// it), or the index is past the chain. (The reader only counts the pages then.)
void ReadTIFF(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
              std::unique_ptr<TIEMask>& Mask) {
    // The buffer lives only for this call and wraps the caller's stream, so small scattered reads
    // of directories and tags need not each go to the source.
    TIEBufferedReadStream buffered(Stream, IEBufferedReadRelative, 8192);
    int32_t pages = 0;
    // The reader takes a raw mask pointer that it may change, so ownership leaves Mask for the
    // length of the call and whatever pointer comes back is adopted again by the reset below. Mask
    // must not be used in between, since it is null then.
    TIEMask* mask = Mask.release();
    IEReadTIFF(IO.IEBitmap(), buffered, pages, &IO.Params(), Progress, false, mask, false, false,
               false);
    Mask.reset(mask);
    // Stored before the index is checked, so the page count is kept even when the load is then
    // aborted.
    IESetReaderResult(IO, pages);
    // Page indexes start at 0. With pages at 3 the indexes 0 to 2 pass, while 3 or -1 abort the
    // load; with pages at 0 no index passes.
    const int32_t wanted = IO.Params().TIFFImageIndex;
    if (wanted < 0 || wanted >= pages)
        IESetAbort(Progress);
}

void ReadTIFFParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                    TIEProgressRecord& Progress) {
    // The page count is needed only to satisfy the reader's signature and is dropped. Unlike
    // ReadTIFF, a header read neither stores a result nor aborts on an index past the last page.
    int32_t pages = 0;
    TIEMask* none = nullptr;
    IEReadTIFF(&Image, Stream, pages, &IO.Params(), Progress, true, none, true, true, false);
}

void ReadICO(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>& Mask) {
    IEReadICO(Stream, *IO.IEBitmap(), IO.Params(), false, Progress, Mask, false);
}

void ReadICOParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    // A local mask for the reader's reference parameter, released on return. Both flags are true
    // here and false in ReadICO; ReadCUR and ReadCURParams differ in the same way.
    std::unique_ptr<TIEMask> none;
    IEReadICO(Stream, Image, IO.Params(), true, Progress, none, true);
}

// The icons listed in ICOImageSizes / ICOImageDepths: the leading entries of positive width.
void WriteICO(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    // The list ends at the first entry whose width is not positive, or at the end of the array.
    // Widths 32, 16, 0, 48 give a count of 2, so the 48 after the gap is not written.
    const TIOParamsVals& params = IO.Params();
    size_t count = 0;
    while (count < params.ICOImageSizes.size() && params.ICOImageSizes[count][0] > 0)
        ++count;
    const std::vector<std::array<int32_t, 2>> sizes(params.ICOImageSizes.begin(),
                                                    params.ICOImageSizes.begin() + count);
    // Depths are matched to sizes by index and cut to the same count, so ICOImageDepths must have
    // at least as many entries as there are leading sizes. Its own values do not end the list.
    const std::vector<int32_t> depths(params.ICOImageDepths.begin(),
                                      params.ICOImageDepths.begin() + count);
    IEWriteICO(Stream, Image, IO.Params(), Progress, sizes, depths);
}

void ReadCUR(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>& Mask) {
    IEReadCUR(Stream, *IO.IEBitmap(), IO.Params(), false, Progress, Mask, false);
}

void ReadCURParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    std::unique_ptr<TIEMask> none;
    IEReadCUR(Stream, Image, IO.Params(), true, Progress, none, true);
}

void ReadPXM(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>&) {
    IEReadPXM(Stream, *IO.IEBitmap(), IO.Params(), false, Progress);
}

void ReadPXMParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    IEReadPXM(Stream, Image, IO.Params(), true, Progress);
}

// Anymaps keep ie24RGB, ie1g and ieRGB48; other layouts are written from an ie24RGB copy.
void WritePXM(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    // The table row leaves SaveAs24 false because the choice is made here: the general conversion
    // would also reduce ieRGB48 images to 24 bits, which this format can keep.
    const TIEPixelFormat format = Image.PixelFormat();
    if (format == ie24RGB || format == ie1g || format == ieRGB48)
        return IEWritePXM(Stream, Image, IO.Params(), Progress);
    // The conversion works on a private copy, so the caller's image keeps its pixel format. It
    // costs the memory of a second image until the write returns.
    TIEBitmap copy;
    copy.Assign(&Image);
    copy.ChangePixelFormat(ie24RGB);
    IEWritePXM(Stream, copy, IO.Params(), Progress);
}

void ReadWBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
              std::unique_ptr<TIEMask>&) {
    IEReadWBMP(Stream, *IO.IEBitmap(), IO.Params(), false, Progress);
}

void ReadWBMPParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                    TIEProgressRecord& Progress) {
    IEReadWBMP(Stream, Image, IO.Params(), true, Progress);
}

void WriteWBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
               TIEProgressRecord& Progress) {
    IEWriteWBMP(Stream, Image, IO.Params(), Progress);
}

// The alpha channel of Image as an 8-bit mask for the writers that take one; nil without one.
std::unique_ptr<TIEMask> AlphaMask(TIEBitmap& Image) {
    // Callers must accept a null result, which is the normal answer for an image without alpha.
    // Testing first also means that EnsureAlphaChannel below is reached only for images that
    // already have the channel.
    if (!Image.HasAlphaChannel())
        return nullptr;
    auto mask = std::make_unique<TIEMask>();
    Image.EnsureAlphaChannel()->CopyToMask(mask.get());
    // Called after the copy so that it works on the mask's final contents; before it, it would see
    // a mask that is still to be filled.
    mask->SyncFull();
    return mask;
}

void ReadGIFParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    // The frame count is dropped here. The GIF load methods take their answer from
    // Params.GIFImageCount instead.
    int32_t frames = 0;
    std::unique_ptr<TIEMask> none;
    IEReadGIF(Stream, Image, frames, IO.Params(), Progress, true, none, true);
}

void WriteGIF(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWriteGIF(Stream, Image, IO.Params(), Progress);
}

// PNG loads end with the file's background colour (bKGD) as the component's; a file load
// first offers the component's as the default the reader keeps when the file has none.
void ReadPNG(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>&) {
    // The order matters: the reader may replace PNGBackground, and only afterwards is the value
    // handed to the component. Because the component's colour is set on each load that gets this
    // far, the value PNGBackground held beforehand shows through when the file brings none.
    IEReadPNG(Stream, *IO.IEBitmap(), IO.Params(), Progress, false);
    IO.SetBackground(IERGB2TColor(IO.Params().PNGBackground));
}

// Converts in the opposite direction to ReadPNG. It sits in the row's BeforeFileLoad slot, so it
// is not part of the read function itself, and a stream load is not offered the component's colour
// by ReadPNG.
void OfferPNGBackground(TZazodEdIO& IO) {
    IO.Params().PNGBackground = IETColor2RGB(IO.Background());
}

void ReadPNGParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    IEReadPNG(Stream, Image, IO.Params(), Progress, true);
}

void WritePNG(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    // The temporary mask lives until the end of this full statement, so the raw pointer stays
    // valid throughout the write and the mask is freed right after it. Storing only the result of
    // get() in a variable first would leave it dangling.
    IEWritePNG(Stream, Image, IO.Params(), Progress, AlphaMask(Image).get());
}

void ReadTGA(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>& Mask) {
    IEReadTGA(Stream, *IO.IEBitmap(), IO.Params(), Progress, false, Mask, false);
}

void ReadTGAParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    std::unique_ptr<TIEMask> none;
    IEReadTGA(Stream, Image, IO.Params(), Progress, true, none, true);
}

void WriteTGA(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    // Relies on the same temporary lifetime as WritePNG. The pointer is null for images without
    // alpha.
    IEWriteTGA(Stream, Image, IO.Params(), Progress, AlphaMask(Image).get());
}

// A PCX image runs to the end of the stream.
void ReadPCX(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>&) {
    // The byte count is taken from the current position, so data before the image is not counted.
    // Behind a stream header the stream is a view that ends with the image: with an end of 1012
    // and a position of 12, the reader gets 1000.
    IEReadPCX(Stream, *IO.IEBitmap(), IO.Params(), false, Progress,
              Stream.Size() - Stream.Position());
}

void ReadPCXParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    // Uses the same measure as ReadPCX, so the stream must already stand at the first byte of the
    // image.
    IEReadPCX(Stream, Image, IO.Params(), true, Progress, Stream.Size() - Stream.Position());
}

void WritePCX(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWritePCX(Stream, Image, IO.Params(), Progress);
}

// Unlike PCX, the reader is given no byte count. The row also sets SaveIntoExisting, so a file
// save hands WriteDCX a copy of the existing target to add to.
void ReadDCX(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>&) {
    IEReadDCX(Stream, *IO.IEBitmap(), IO.Params(), false, Progress);
}

void ReadDCXParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                   TIEProgressRecord& Progress) {
    IEReadDCX(Stream, Image, IO.Params(), true, Progress);
}

void WriteDCX(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWriteDCX(Stream, Image, IO.Params(), Progress);
}

void ReadDICOM(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
               std::unique_ptr<TIEMask>&) {
    // This reader takes the image as a pointer, so the component's bitmap pointer is passed on as
    // it is, without the dereference used by the other adapters.
    IEReadDICOM(Stream, IO.Params(), IO.IEBitmap(), false, Progress);
}

void ReadDICOMParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                     TIEProgressRecord& Progress) {
    IEReadDICOM(Stream, IO.Params(), &Image, true, Progress);
}

void WriteTIFF(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
               TIEProgressRecord& Progress) {
    IEWriteTIFF(Stream, false, &Image, IO.Params(), Progress);
}

void WritePS(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
             TIEProgressRecord& Progress) {
    IEWritePS(Stream, Image, IO.Params(), Progress);
}

void WritePDF(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWritePDF(Stream, Image, IO.Params(), Progress);
}

using enum TIEBuiltinFormat::TLoadForm;

// In SaveToFile's order of extensions; the formats without a save follow. Each codec fills its
// row as it comes.
const std::array<TIEBuiltinFormat, 24> kBuiltinFormats{{
    {iefJPEG, lfOpenInsideBuffered, ReadJPEG, ReadJPEGParams, WriteJPEG, true, true, true,
     ".jpg;.jpeg;.jpe;.jif"},
    {iefJP2, lfOpenFirst, ReadJ2000, ReadJ2000Params, WriteJP2, true, true, true, ".jp2"},
    {iefJ2K, lfOpenFirst, ReadJ2000, ReadJ2000Params, WriteJ2K, true, true, true, ".j2k;.jpc;.j2c"},
    {iefPCX, lfOpenFirst, ReadPCX, ReadPCXParams, WritePCX, true, true, true, ".pcx"},
    {iefDCX, lfOpenFirst, ReadDCX, ReadDCXParams, WriteDCX, false, true, true, ".dcx", nullptr,
     true},
    {iefGIF, lfOpenFirst, IELoadGIFComposed, ReadGIFParams, WriteGIF, false, true, true, ".gif"},
    {iefTIFF, lfOpenFirst, ReadTIFF, ReadTIFFParams, WriteTIFF, false, true, true,
     ".tif;.tiff;.fax;.g3f;.g3n"},
    {iefPNG, lfOpenInside, ReadPNG, ReadPNGParams, WritePNG, false, true, true, ".png",
     OfferPNGBackground},
    {iefBMP, lfOpenFirst, ReadBMP, ReadBMPParams, WriteBMP, false, true, true, ".bmp;.dib;.rle"},
    {iefTGA, lfOpenInside, ReadTGA, ReadTGAParams, WriteTGA, true, true, true,
     ".tga;.targa;.vda;.icb;.vst;.win"},
    {iefPXM, lfOpenInside, ReadPXM, ReadPXMParams, WritePXM, false, true, true,
     ".pxm;.pbm;.pgm;.ppm"},
    {iefICO, lfOpenInside, ReadICO, ReadICOParams, WriteICO, true, true, true, ".ico"},
    {iefWBMP, lfOpenInside, ReadWBMP, ReadWBMPParams, WriteWBMP, true, true, false, ".wbmp"},
    {iefPS, lfOpenFirst, nullptr, nullptr, WritePS, true, false, false, ".ps;.eps"},
    {iefPDF, lfOpenFirst, nullptr, nullptr, WritePDF, true, false, false, ".pdf"},
    {iefPSD, lfOpenFirst, IELoadPSD, IELoadPSDParams, IESavePSD, false, true, true, ".psd"},
    {iefCUR, lfOpenInside, ReadCUR, ReadCURParams, nullptr, false, true, true, ""},
    {iefWMF, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefEMF, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefRAW, lfOpenFirst, ReadRAW, ReadRAWParams, nullptr, false, true, true, ""},
    {iefDICOM, lfOpenInside, ReadDICOM, ReadDICOMParams, nullptr, false, false, false, ""},
    {iefIEV, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefLYR, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefALL, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
}};

// Compares whole entries, case included. In ".jpg;.jpeg" the item ".jpeg" is found, but ".jp" and
// ".JPG" are not; a plain substring search would wrongly accept ".jp".
bool ListHas(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        // For the last entry find answers npos, which min turns into the length of the rest, so
        // the entry needs no closing semicolon.
        const size_t end = std::min(list.find(';'), list.size());
        if (list.substr(0, end) == item)
            return true;
        // Skips the entry and its semicolon. After the last entry there is no semicolon: for
        // ".pcx" end is 4 and end + 1 is 5, so the step is held to 4, as removing more than the
        // view holds is undefined. The list is then empty and the loop ends.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

} // namespace

// The table's read functions return nothing, so a reader's number travels through this field of
// the component. The value stays until the next call overwrites it.
void IESetReaderResult(TZazodEdIO& IO, int32_t Result) {
    IO.fReaderResult = Result;
}

// The pointer refers to the constant table, so it stays valid while the program runs and must not
// be freed. The component's per-format methods dereference it unchecked, so removing a row they
// name would break them.
const TIEBuiltinFormat* IEBuiltinFormat(TIEFileFormat FileType) {
    for (const auto& row : kBuiltinFormats)
        if (row.FileType == FileType)
            return &row;
    return nullptr;
}

// The first matching row wins, so an extension listed in two rows would go to the earlier one. The
// caller has to lower the case beforehand, as the comparison is exact.
const TIEBuiltinFormat* IEBuiltinFormatBySaveExtension(const std::string& Ext) {
    if (Ext.empty())
        return nullptr;
    for (const auto& row : kBuiltinFormats)
        if (ListHas(row.SaveExtensions, Ext))
            return &row;
    return nullptr;
}

} // namespace imaging
