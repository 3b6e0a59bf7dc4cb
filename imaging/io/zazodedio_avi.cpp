// The I/O component's video frames: AVI files read through the engine's decoder, one frame a
// load.
#include "imaging/io/zazodedio.h"

#include "engine/FFDecode.h"
#include "engine/FFLoad.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/gui/Bitmap.h"
#include "platform/sys/GuiThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace imaging {

namespace {

// The decoder's libraries, loaded once per process (on the GUI thread, where the engine loads
// them) until the I/O unit starts again.
std::atomic<bool> gVideoLibrariesLoaded{false};

void LoadVideoLibraries() {
    if (gVideoLibrariesLoaded)
        return;
    platform::CallInGuiThread([] {
        if (!gVideoLibrariesLoaded)
            gVideoLibrariesLoaded = engine::FFLoader().LoadLibraries(engine::FF_DECODER_LIBRARIES);
    });
}

// The bits a pixel of the stream's frames as a device-independent bitmap would hold them:
// uncompressed layouts by their own depth, everything decompressed 24.
int32_t FrameBitCount(const AVCodecParameters& codec) {
    if (codec.codec_id != AV_CODEC_ID_RAWVIDEO)
        return 24;
    switch (codec.format) {
    case AV_PIX_FMT_PAL8:
    case AV_PIX_FMT_GRAY8:
        return 8;
    case AV_PIX_FMT_RGB555LE:
        return 15;
    case AV_PIX_FMT_RGB565LE:
        return 16;
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
        return 32;
    case AV_PIX_FMT_MONOBLACK:
    case AV_PIX_FMT_MONOWHITE:
        return 1;
    default:
        return 24;
    }
}

// Frames of 8 bits or less use a palette, which the file's header gives and the demuxer hands
// to the decoder with the first packet it reads, only that one.
bool PaletteInFirstPacket(const AVCodecParameters& codec) {
    return codec.bits_per_coded_sample >= 1 && codec.bits_per_coded_sample <= 8;
}

// Bits per sample and samples per pixel of a bit count.
struct TSampleLayout {
    int32_t BitCount, BitsPerSample, SamplesPerPixel;
};
constexpr TSampleLayout kSampleLayouts[] = {
    {1, 1, 1}, {4, 4, 1}, {8, 8, 1}, {15, 5, 3}, {16, 8, 3}, {24, 8, 3}, {32, 8, 3},
};

// The frame period in microseconds; 0 without a rate.
double FramePeriod(const AVStream& stream) {
    const AVRational rate = stream.avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1e6 * rate.den / rate.num : 0;
}

int32_t FrameCountOf(const AVStream& stream) {
    if (stream.nb_frames > 0)
        return int32_t(std::min<int64_t>(stream.nb_frames, INT32_MAX));
    const double period = FramePeriod(stream);
    if (stream.duration <= 0 || period <= 0)
        return 0;
    const double duration =
        1e6 * double(stream.duration) * stream.time_base.num / stream.time_base.den;
    return int32_t(std::min<int64_t>(std::llround(duration / period), INT32_MAX));
}

} // namespace

void IEResetVideoLibrariesFlag() {
    gVideoLibrariesLoaded = false;
}

int32_t TZazodEdIO::OpenAVIFile(const std::string& FileName) {
    Aborting = false;
    CloseAVIFile();
    fParams->VideoFrameCount = 0;
    fParams->FileName = FileName;
    fParams->FileType = iefUnknown;
    LoadVideoLibraries();
    auto decoder = std::make_unique<engine::TFFDecoder>();
    if (!gVideoLibrariesLoaded || !decoder->LoadFile(FileName, "avi") ||
        decoder->FirstVideoStreamIndex < 0) {
        Aborting = true;
        return 0;
    }
    decoder->Converter().SetBitsPixel(24);
    fAVIStream = decoder->FirstVideoStreamIndex;
    fAVIFrameCount = FrameCountOf(*decoder->FormatContext()->streams[fAVIStream]);
    fAVI = std::move(decoder);
    fAVINextFrame = 0;
    fParams->VideoFrameCount = fAVIFrameCount;
    fParams->VideoFrameDelay = 0;
    return fAVIFrameCount;
}

void TZazodEdIO::CloseAVIFile() {
    fAVI.reset();
    fAVIStream = -1;
    fAVIFrameCount = 0;
    fAVINextFrame = -1;
}

bool TZazodEdIO::DecodeAVIFrame(int32_t Index, platform::TBitmap& Frame) {
    // A frame a little ahead is decoded forward without a seek: quicker for frames in turn,
    // and a seek drops what only the file's first packet carries (the palette of 8-bit
    // frames).
    constexpr int32_t kForwardWindow = 64;
    if (fAVINextFrame >= 0 && Index >= fAVINextFrame && Index - fAVINextFrame < kForwardWindow) {
        for (int32_t frame = fAVINextFrame; frame <= Index; ++frame)
            if (!fAVI->Decode(fAVIStream)) {
                fAVINextFrame = -1;
                return false;
            }
        fAVINextFrame = Index + 1;
        return fAVI->CopyToBitmap(Frame);
    }
    const AVStream& stream = *fAVI->FormatContext()->streams[fAVIStream];
    // The decoder keeps the palette once it has seen it: the first packet is decoded before
    // the first seek, which would drop it with the packets read ahead when the file opened.
    if (fAVINextFrame == 0 && PaletteInFirstPacket(*stream.codecpar) && !fAVI->Decode(fAVIStream)) {
        fAVINextFrame = -1;
        return false;
    }
    fAVINextFrame = -1;
    const double period = FramePeriod(stream);
    const double target = Index * period;
    // Backward to the key frame at or before the frame, then forward to it.
    if (!fAVI->Seek(AVSEEK_FLAG_BACKWARD, int64_t(target)))
        return false;
    for (int64_t decoded = 0; decoded <= int64_t(fAVIFrameCount) + 1; ++decoded) {
        if (!fAVI->Decode(fAVIStream))
            return false;
        if (fAVI->FrameTime == AV_NOPTS_VALUE || double(fAVI->FrameTime) + period / 2 > target) {
            fAVINextFrame = Index + 1;
            return fAVI->CopyToBitmap(Frame);
        }
    }
    return false;
}

void TZazodEdIO::LoadFromAVI(int32_t Index) {
    if (QueueJob(iojIntProc, iojLoads, [this, Index] { LoadFromAVI(Index); }))
        return;
    Aborting = false;
    try {
        if (PrepareBitmap() && fAVI && Index >= 0 && Index < fAVIFrameCount)
            LoadAVIFrame(Index);
    } catch (...) {
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

void TZazodEdIO::LoadAVIFrame(int32_t Index) {
    const AVStream& stream = *fAVI->FormatContext()->streams[fAVIStream];
    platform::TBitmap frame;
    frame.SetPixelFormat(platform::pf24bit);
    if (!DecodeAVIFrame(Index, frame)) {
        Aborting = true;
        return;
    }
    TIOParamsVals& p = *fParams;
    p.VideoFrameCount = fAVIFrameCount;
    const AVRational rate = stream.avg_frame_rate;
    p.VideoFrameDelay = rate.num > 0 && rate.den > 0 ? int32_t(1000LL * rate.den / rate.num) : 0;
    const int32_t bitCount = FrameBitCount(*stream.codecpar);
    fIEBitmap->CopyFromTBitmap(&frame);
    if (bitCount == 1)
        fIEBitmap->ChangePixelFormat(ie1g);
    for (const TSampleLayout& layout : kSampleLayouts)
        if (layout.BitCount == bitCount) {
            p.BitsPerSample = layout.BitsPerSample;
            p.SamplesPerPixel = layout.SamplesPerPixel;
        }
    p.SetDpiX(IEDefaultDPIX);
    p.SetDpiY(IEDefaultDPIY);
    p.Width = p.StoredWidth = fIEBitmap->Width();
    p.Height = p.StoredHeight = fIEBitmap->Height();
    p.FilePalette.clear(); // a frame has no file palette; an older one would describe another file
    Update();
}

} // namespace imaging
