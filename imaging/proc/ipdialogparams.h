#pragma once

#include "imaging/core/hyiedefs.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <cstdint>

// The values the processing dialogs remember between runs. The dialogs are not part of this
// library: the record only keeps the values, in the dialogs' order, with their defaults, and
// nothing else reads them. The groups are named by position because their meaning is the
// dialogs'. Single-threaded, with the component that owns it.
namespace imaging {

// A 3 x 3 convolution kernel and its divisor.
struct TIEFilter3x3 {
    std::array<int32_t, 9> Values{};
    int32_t Divisor = 0;
};

class TIPDialogParams {
public:
    TIPDialogParams() { SetDefaults(); }

    // Every value to its default; the cached stream emptied.
    void SetDefaults();

    // The four leading values (-1 by default); changing one empties the cached stream.
    int32_t Key(int32_t Index) const { return fKeys.at(size_t(Index)); }
    void SetKey(int32_t Index, int32_t Value);

    std::array<int32_t, 11> Integers1{};
    TIEFilter3x3 Filter;                  // the "None" kernel: centre 1
    std::array<TIERGBPixel, 4> Colors1{}; // black, white, black, white
    std::array<int32_t, 4> Integers2{};   // 0, 0, 150, 150
    TIERGBPixel Color2{};                 // white
    int32_t Integer3 = 0;
    bool Flag3 = true;
    std::array<int32_t, 4> Integers4{}; // 0, 0, 150, 150
    double Double4 = 1.7;
    bool Flag4 = true;
    std::array<int32_t, 3> Integers5{}; // 10, 10, 0
    bool Flag5 = false;
    std::array<int32_t, 2> Integers6{}; // 0, 1
    std::array<double, 2> Doubles6{};   // 0, 1.0
    std::array<int32_t, 2> Integers7{}; // 1, 4
    bool Flag7 = true;
    platform::TMemoryStream Cache;

private:
    std::array<int32_t, 4> fKeys{};
};

} // namespace imaging
