#pragma once

#include "imaging/core/hyiedefs.h"

#include <cstdint>
#include <memory>
#include <span>

// The variance-split colour quantizer: a 32 x 32 x 32 histogram of the image is cut into boxes,
// always splitting the box of largest variance on the axis that leaves the smallest summed
// variance; each box's mean colour becomes a palette entry.
namespace imaging {

class TIEBitmap;
struct TIEStdQuantState;

struct TIEStdQuantStateDeleter {
    void operator()(TIEStdQuantState* State) const;
};
using TIEStdQuantHandle = std::unique_ptr<TIEStdQuantState, TIEStdQuantStateDeleter>;

// Builds at most Wanted (1..256) boxes over the ie24RGB Source and writes one palette entry per
// box (channels multiples of 8) into Palette; entries from the box count on are not written.
// Reserved is ignored. The source must not change while the state is in use.
TIEStdQuantHandle IEStdQuantCreate(TIEBitmap& Source, std::span<TIERGBPixel> Palette,
                                   int32_t Reserved, int32_t Wanted);
// The box holding the colour's histogram cell (0 when no box covers it).
int32_t IEStdQuantIndex(const TIEStdQuantState& State, const TIERGBPixel& Color);
// The number of boxes (palette entries) produced.
int32_t IEStdQuantBoxCount(const TIEStdQuantState& State);

} // namespace imaging
