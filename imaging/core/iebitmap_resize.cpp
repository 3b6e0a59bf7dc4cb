// The image container's canvas size changes and its stretched copy into another bitmap.
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

// Goes through ChangeSize, so the height stays as it is, added columns are 0 and the alpha channel
// follows the image.
void TIEBitmap::ChangeWidth(int32_t NewWidth) {
    ChangeSize(NewWidth, GetHeight());
}

void TIEBitmap::ChangeHeight(int32_t NewHeight) {
    ChangeSize(GetWidth(), NewHeight);
}

// Crops or extends to NewWidth x NewHeight keeping the top-left pixels; new pixels are 0. The
// alpha channel is resized first but keeps its previous storage until the image has its new
// size too, so that a refusal of either leaves the two as they were, of one size.
void TIEBitmap::ChangeSize(int32_t NewWidth, int32_t NewHeight) {
    // The old size is taken before anything changes because the rollback below needs it to bring
    // the alpha channel back.
    const int32_t oldWidth = GetWidth(), oldHeight = fHeight;
    if (NewWidth == oldWidth && NewHeight == oldHeight)
        return;
    TIEBitmap alphaBefore, imageBefore;
    if (fAlphaChannel && !fAlphaChannel->ResizeImage(alphaBefore, NewWidth, NewHeight))
        return;
    // Two outcomes end here: the image was resized, or it was refused and there is no alpha
    // channel to restore. Only a refused image whose alpha channel has already changed goes on to
    // the rollback.
    if (ResizeImage(imageBefore, NewWidth, NewHeight) || !fAlphaChannel)
        return;
    if (alphaBefore.IsEmpty()) // a platform bitmap keeps no previous storage
        fAlphaChannel->ResizeImage(alphaBefore, oldWidth, oldHeight);
    else
        alphaBefore.TransferImageTo(fAlphaChannel.get());
}

// ChangeSize of the image alone. In memory and file storage Before receives the previous
// storage (the alpha channel comes back here). False, with nothing changed, when the new size
// cannot be had.
bool TIEBitmap::ResizeImage(TIEBitmap& Before, int32_t NewWidth, int32_t NewHeight) {
    // A platform bitmap is resized in place and Before stays empty, which is how ChangeSize
    // recognises this case when it rolls back.
    if (fLocation == ieTBitmap) {
        if (!fVclBitmap)
            return false;
        try {
            fVclBitmap->SetSize(NewWidth, NewHeight);
        } catch (const std::exception&) {
            return false;
        }
        // SetSize changed the platform bitmap behind this container, so its own view is refreshed
        // before anyone asks for a scanline.
        SyncFromTBitmap();
        return true;
    }
    // With no pixels on one side there is nothing to copy. Existing storage is released first,
    // then only the size is recorded, with negative values stored as 0.
    if (IsEmpty() || NewWidth <= 0 || NewHeight <= 0) {
        if (!IsEmpty())
            FreeImage(false);
        fWidth = std::max(NewWidth, 0);
        fHeight = std::max(NewHeight, 0);
        return true;
    }
    // From here on Before describes the old rows and this object the new ones, so the loop can
    // read one while writing the other.
    if (!Relayout(Before, fLocation, NewWidth, NewHeight, fPixelFormat))
        return false;
    // Counted in bits so that one formula serves every pixel depth, and in 64 bits because width
    // times depth can exceed 32 bits for very wide rows.
    const int64_t keptBits = int64_t(std::min(Before.fWidth, fWidth)) * fBitCount;
    const int64_t keptBytes = keptBits / 8;
    for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* to = GetScanline(y);
        // The whole row is cleared before the kept bytes go in, which makes the pixels right of
        // the old width and the rows below the old height 0.
        std::memset(to, 0, size_t(fRowLen));
        if (y >= Before.fHeight)
            continue;
        const uint8_t* from = Before.GetScanline(y);
        std::memcpy(to, from, size_t(keptBytes));
        // Keeping 13 one-bit pixels gives 1 whole byte and 5 bits over: 0xFF00 >> 5 ends in 0xF8,
        // so the five leftmost pixels survive and the other three become 0.
        if (keptBits % 8) // the last, partly kept byte of a 1-bit row
            to[keptBytes] = uint8_t(from[keptBytes] & (0xFF00 >> (keptBits % 8)));
    }
    TakeBackExtras(Before);
    // Added pixels are 0, so an alpha plane that was fully opaque may not be any more.
    Full = false;
    return true;
}

// ChangeSize keeps the top-left corner, so the alignment is done around it: a side that shrinks
// has its wanted part moved to the origin beforehand, a side that grows has the old picture moved
// into place afterwards. Alignment 1 centres, 2 keeps the right or bottom edge, and other values
// stay left or top. Image and alpha channel take the same steps, each with its own fill.
void TIEBitmap::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, double Fill, int32_t AlphaFill,
                             int32_t HorizontalAlign, int32_t VerticalAlign) {
    const int32_t oldWidth = GetWidth(), oldHeight = fHeight;
    AlignBeforeShrink(NewWidth, NewHeight, Fill, HorizontalAlign, VerticalAlign);
    if (fAlphaChannel)
        fAlphaChannel->AlignBeforeShrink(NewWidth, NewHeight, AlphaFill, HorizontalAlign,
                                         VerticalAlign);
    ChangeSize(NewWidth, NewHeight);
    AlignAfterGrow(oldWidth, oldHeight, Fill, HorizontalAlign, VerticalAlign);
    if (fAlphaChannel)
        fAlphaChannel->AlignAfterGrow(oldWidth, oldHeight, AlphaFill, HorizontalAlign,
                                      VerticalAlign);
}

void TIEBitmap::AlignBeforeShrink(int32_t NewWidth, int32_t NewHeight, double Fill,
                                  int32_t HorizontalAlign, int32_t VerticalAlign) {
    const int32_t width = GetWidth(), height = fHeight;
    if (NewWidth < width && (HorizontalAlign == 1 || HorizontalAlign == 2)) {
        const int32_t d = width - NewWidth;
        // Centring a width of 10 in 7 gives d = 3 and from = 1, so columns 1 to 7 move to 0 to 6
        // and the odd column is lost on the right.
        const int32_t from = HorizontalAlign == 1 ? d / 2 : d;
        MoveRect(from, 0, from + NewWidth - 1, height - 1, 0, 0, Fill);
    }
    if (NewHeight < height && (VerticalAlign == 1 || VerticalAlign == 2)) {
        const int32_t d = height - NewHeight;
        const int32_t from = VerticalAlign == 1 ? d / 2 : d;
        MoveRect(0, from, width - 1, from + NewHeight - 1, 0, 0, Fill);
    }
}

void TIEBitmap::AlignAfterGrow(int32_t OldWidth, int32_t OldHeight, double Fill,
                               int32_t HorizontalAlign, int32_t VerticalAlign) {
    const int32_t width = GetWidth(), height = fHeight;
    if (OldWidth < width) {
        // ChangeSize left the new columns 0, so they get the fill value before the old picture is
        // shifted over them.
        FillRect(OldWidth, 0, width - 1, height - 1, Fill);
        if (HorizontalAlign == 1 || HorizontalAlign == 2)
            MoveRect(0, 0, OldWidth - 1, OldHeight - 1,
                     HorizontalAlign == 1 ? (width - OldWidth) / 2 : width - OldWidth, 0, Fill);
    }
    // Runs after the horizontal step and moves rows of the full new width, so the picture keeps
    // the column position it was just given.
    if (OldHeight < height) {
        FillRect(0, OldHeight, width - 1, height - 1, Fill);
        if (VerticalAlign == 1 || VerticalAlign == 2)
            MoveRect(0, 0, width - 1, OldHeight - 1, 0,
                     VerticalAlign == 1 ? (height - OldHeight) / 2 : height - OldHeight, Fill);
    }
}

// The filtered stretch: the source rectangle is resampled into a temporary of the destination
// size, which is then drawn 1:1.
void TIEBitmap::StretchFilteredTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                                  int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                                  int32_t SrcHeight, TResampleFilter Filter, int32_t Transparency) {
    if (!Dest || Dest == this || DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 || SrcHeight < 1 ||
        IsEmpty())
        return;
    TIEBitmap resized;
    if (DstWidth > SrcWidth || fPixelFormat != ie1g || fAlphaChannel) {
        TIEBitmap part;
        if (!part.Allocate(SrcWidth, SrcHeight, fPixelFormat))
            return;
        // Only the requested rectangle is copied, so the filter cannot mix in pixels from outside
        // it.
        CopyRectTo(&part, SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
        // The palette has to be in place before the conversion to 24-bit below turns indexes into
        // colours.
        if (fPixelFormat == ie8p)
            CopyPaletteTo(&part);
        if (fAlphaChannel) {
            TIEBitmap* alpha = part.EnsureAlphaChannel();
            fAlphaChannel->CopyRectTo(alpha, SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
            alpha->Full = fAlphaChannel->Full;
        }
        // The resamplers write 1-bit and 24-bit images; other sources become 24-bit first.
        if (fPixelFormat != ie1g && !part.ConvertPixelFormat(ie24RGB))
            return;
        const bool projected = Filter == rfProjectBW || Filter == rfProjectWB;
        if (!resized.Allocate(DstWidth, DstHeight,
                              fPixelFormat == ie1g && projected ? ie1g : ie24RGB))
            return;
        if (fPixelFormat == ie1g)
            IEResample1Bit(part, resized, Filter);
        else
            IEResampleFiltered(part, resized, Filter, nullptr, nullptr);
        // Opacity is resampled as a separate gray plane. Full is carried over because
        // StretchRectTo skips a plane marked so.
        if (part.fAlphaChannel) {
            TIEBitmap* alpha = resized.EnsureAlphaChannel();
            IEResampleGray8(*part.fAlphaChannel, *alpha, Filter);
            alpha->Full = part.fAlphaChannel->Full;
        }
    } else {
        // A 1-bit source without alpha that is not enlarged horizontally: area-averaged gray.
        if (!resized.Allocate(DstWidth, DstHeight, ie24RGB))
            return;
        IEStretch1BitToGray(*this, SrcX, SrcY, SrcX + SrcWidth - 1, SrcY + SrcHeight - 1, resized);
    }
    // Source and destination sizes are equal and the filter is rfNone, so this call draws directly
    // and does not come back here.
    resized.StretchRectTo(Dest, DstX, DstY, DstWidth, DstHeight, 0, 0, DstWidth, DstHeight, rfNone,
                          Transparency);
}

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                              int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                              int32_t SrcHeight, TResampleFilter Filter, int32_t Transparency) {
    if (Filter != rfNone && (DstWidth != SrcWidth || DstHeight != SrcHeight)) {
        StretchFilteredTo(Dest, DstX, DstY, DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight,
                          Filter, Transparency);
        return;
    }
    if (!Dest || Dest == this || DstWidth <= 0 || DstHeight <= 0 || SrcWidth <= 0 ||
        SrcHeight <= 0 || IsEmpty() || Dest->IsEmpty() || Dest->GetPixelFormat() != ie24RGB)
        return;
    // Clips to the destination: DstX = -5 with DstWidth = 10 leaves columns 0 to 4. The source
    // position is still counted from DstX, so clipping does not shift the picture.
    const int32_t x1 = std::max(DstX, 0), x2 = std::min(DstX + DstWidth - 1, Dest->fWidth - 1);
    const int32_t y1 = std::max(DstY, 0), y2 = std::min(DstY + DstHeight - 1, Dest->fHeight - 1);
    if (x2 < x1 || y2 < y1)
        return;
    // Source pixels per destination pixel, in fixed point with 14 fraction bits. Stretching 100
    // columns to 200 gives 8192, and destination offset 3 then reads source offset 3 * 8192 >> 14
    // = 1.
    const int64_t zoomX = int64_t(double(SrcWidth) / DstWidth * 16384);
    const int64_t zoomY = int64_t(double(SrcHeight) / DstHeight * 16384);
    // Source column of each drawn destination column, kept inside the source.
    std::vector<int32_t> columns(size_t(x2 - x1 + 1));
    for (int32_t x = x1; x <= x2; ++x)
        columns[size_t(x - x1)] =
            int32_t(std::clamp<int64_t>(SrcX + ((int64_t(x - DstX) * zoomX) >> 14), 0, fWidth - 1));
    const auto sourceRow = [&](int32_t y) {
        return int32_t(
            std::clamp<int64_t>(SrcY + ((int64_t(y - DstY) * zoomY) >> 14), 0, fHeight - 1));
    };
    // 1:1 columns inside the source copy as one span.
    const bool span = zoomX == 16384 && columns.back() - columns.front() == x2 - x1;

    // Colours are overwritten, not blended; the opacity goes into the destination's alpha channel
    // instead.
    TIEBitmap* destAlpha = Dest->EnsureAlphaChannel();
    const bool useAlpha = fAlphaChannel && !fAlphaChannel->Full;
    const uint8_t limit = uint8_t(std::clamp(Transparency, 0, 255));
    if (!useAlpha)
        destAlpha->FillRect(x1, y1, x2, y2, limit);

    const TIEPixelFormat format = fPixelFormat;
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t sy = sourceRow(y);
        if (useAlpha) {
            const uint8_t* a = fAlphaChannel->GetScanline(sy);
            uint8_t* d = destAlpha->GetScanline(y) + x1;
            // Transparency acts as a ceiling, not a factor: with a limit of 128, alpha 200 becomes
            // 128 and alpha 50 stays 50.
            for (size_t i = 0; i < columns.size(); ++i)
                d[i] = std::min(limit, a[columns[i]]);
        }
        const uint8_t* s = GetScanline(sy);
        auto* d = reinterpret_cast<TIERGBPixel*>(Dest->GetScanline(y)) + x1;
        if (format == ie24RGB) {
            const auto* from = reinterpret_cast<const TIERGBPixel*>(s);
            if (span)
                std::memcpy(d, from + columns.front(), columns.size() * 3);
            else
                for (size_t i = 0; i < columns.size(); ++i)
                    d[i] = from[columns[i]];
        } else if (format == ie1g) {
            for (size_t i = 0; i < columns.size(); ++i) {
                const int32_t sx = columns[i];
                // The leftmost pixel is the highest bit: column 10 is in byte 1 under mask 0x20. A
                // set bit draws white, a clear one black.
                const uint8_t v = (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0;
                d[i] = TIERGBPixel{v, v, v};
            }
        } else {
            for (size_t i = 0; i < columns.size(); ++i)
                d[i] = ReadPixelAsRGB(columns[i], sy);
        }
    }
}

} // namespace imaging
