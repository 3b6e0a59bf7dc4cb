/*
 * Gives direct access to the pixels of 24-bit bitmaps and copies, stretches, reveals and fills
 * parts of them. IECopyRect copies rectangles of equal size row by row and passes unequal ones to
 * IEStretchRect, which takes the sample positions of both axes from AxisTaps. The functions that
 * write clip to the pictures first, so callers may pass rectangles that reach outside. The result
 * of IEPixelsOf only points at the bitmap's memory, so it has to be fetched again after the bitmap
 * is resized.
 */
#include "imaging/view/ietransitions_pixels.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {
namespace {

// One axis of a bilinear stretch: for every destination pixel, the left source sample and
// the weight (0..256) of the right one.
struct TIEAxisTaps {
    std::vector<int32_t> Index;
    // Where this is 0 the right sample must not be read, as it can lie past the edge.
    std::vector<int32_t> Weight;
};

TIEAxisTaps AxisTaps(int32_t Count, int32_t SourceStart, int32_t SourceExtent, int32_t Low,
                     int32_t High) {
    TIEAxisTaps taps;
    taps.Index.resize(size_t(Count));
    taps.Weight.resize(size_t(Count));
    const double step = double(SourceExtent) / Count;
    for (int32_t i = 0; i < Count; ++i) {
        // Pixel centres are matched, hence the halves. Stretching 2 samples to 4 pixels gives
        // -0.25, 0.25, 0.75 and 1.25, which after the limit become weights 0, 64 and 192 on sample
        // 0 and then sample 1 alone.
        double u = SourceStart + (i + 0.5) * step - 0.5;
        u = std::clamp(u, double(Low), double(High));
        int32_t left = int32_t(u);
        int32_t weight = int32_t((u - left) * 256 + 0.5);
        // A fraction such as 0.999 rounds up to 256, which means the next sample with full weight.
        if (weight >= 256) {
            ++left;
            weight = 0;
        }
        if (left >= High) {
            left = High;
            weight = 0;
        }
        taps.Index[size_t(i)] = left;
        taps.Weight[size_t(i)] = weight;
    }
    return taps;
}

} // namespace

TIEPixels24 IEPixelsOf(platform::TBitmap& Bitmap) {
    TIEPixels24 pixels;
    pixels.Width = Bitmap.Width();
    pixels.Height = Bitmap.Height();
    pixels.Bits = Bitmap.ScanLine(0);
    // Measured between two rows, the stride comes out negative for a bitmap stored bottom-up; a
    // single row has no neighbour to measure against.
    pixels.Stride = pixels.Height > 1 ? Bitmap.ScanLine(1) - pixels.Bits : Bitmap.BytesPerLine();
    return pixels;
}

void IECopyRect(const TIEPixels24& To, const platform::TRect& Dest, const TIEPixels24& From,
                const platform::TRect& Source) {
    if (Dest.IsEmpty() || Source.IsEmpty())
        return;
    if (Dest.Width() != Source.Width() || Dest.Height() != Source.Height()) {
        if (From.Bits == To.Bits) {
            // A stretch of the picture onto itself reads a snapshot of the source part.
            const platform::TRect part = Source.Intersect(From.Bounds());
            if (part.IsEmpty())
                return;
            std::vector<uint8_t> copy(size_t(part.Width()) * 3 * size_t(part.Height()));
            for (int32_t y = 0; y < part.Height(); ++y)
                std::memcpy(copy.data() + size_t(y) * part.Width() * 3,
                            From.Row(part.Top + y) + part.Left * 3, size_t(part.Width()) * 3);
            const TIEPixels24 snapshot{copy.data(), ptrdiff_t(part.Width()) * 3, part.Width(),
                                       part.Height()};
            // Source is shifted but not clipped, so its full size still sets the scale.
            IEStretchRect(To, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), snapshot,
                          Source.Offset(-part.Left, -part.Top));
            return;
        }
        IEStretchRect(To, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), From, Source);
        return;
    }
    // A plain copy of the part that lies inside both pictures.
    const int32_t dx = Dest.Left - Source.Left, dy = Dest.Top - Source.Top;
    // The destination's bounds are moved back into source coordinates: with dx = -100 and two
    // pictures 200 wide, source columns 100..199 remain and land on 0..99.
    const platform::TRect part =
        Source.Intersect(From.Bounds()).Intersect(To.Bounds().Offset(-dx, -dy));
    if (part.IsEmpty())
        return;
    const size_t bytes = size_t(part.Width()) * 3;
    // Rows go in the order that reads each source row before it is overwritten.
    const bool upward = From.Bits == To.Bits && dy > 0;
    for (int32_t i = 0; i < part.Height(); ++i) {
        const int32_t y = upward ? part.Bottom - 1 - i : part.Top + i;
        std::memmove(To.Row(y + dy) + (part.Left + dx) * 3, From.Row(y) + part.Left * 3, bytes);
    }
}

void IEStretchRect(const TIEPixels24& To, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                   const TIEPixels24& From, const platform::TRect& Source) {
    // Only the sampling range is clipped; the scale still comes from the whole Source, and
    // positions outside the picture repeat the edge sample.
    const platform::TRect source = Source.Intersect(From.Bounds());
    if (Width == 0 || Height == 0 || source.IsEmpty())
        return;
    const int32_t countX = std::abs(Width), countY = std::abs(Height);
    // Destination pixel i of an axis lies at origin + i, or origin - i when mirrored.
    const int32_t stepX = Width > 0 ? 1 : -1, stepY = Height > 0 ? 1 : -1;
    const TIEAxisTaps tx =
        AxisTaps(countX, Source.Left, Source.Width(), source.Left, source.Right - 1);
    const TIEAxisTaps ty =
        AxisTaps(countY, Source.Top, Source.Height(), source.Top, source.Bottom - 1);
    // The destination indexes that land inside the picture.
    auto visible = [](int32_t origin, int32_t step, int32_t count, int32_t size, int32_t& first,
                      int32_t& last) {
        if (step > 0) {
            first = std::max(0, -origin);
            last = std::min(count, size - origin);
        } else {
            // Mirrored from origin 99 over 100 pixels into a size of 80, indexes 20..99 are kept
            // and land on 79 down to 0.
            first = std::max(0, origin - (size - 1));
            last = std::min(count, origin + 1);
        }
    };
    int32_t firstX, lastX, firstY, lastY;
    visible(X, stepX, countX, To.Width, firstX, lastX);
    visible(Y, stepY, countY, To.Height, firstY, lastY);
    if (firstX >= lastX || firstY >= lastY)
        return;
    // Rows blended horizontally (value x 256 per channel) are kept: a magnifying stretch
    // reads each source row for several destination rows.
    const size_t span = size_t(lastX - firstX) * 3;
    // The largest value stored, 255 x 256 = 65280, still fits in 16 bits.
    std::vector<uint16_t> rows[2] = {std::vector<uint16_t>(span), std::vector<uint16_t>(span)};
    int32_t tags[2] = {-1, -1};
    auto horizontal = [&](int32_t Row, int32_t Keep) -> const uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (tags[k] == Row)
                return rows[k].data();
        // Replaces the slot that does not hold Keep, so the top row's pointer stays valid while
        // the bottom row is computed.
        const int k = tags[0] == Keep ? 1 : 0;
        tags[k] = Row;
        uint16_t* out = rows[k].data();
        const uint8_t* in = From.Row(Row);
        for (int32_t i = firstX; i < lastX; ++i, out += 3) {
            const int32_t wx = tx.Weight[size_t(i)];
            const uint8_t* a = in + tx.Index[size_t(i)] * 3;
            if (wx == 0) {
                out[0] = uint16_t(a[0] << 8);
                out[1] = uint16_t(a[1] << 8);
                out[2] = uint16_t(a[2] << 8);
            } else {
                for (int c = 0; c < 3; ++c)
                    out[c] = uint16_t(a[c] * (256 - wx) + a[c + 3] * wx);
            }
        }
        return rows[k].data();
    };
    for (int32_t j = firstY; j < lastY; ++j) {
        const int32_t sy = ty.Index[size_t(j)], wy = ty.Weight[size_t(j)];
        const uint16_t* top = horizontal(sy, sy + 1);
        // With weight 0 the row below may lie past the last one, so it is not asked for.
        const uint16_t* bottom = wy != 0 ? horizontal(sy + 1, sy) : top;
        uint8_t* out = To.Row(Y + stepY * j);
        if (stepX > 0 && wy == 0) {
            uint8_t* o = out + (X + firstX) * 3;
            for (size_t k = 0; k < span; ++k)
                o[k] = uint8_t((top[k] + 128) >> 8);
        } else if (stepX > 0) {
            uint8_t* o = out + (X + firstX) * 3;
            // The weights of the two passes multiply to 65536, hence the shift by 16, with half of
            // that added for rounding.
            for (size_t k = 0; k < span; ++k)
                o[k] = uint8_t((top[k] * (256 - wy) + bottom[k] * wy + 32768) >> 16);
        } else {
            for (int32_t i = firstX; i < lastX; ++i) {
                const size_t k = size_t(i - firstX) * 3;
                uint8_t* o = out + (X - i) * 3;
                for (int c = 0; c < 3; ++c)
                    o[c] = uint8_t((top[k + c] * (256 - wy) + bottom[k + c] * wy + 32768) >> 16);
            }
        }
    }
}

void IERevealRegion(const TIEPixels24& To, const TIEPixels24& From, const QRegion& Region) {
    const QRect bounds(0, 0, std::min(To.Width, From.Width), std::min(To.Height, From.Height));
    for (const QRect& rect : Region& bounds) {
        const size_t bytes = size_t(rect.width()) * 3;
        // QRect::bottom() is the last row itself, so the loop includes it.
        for (int32_t y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(To.Row(y) + rect.left() * 3, From.Row(y) + rect.left() * 3, bytes);
    }
}

void IEFillRect(const TIEPixels24& To, const platform::TRect& Rect, uint8_t Blue, uint8_t Green,
                uint8_t Red) {
    // Clipping lets a caller pass a line just past the edge, which then paints nothing.
    const platform::TRect part = Rect.Intersect(To.Bounds());
    for (int32_t y = part.Top; y < part.Bottom; ++y) {
        uint8_t* p = To.Row(y) + part.Left * 3;
        for (int32_t x = part.Left; x < part.Right; ++x, p += 3) {
            p[0] = Blue;
            p[1] = Green;
            p[2] = Red;
        }
    }
}

} // namespace imaging
