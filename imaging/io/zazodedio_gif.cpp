/*
 * Plays a GIF from frame 0 up to the requested frame and leaves the composed picture in the
 * component's bitmap. Each pass of the loop reads one frame, clears the previous frame's rectangle
 * if its disposal was 2, enlarges the canvas where needed and draws the new frame through its
 * alpha. The canvas, the last rectangle and its disposal carry over from pass to pass, so frames
 * must be handled in order. A file with a single frame bypasses the canvas and is delivered as
 * read.
 */
#include "imaging/io/zazodedio_gif.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

// Remembers where the last frame was drawn, because Params is reset and then refilled by the
// reader before that area has to be cleared.
struct TFrameRect {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

void FillRect(TIEBitmap& Canvas, const TFrameRect& Rect, platform::TColor Background) {
    // The last column and row are inclusive, hence the - 1: Left 10 and Width 5 give right 14.
    const int32_t right = Rect.Left + Rect.Width - 1, bottom = Rect.Top + Rect.Height - 1;
    Canvas.FillRect(Rect.Left, Rect.Top, right, bottom, Background);
    Canvas.EnsureAlphaChannel()->FillRect(Rect.Left, Rect.Top, right, bottom, 0);
}

// Grows the ie24RGB canvas to Width x Height, keeping its pixels at the top left; the new area
// gets the background colour and alpha 0.
void EnlargeCanvas(TIEBitmap& Canvas, int32_t Width, int32_t Height, platform::TColor Background) {
    const int32_t oldWidth = Canvas.Width(), oldHeight = Canvas.Height();
    if (oldWidth >= Width && oldHeight >= Height)
        return;
    TIEBitmap grown;
    // Each side takes the larger value so no old pixels are cut off: a 100 x 50 canvas asked for
    // 80 x 70 becomes 100 x 70. If the allocation fails the canvas stays as it was, and DrawFrame
    // clips to it.
    if (!grown.Allocate(std::max(Width, oldWidth), std::max(Height, oldHeight), ie24RGB))
        return;
    grown.Fill(Background);
    grown.EnsureAlphaChannel()->Fill(0);
    Canvas.CopyRectTo(&grown, 0, 0, 0, 0, oldWidth, oldHeight);
    Canvas.EnsureAlphaChannel()->CopyRectTo(grown.EnsureAlphaChannel(), 0, 0, 0, 0, oldWidth,
                                            oldHeight);
    Canvas.Assign(&grown);
}

// Draws the ie24RGB Frame at (Left, Top) of the ie24RGB Canvas through the frame's alpha, and
// raises the canvas alpha to the frame's; what falls outside the canvas is left out.
void DrawFrame(TIEBitmap& Frame, TIEBitmap& Canvas, int32_t Left, int32_t Top) {
    // The sums are made in 64 bits so that Left + Width cannot overflow. For a canvas 100 wide and
    // a frame 50 wide at Left -10, x0 is 0, x1 is 40, and copying starts at frame column 10.
    const int64_t x0 = std::max<int64_t>(0, Left), y0 = std::max<int64_t>(0, Top);
    const int64_t x1 = std::min<int64_t>(Canvas.Width(), int64_t(Left) + Frame.Width());
    const int64_t y1 = std::min<int64_t>(Canvas.Height(), int64_t(Top) + Frame.Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    TIEBitmap* frameAlpha = Frame.HasAlphaChannel() ? Frame.EnsureAlphaChannel() : nullptr;
    TIEBitmap* canvasAlpha = Canvas.EnsureAlphaChannel();
    const int64_t count = x1 - x0, fromX = x0 - Left;
    for (int64_t y = y0; y < y1; ++y) {
        const int32_t fromY = int32_t(y - Top);
        const auto* src = reinterpret_cast<const TIERGBPixel*>(Frame.GetScanline(fromY)) + fromX;
        auto* dst = reinterpret_cast<TIERGBPixel*>(Canvas.GetScanline(int32_t(y))) + x0;
        uint8_t* dstAlpha = canvasAlpha->GetScanline(int32_t(y)) + x0;
        if (!frameAlpha) {
            std::copy(src, src + count, dst);
            std::fill(dstAlpha, dstAlpha + count, uint8_t(255));
            continue;
        }
        const uint8_t* srcAlpha = frameAlpha->GetScanline(fromY) + fromX;
        for (int64_t x = 0; x < count; ++x) {
            const uint32_t a = srcAlpha[x];
            if (a == 255) {
                dst[x] = src[x];
            } else if (a != 0) {
                // Adding 127 rounds the division to nearest: s 200 over d 100 with a 128 gives
                // (25600 + 12700 + 127) / 255 = 150.
                const auto blend = [a](uint8_t s, uint8_t d) {
                    return uint8_t((s * a + d * (255 - a) + 127) / 255);
                };
                dst[x] = {blend(src[x].b, dst[x].b), blend(src[x].g, dst[x].g),
                          blend(src[x].r, dst[x].r)};
            }
            // Taking the maximum means a transparent frame pixel over an opaque canvas pixel
            // leaves it opaque; only clearing a rectangle lowers alpha.
            dstAlpha[x] = std::max(dstAlpha[x], uint8_t(a));
        }
    }
}

} // namespace

void IELoadGIFComposed(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
                       std::unique_ptr<TIEMask>&) {
    TIOParamsVals& params = IO.Params();
    TIEBitmap& image = *IO.IEBitmap();
    // Kept aside because the loop overwrites the index in Params; it is put back at the end.
    const int32_t requested = params.GIFImageIndex;
    // Each frame is read anew from the start, skipping the frames before it block by block: from
    // memory, not through a source stream that may not buffer its reads.
    const int64_t start = Stream.Position();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(Stream.Size() - start, 0)));
    bytes.resize(size_t(Stream.Read(bytes.data(), int64_t(bytes.size()))));
    TIEMemStream memory(bytes.data(), int64_t(bytes.size()));
    // From frame 1 on the component reports progress per frame, not the reader per row.
    TIEProgressRecord quiet;
    quiet.Aborting = Progress.Aborting;
    TIEProgressRecord& readerProgress = requested < 1 ? Progress : quiet;

    TIEBitmap canvas, frame;
    TFrameRect previous;
    uint8_t previousDisposal = 0;
    TIEPixelFormat delivered = ie24RGB;
    int32_t count = 0;
    bool read = false;
    // The frame count is known only after the first read, so the exits are inside. A request past
    // the end yields the last frame: with 5 frames and index 9 the loop stops at i = 4.
    for (int32_t i = 0;; ++i) {
        memory.SetPosition(0);
        params.SetImageIndex(i);
        std::unique_ptr<TIEMask> mask;
        // Emptied first, so that IsEmpty after the read means that this read delivered nothing.
        frame.FreeImage(true);
        IEReadGIF(memory, frame, count, params, readerProgress, false, mask, false);
        if (count < 1 || frame.IsEmpty())
            break;
        read = true;
        delivered = frame.PixelFormat();
        if (mask)
            frame.EnsureAlphaChannel()->CopyFromMask(mask.get());
        if (count > 1) {
            const platform::TColor background = IERGB2TColor(params.GIFBackground);
            // Including the canvas keeps any earlier enlargement. The frame's offset is not
            // counted, so a frame reaching over the edge is clipped in DrawFrame.
            const int32_t width = std::max({params.GIFScreenWidth, frame.Width(), canvas.Width()});
            const int32_t height =
                std::max({params.GIFScreenHeight, frame.Height(), canvas.Height()});
            // A canvas far beyond what the frames' data could cover is refused.
            if (!IEClaimFits(width, height, int64_t(bytes.size()), kIELZWExpansion,
                             TIEDataCover::Partial)) {
                IO.Aborting = true;
                break;
            }
            // Disposal is applied just before the next frame rather than after its own, so the
            // requested frame is still visible when the loop ends. It starts at 0, so the empty
            // canvas is not touched on the first pass.
            if (previousDisposal == 2)
                FillRect(canvas, previous, background);
            if (canvas.IsEmpty()) {
                if (!canvas.Allocate(width, height, ie24RGB)) {
                    IO.Aborting = true;
                    break;
                }
                canvas.Fill(background);
                canvas.EnsureAlphaChannel()->Fill(0);
            }
            EnlargeCanvas(canvas, width, height, background);
            if (delivered != ie24RGB)
                frame.ChangePixelFormat(ie24RGB);
            DrawFrame(frame, canvas, params.GIFFrameLeft, params.GIFFrameTop);
            canvas.EnsureAlphaChannel()->Full = false;
            previous = {params.GIFFrameLeft, params.GIFFrameTop, frame.Width(), frame.Height()};
            previousDisposal = params.GIFDisposal;
            params.GIFDisposal = 2;
            params.GIFFrameLeft = params.GIFFrameTop = 0;
        }
        // With 4 frames this reports 0, 25, 50 and 75.
        if (requested >= 1 && IO.ProgressProc)
            IO.ProgressProc(&IO, int32_t(int64_t(i) * 100 / count));
        if (IO.CheckAbort() || i >= requested || i + 1 >= count)
            break;
    }
    if (read) {
        if (count > 1) {
            image.Assign(&canvas);
            if (delivered != ie24RGB)
                image.ChangePixelFormat(delivered);
            params.Width = image.Width();
            params.Height = image.Height();
        } else {
            image.Assign(&frame);
        }
    }
    // The memory copy began at start, so its position plus start is where the reader stopped in
    // the caller's stream.
    Stream.SetPosition(start + memory.Position());
    params.SetImageIndex(requested);
    IO.SetBackground(IERGB2TColor(params.GIFHasTransparentColor ? params.GIFTransparentColor
                                                                : params.GIFBackground));
}

} // namespace imaging
