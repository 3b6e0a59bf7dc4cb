// The I/O component's metafile import: a picture of drawing commands rasterized into the image.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_dib.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_globals.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Rect.h"

namespace imaging {

namespace {

// The colour the picture is drawn over a second time to find the pixels it does not paint.
constexpr platform::TColor kAlphaKey = 0x010203;

// Value x Num / Den without overflow, kept within 1 .. the 64-bit range (Den above 0).
int64_t Scale(int64_t Value, int64_t Num, int64_t Den) {
    // The 128-bit product cannot overflow for 64-bit factors. The lower bound keeps a very thin
    // picture visible: 1 x 10 / 4000 gives 0 and becomes 1.
    const __int128 scaled = __int128(Value) * Num / Den;
    return int64_t(std::clamp<__int128>(scaled, 1, std::numeric_limits<int64_t>::max()));
}

// Paints the picture over Color into Dib.
void Render(const TIEMetafile& Metafile, TIEDibbitmap& Dib, platform::TColor Color) {
    platform::TCanvas& canvas = *Dib.Canvas();
    const platform::TRect rect{0, 0, Dib.Width(), Dib.Height()};
    canvas.Brush().Color = Color;
    canvas.Brush().Style = platform::bsSolid;
    canvas.FillRect(rect);
    Metafile.Draw(canvas, rect);
}

} // namespace

// A negative size is worked out from the picture's own size, a zero size ends the call with
// nothing imported. The colours come from one rendering over the background; WithAlpha adds a
// second one from which the alpha channel is read.
void TZazodEdIO::ImportMetafile(const TIEMetafile& Metafile, int64_t Width, int64_t Height,
                                bool WithAlpha) {
    Aborting = false;
    if (Width == 0 || Height == 0 || !PrepareBitmap())
        return;
    fParams->ResetInfo();
    const int64_t ownWidth = Metafile.Width(), ownHeight = Metafile.Height();
    if (Width < 0 && Height < 0) {
        Width = ownWidth;
        Height = ownHeight;
    } else if (Width < 0) {
        // A picture without a usable size of its own gives 0 here, which also avoids dividing by
        // zero; the test below then sets Aborting.
        Width = ownWidth > 0 && ownHeight > 0 ? Scale(Height, ownWidth, ownHeight) : 0;
    } else if (Height < 0) {
        Height = ownWidth > 0 && ownHeight > 0 ? Scale(Width, ownHeight, ownWidth) : 0;
    }
    if (Width <= 0 || Height <= 0) {
        Aborting = true;
        return;
    }
    // The longer side is cut to the limit and the other follows in proportion: with a limit of
    // 1000, 4000 x 3000 becomes 1000 x 750. The shorter side is scaled first because it needs the
    // old longer one. Afterwards both sides fit the int32_t casts below.
    const int64_t maxSize = std::max(IEMetafileMaxSize, 1);
    if (Width >= Height && Width > maxSize) {
        Height = Scale(Height, maxSize, Width);
        Width = maxSize;
    } else if (Height > Width && Height > maxSize) {
        Width = Scale(Width, maxSize, Height);
        Height = maxSize;
    }

    TIEDibbitmap dib;
    if (!dib.AllocateBits(int32_t(Width), int32_t(Height), 24)) {
        Aborting = true;
        return;
    }
    Render(Metafile, dib, Background());
    fIEBitmap->CopyFromDibbitmap(&dib);
    fIEBitmap->RemoveAlphaChannel(false, Background());

    fParams->FileName.clear();
    fParams->FileType = Metafile.Enhanced() ? iefEMF : iefWMF;
    fParams->BitsPerSample = 8;
    fParams->SamplesPerPixel = 3;
    fParams->Width = int32_t(Width);
    fParams->Height = int32_t(Height);
    fParams->StoreDpi(IEDefaultDPIX, IEDefaultDPIY);
    fParams->FilePalette.clear();
    // Reads the resolution back from the parameters, so it has to follow StoreDpi.
    SetViewDPI(fParams->DpiX(), fParams->DpiY());

    if (WithAlpha) {
        // The image already has its own copy of the colours, so the same bitmap can be painted
        // over. A pixel still equal to the key was left unpainted and becomes 0; one that differs
        // at all becomes 255, with no steps between.
        Render(Metafile, dib, kAlphaKey);
        TIEBitmap* alpha = fIEBitmap->EnsureAlphaChannel();
        const TIERGBPixel key = IETColor2RGB(kAlphaKey);
        for (int32_t y = 0; y < dib.Height(); ++y) {
            const auto* row = reinterpret_cast<const TIERGBPixel*>(dib.GetScanline(y));
            uint8_t* out = alpha->GetScanline(y);
            for (int32_t x = 0; x < dib.Width(); ++x)
                out[x] = row[x] == key ? 0 : 255;
        }
        // The rows were written directly, so the flag is brought up to date from them afterwards.
        alpha->UpdateFullFlag();
    }
    Update();
}

// Nothing on this platform plays metafiles: no file becomes a picture.
void TZazodEdIO::ImportMetafileFromFile(const std::string&, int64_t, int64_t, bool) {
    RefuseJob(true);
}

} // namespace imaging
