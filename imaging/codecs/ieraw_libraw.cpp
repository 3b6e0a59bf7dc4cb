/*
 * Feeds LibRaw from a platform stream and translates the reader's options into LibRaw's. The input
 * calls share one logical position and one buffered window; seeking only moves the position, and
 * Fill reloads the window when a read needs a byte outside it. gets and scanf_one are built on
 * get_char, while large reads may go past the buffer. Data reaches the adapter through ReadAt,
 * which turns exceptions into a count of zero.
 */
#include "imaging/codecs/ieraw_libraw.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace imaging {

namespace {

// Both the window size and the smallest request that may bypass the window.
constexpr int64_t kBufferSize = 256 * 1024;

// Reads Count bytes at Position of Stream (relative to Entry); answers how many came.
int64_t ReadAt(platform::TStream& Stream, int64_t Entry, int64_t Position, void* Buffer,
               int64_t Count) {
    try {
        Stream.SetPosition(Entry + Position);
        return IEReadSome(Stream, Buffer, Count);
    } catch (...) {
        return 0;
    }
}

} // namespace

// With the stream at 100 of 1000 bytes, size is 900 and position 0 means byte 100. A start beyond
// the end gives size 0, not a negative one.
TIERawDataStream::TIERawDataStream(platform::TStream& Stream)
    : fStream(Stream), fEntry(Stream.Position()),
      fSize(std::max<int64_t>(0, Stream.Size() - fEntry)) {}

bool TIERawDataStream::Fill() {
    if (fPosition >= fBufferStart && fPosition < fBufferEnd)
        return true;
    if (fPosition < 0 || fPosition >= fSize)
        return false;
    fBuffer.resize(size_t(kBufferSize));
    fBufferStart = fPosition;
    // A failed read leaves an empty window, so stale bytes are not served and the next call tries
    // again.
    fBufferEnd = fPosition + ReadAt(fStream, fEntry, fPosition, fBuffer.data(), kBufferSize);
    return fBufferEnd > fBufferStart;
}

int TIERawDataStream::read(void* Buffer, size_t Size, size_t Count) {
    // Also keeps the division by Size below from dividing by zero.
    if (Size == 0 || Count == 0)
        return 0;
    // Whole items only, and never more than an int counts.
    const int64_t wanted = int64_t(std::min<size_t>(Count, size_t(INT32_MAX) / Size) * Size);
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < wanted) {
        const int64_t left = wanted - done;
        // Buffered bytes are used up first, then a remainder of 256 KB or more goes straight to
        // the caller's memory. The window stays valid for its own positions.
        if (left >= kBufferSize && !(fPosition >= fBufferStart && fPosition < fBufferEnd)) {
            const int64_t got =
                fPosition < 0 ? 0 : ReadAt(fStream, fEntry, fPosition, out + done, left);
            done += got;
            fPosition += got;
            break;
        }
        if (!Fill())
            break;
        const int64_t n = std::min(left, fBufferEnd - fPosition);
        std::memcpy(out + done, fBuffer.data() + (fPosition - fBufferStart), size_t(n));
        done += n;
        fPosition += n;
    }
    // A partial last item is not counted, though the position has moved past it: 10 bytes of
    // 4-byte items answer 2.
    return int(done / int64_t(Size));
}

int TIERawDataStream::seek(INT64 Offset, int Origin) {
    int64_t target;
    switch (Origin) {
    case SEEK_SET:
        target = Offset;
        break;
    case SEEK_CUR:
        target = fPosition + Offset;
        break;
    case SEEK_END:
        target = fSize + Offset;
        break;
    default:
        return -1;
    }
    // A target before the start is refused and the position kept. One beyond the end is accepted,
    // and reads there find no data.
    if (target < 0)
        return -1;
    fPosition = target;
    return 0;
}

int TIERawDataStream::get_char() {
    if (!Fill())
        return -1;
    // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from the -1 for the end.
    return fBuffer[size_t(fPosition++ - fBufferStart)];
}

// Works as fgets does: the newline is kept, the text is terminated, and null means nothing was
// read.
char* TIERawDataStream::gets(char* Text, int Size) {
    if (Size < 1)
        return nullptr;
    int n = 0;
    while (n < Size - 1) {
        const int c = get_char();
        if (c < 0)
            break;
        Text[n++] = char(c);
        if (c == '\n')
            break;
    }
    Text[n] = 0;
    return n > 0 ? Text : nullptr;
}

int TIERawDataStream::scanf_one(const char* Format, void* Value) {
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        c = get_char();
    if (c < 0)
        return -1;
    char token[64];
    size_t n = 0;
    // The whitespace that ends a token is consumed as well: after "12 34" yields 12, the position
    // is 3.
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n < sizeof token - 1) {
        token[n++] = char(c);
        c = get_char();
    }
    token[n] = 0;
    // LibRaw asks for one number ("%d", "%f"); the token is parsed as fscanf would.
    return std::sscanf(token, Format, Value);
}

void IERAWSetOptions(LibRaw& Raw, const TIOParamsVals& Params, bool MatchPreview) {
    libraw_output_params_t& out = Raw.imgdata.params;
    out.half_size = Params.RAWHalfSize;
    out.use_auto_wb = Params.RAWUseAutoWB;
    out.use_camera_wb = Params.RAWUseCameraWB;
    out.four_color_rgb = Params.RAWFourColorRGB;
    out.user_qual = 0;
    out.bright = float(MatchPreview ? 0.5 : Params.RAWBright);
    out.gamm[0] = Params.RAWGamma;
    // A zero toe slope removes the linear segment near black.
    out.gamm[1] = 0;
    const float* preMul = Raw.imgdata.color.pre_mul;
    std::copy(preMul, preMul + 4, out.user_mul);
    // Only red (0) and blue (2) are scaled; both greens keep the camera's values. A red multiplier
    // of 2.0 with scale 1.5 becomes 3.0.
    out.user_mul[0] = float(out.user_mul[0] * Params.RAWRedScale);
    out.user_mul[2] = float(out.user_mul[2] * Params.RAWBlueScale);
    // LibRaw writes makes in its own case ("Fujifilm"): compared without case.
    out.auto_bright_thr = strcasecmp(Raw.imgdata.idata.make, "FUJIFILM") == 0 ? 0.005f : 0.01f;
    out.output_bps = Params.NativePixelFormat ? 16 : 8;
    // These two must agree with FullOutputSize, or the bitmap's sides would not match the reported
    // ones.
    out.user_flip = 0;
    out.use_fuji_rotate = 1;
}

} // namespace imaging
