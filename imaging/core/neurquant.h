#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/stdquant.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

// Colour quantization: TIEQuantizer picks a palette for an image (its own colours when they are
// few enough, its own palette, a gray ramp, the variance split or the neural net) and answers
// palette indices for the image's colours. The neural net trains a one-dimensional
// self-organising network of N neurons on a sample of the pixels.
namespace imaging {

class TIEBitmap;

// Quantizer method for palettes: -1 automatic (variance split below 128 colours, else the
// neural net), 0 neural net, 1 variance split. Reset by the library's start-up.
inline int32_t IEQuantizerMethod = -1;
// Sampling quality of the neural net: -1 automatic by image size, else 0 (every 30th pixel)
// to 100 (every pixel). Reset by the library's start-up.
inline int32_t IENeuralQuantizerQuality = -1;

struct TIENeuQuantState;
struct TIENeuQuantStateDeleter {
    void operator()(TIENeuQuantState* State) const;
};
using TIENeuQuantHandle = std::unique_ptr<TIENeuQuantState, TIENeuQuantStateDeleter>;

// Pixels sampled per learning step for an image of PixelCount pixels: 1 below 2000 pixels,
// else round((P - 2000) * 13 / 148000 + 2) within 1..30.
int32_t IENeuQuantSampleFactor(int64_t PixelCount);
// Trains N neurons (1..256) on the ie24RGB Source and writes N palette entries (network order)
// into Palette. Quality as IENeuralQuantizerQuality. Reserved is ignored.
TIENeuQuantHandle IENeuQuantCreate(TIEBitmap& Source, std::span<TIERGBPixel> Palette,
                                   int32_t Reserved, int32_t N, int32_t Quality);
// The palette position of the nearest neuron, -1 when none is within the search distance.
int32_t IENeuQuantIndex(const TIENeuQuantState& State, const TIERGBPixel& Color);

// Builds a palette of ColorCount colours for Bitmap and answers palette indices for its colours.
// Palette is the caller's array (at least ColorCount entries; the quantizer writes into it and
// keeps no reference after construction). Bitmap is not owned and must not change while the
// quantizer is in use. Reserved is accepted and ignored. With KeepIndexes, the pass that finds
// an ie24RGB image's own colours also keeps every pixel's palette index (ExactIndexes), so that
// a writer needs no second pass over the image.
class TIEQuantizer {
public:
    TIEQuantizer(TIEBitmap& Bitmap, std::span<TIERGBPixel> Palette, int32_t Reserved,
                 int32_t ColorCount, bool KeepIndexes = false);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // The palette index of a colour of the image; -1 when an exact palette or the image's own
    // palette lacks it; 0 when the quantizer has no way to tell.
    int32_t RGBIndex(const TIERGBPixel& Color);

    int32_t Method() const { return fMethod; }
    bool IsGray() const { return fIsGray; }
    bool HasExactPalette() const { return fHasExactPalette; }
    int32_t ColorCount() const { return fColorCount; }
    // With an exact palette and KeepIndexes: the palette index of every pixel, Width bytes a
    // row from the top, each what RGBIndex answers for that pixel; else nullptr.
    const uint8_t* ExactIndexes() const {
        return fExactIndexes.empty() ? nullptr : fExactIndexes.data();
    }

private:
    bool CollectExactColors(std::span<TIERGBPixel> Palette, bool KeepIndexes);

    int32_t fMethod = 0; // 0 neural net, 1 variance split
    TIENeuQuantHandle fNeuQuant;
    TIEStdQuantHandle fStdQuant;
    bool fIsGray = false;
    bool fHasExactPalette = false;
    // The exact colours in an open-addressed table: a 24-bit key (red bits 16-23) and the
    // colour's first-seen position, -1 in an empty slot; key and position share a slot so that
    // a probe reads one place.
    struct TExactSlot {
        uint32_t Key;
        int32_t Index;
    };
    std::vector<TExactSlot> fExactSlots;
    std::vector<uint8_t> fExactIndexes;
    // The neural net's answers for the colours asked already, by 24-bit key: index + 1, 0 for a
    // colour not asked yet. Made on the first question for images of at least
    // kNetMemoMinPixels pixels (a noisy photograph asks about the same colours again and
    // again); its zeroed pages come from the system as they are first touched.
    struct TFreeMemo {
        void operator()(uint16_t* P) const { std::free(P); }
    };
    std::unique_ptr<uint16_t, TFreeMemo> fNetMemo;
    bool fNetMemoTried = false;
    int32_t fColorCount = 0;
    TIEBitmap& fBitmap;
};

} // namespace imaging
