/*
 * Decodes a camera RAW stream into a bitmap, opening the decoder twice: once to learn the full
 * output size and once for the pixels. IEReadRAW first gathers metadata and any embedded preview,
 * then sizes, then the decoded image, which StoreImage copies out. The steps share the caller's
 * stream and each counts from the position it finds, so that position is put back between them.
 * Decoder failures end in the abort flag, and the same flag, polled from the progress callback,
 * stops a running decode.
 */
#include "imaging/codecs/ieraw.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/ieraw_libraw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "platform/rtl/Stream.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace imaging {

namespace {

// The two flags leave out LibRaw's default error callbacks, so failures show only in the return
// codes the callers test.
std::unique_ptr<LibRaw> NewDecoder() {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                        LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    raw->imgdata.params.max_raw_memory_mb = IERAWMaxRawMemoryMB;
    return raw;
}

struct TImageDeleter {
    // The image is LibRaw's own allocation and has to go back through its matching release call,
    // not delete.
    void operator()(libraw_processed_image_t* Image) const { LibRaw::dcraw_clear_mem(Image); }
};

// An empty bitmap counts as no preview, because the CIFF reader makes EXIFThumbnail even when it
// finds no JPEG. True also means the pointer may be dereferenced.
bool HasPreview(const TIOParamsVals& Params) {
    return Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty();
}

// The metadata of the file's TIFF structure, or else of its CIFF heap; a file that holds
// neither, or breaks off inside them, simply gives none.
void ReadMetadata(platform::TStream& Stream, TIOParamsVals& Params) {
    const int64_t start = Stream.Position();
    try {
        TIEBufferedReadStream buffered(Stream, IEBufferedReadRelative, 8192);
        const int64_t header = IEFindTIFFHeader(buffered);
        if (header >= 0) {
            buffered.SetPosition(buffered.Position() + header);
            IEReadRawTIFFPreview(buffered, Params);
        } else {
            IEReadCIFFInfo(buffered, Params);
        }
    } catch (const std::exception&) {
    }
    // Runs after a caught exception too: TIERawDataStream takes the position it finds as the start
    // of the file.
    Stream.SetPosition(start);
}

// LibRaw's stage reports as the reader's progress: 70 once the colours are scaled, 85 once
// they are converted; a set abort flag cancels the decoder.
struct TProgressLink {
    TIEProgressRecord& Progress;
    int32_t Reported = 0;

    // Passes on rising values only, since LibRaw reports many steps per stage: 70, 70, 85, 70
    // fires just 70 and 85.
    void Report(int32_t Percent) {
        if (Percent > Reported) {
            Reported = Percent;
            IEFireProgress(Progress, Percent);
        }
    }
    static int Proc(void* Data, LibRaw_progress Stage, int, int) {
        auto& link = *static_cast<TProgressLink*>(Data);
        try {
            // Stage values grow in processing order, so "greater than" means that stage is over;
            // the later stage is tested first because it satisfies both conditions.
            if (Stage > LIBRAW_PROGRESS_CONVERT_RGB)
                link.Report(85);
            else if (Stage > LIBRAW_PROGRESS_SCALE_COLORS)
                link.Report(70);
        } catch (...) {
            // An exception becomes a cancel request here instead of unwinding through LibRaw's
            // code; any non-zero result makes the running call fail.
            return 1;
        }
        return IEAborted(link.Progress) ? 1 : 0;
    }
};

// The size of LibRaw's full output (no half size, diagonal sensors turned). It leaves the
// decoder unable to go on: the caller opens it again.
void FullOutputSize(LibRaw& Raw, int32_t& Width, int32_t& Height) {
    Raw.imgdata.params.half_size = 0;
    Raw.imgdata.params.user_flip = 0;
    Raw.imgdata.params.use_fuji_rotate = 1;
    Raw.adjust_sizes_info_only();
    Width = Raw.imgdata.sizes.iwidth;
    Height = Raw.imgdata.sizes.iheight;
}

void FillParams(LibRaw& Raw, int32_t Width, int32_t Height, TIOParamsVals& Params) {
    // The separators are fixed, so an empty model2 leaves a trailing space.
    Params.RAWCamera = std::string(Raw.imgdata.idata.make) + " " + Raw.imgdata.idata.model + " " +
                       Raw.imgdata.color.model2;
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    Params.FilePalette.clear();
    Params.Width = Params.StoredWidth = Width;
    Params.Height = Params.StoredHeight = Height;
    // Follows the same option as output_bps in IERAWSetOptions, so the depth given here is that of
    // the decoded image.
    Params.BitsPerSample = Params.NativePixelFormat ? 16 : 8;
    Params.SamplesPerPixel = 3;
}

// Copies LibRaw's image (red, green, blue; 8 or 16 bits) into Bitmap: ie24RGB or ieRGB48.
bool StoreImage(const libraw_processed_image_t& Image, TIEBitmap& Bitmap) {
    if (Image.type != LIBRAW_IMAGE_BITMAP || Image.colors != 3 ||
        (Image.bits != 8 && Image.bits != 16))
        return false;
    const bool wide = Image.bits == 16;
    if (!Bitmap.Allocate(Image.width, Image.height, wide ? ieRGB48 : ie24RGB))
        return false;
    // LibRaw's rows are packed without padding: 101 pixels take 303 bytes at 8 bits or 606 at 16.
    // Bitmap rows are reached through GetScanline instead, as their spacing may differ.
    const size_t rowBytes = size_t(Image.width) * (wide ? 6 : 3);
    for (int32_t y = 0; y < Image.height; ++y) {
        const uint8_t* source = Image.data + size_t(y) * rowBytes;
        if (wide)
            std::memcpy(Bitmap.GetScanline(y), source, rowBytes);
        else
            IECopyRGBSwapped(Bitmap.GetScanline(y), source, Image.width);
    }
    return true;
}

} // namespace

bool IETryRAW(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    bool identified = false;
    {
        auto raw = NewDecoder();
        TIERawDataStream input(Stream);
        identified = raw->open_datastream(&input) == LIBRAW_SUCCESS;
    }
    Stream.SetPosition(start);
    return identified;
}

void IEReadRAW(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly) {
    const int64_t entry = Stream.Position();
    if (Params.RAWLoadPreview) {
        // A preview left from an earlier read would otherwise pass for this file's.
        if (Params.EXIFThumbnail)
            Params.EXIFThumbnail->FreeImage(true);
        // With the flag down, the nested call takes the ordinary path and stops after the
        // parameters; left up, it would recurse without end.
        Params.RAWLoadPreview = false;
        IEReadRAW(Stream, Bitmap, Params, Progress, true);
        Params.RAWLoadPreview = true;
        if (HasPreview(Params)) {
            IEAssignReadImage(*Params.EXIFThumbnail, Bitmap, Progress);
            return;
        }
        // No preview was found, so the full read starts again from the entry position.
        Stream.SetPosition(entry);
    }
    ReadMetadata(Stream, Params);

    auto raw = NewDecoder();
    TIERawDataStream input(Stream);
    if (raw->open_datastream(&input) != LIBRAW_SUCCESS)
        return IESetAbort(Progress);
    int32_t width = 0, height = 0;
    FullOutputSize(*raw, width, height);
    FillParams(*raw, width, height, Params);
    if (ParamsOnly)
        return;

    // FullOutputSize has spoiled the decoder's state. The adapter is reused, and its position 0 is
    // the stream's entry position, not the start of the stream.
    raw->recycle();
    input.seek(0, SEEK_SET);
    if (raw->open_datastream(&input) != LIBRAW_SUCCESS)
        return IESetAbort(Progress);
    const bool matchPreview = Params.RAWMatchColors && HasPreview(Params);
    // Has to follow the second open, because it reads the make and multipliers found there.
    IERAWSetOptions(*raw, Params, matchPreview);
    TProgressLink link{Progress};
    raw->set_progress_handler(TProgressLink::Proc, &link);
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return IESetAbort(Progress);
    // Covers a decode whose callbacks never got past colour conversion; otherwise Report ignores
    // the repeat.
    link.Report(85);
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, TImageDeleter> image(
        raw->dcraw_make_mem_image(&error));
    if (!image || !StoreImage(*image, Bitmap))
        return IESetAbort(Progress);
    // The bitmap has its own copy by now, so the image and decoder memory is released before the
    // histogram work.
    image.reset();
    raw.reset();
    link.Report(90);
    if (matchPreview)
        IEMatchHistogram(*Params.EXIFThumbnail, Bitmap);
    link.Report(100);
}

} // namespace imaging
