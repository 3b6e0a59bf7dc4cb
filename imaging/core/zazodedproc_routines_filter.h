#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// 3 x 3 convolution of 8-bit gray images, its table of named kernels, and the soft shadow built
// from an alpha channel.
namespace imaging {

// Nine coefficients row by row (top-left first) and the divisor (0 counts as 1).
struct TGraphFilter {
    std::array<int32_t, 9> Values{};
    int32_t Divisor = 0;
};

// The named kernels, in the same order as their names; filled at start-up.
extern std::vector<TGraphFilter> IEPredefinedFilters;
extern std::vector<std::string> IEPredefinedFilterNames;
void IEAddPredefinedFilter(const TGraphFilter& Kernel, const std::string& Name);
// "None", "Blur", "Edges", "Emboss", "High Pass 1" to "3", "Low Pass 1" and "2".
void IEBuildPredefinedFilters();
void IEFreePredefinedFilters();

// Convolves the rectangle X1 <= x < X2, Y1 <= y < Y2 (cut to the image) of an ie8g bitmap:
// each pixel becomes abs(sum of coefficient x neighbour) div divisor, at most 255, the
// coefficient in each place applying to the neighbour in the same place; neighbours beyond the
// edge repeat the edge pixel, and every neighbour is read from the unchanged image. Other
// formats: nothing.
void IEApplyFilter3x3(TIEBitmap& Bitmap, const TGraphFilter& Kernel, int32_t X1, int32_t Y1,
                      int32_t X2, int32_t Y2);

// Gives the object in the box (X1, Y1)-(X2, Y2) of Bitmap a soft shadow: the alpha channel is
// blurred around the box (Gaussian of Radius, or the 3 x 3 "Blur" for Radius 0), shifted by the
// offset and composed under the object in ShadowColor at Intensity (0..100; the shadow's alpha
// is divided by 3 - 2 x Intensity / 100). ie24RGB and ie1g get the shadow into their pixels,
// other formats only into the alpha channel. Answers the margin around the box that the
// shadow may cover: max(2 x max(abs(OffsetX), abs(OffsetY)) + Trunc(Radius x 5), 1), Radius 0
// counting as 2. A bitmap without an alpha channel is left alone.
int32_t IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY,
                        int32_t Intensity, const TIERGBPixel& ShadowColor, int32_t X1, int32_t Y1,
                        int32_t X2, int32_t Y2);

} // namespace imaging
