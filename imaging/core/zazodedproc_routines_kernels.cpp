/*
 * Weighting curves for resampling: each takes a signed distance from the sample point and answers
 * the weight there. The table pairs curves with the distance they reach, and the kernel resampler
 * picks an entry by filter value, then scales and normalises the weights. The four-point cubic at
 * the end stands outside the table.
 */
#include "imaging/core/zazodedproc_routines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The kernels evaluate in extended precision and answer a double.
namespace imaging {

double IESinc(double X) {
    // The limit at 0, where the quotient below would be 0 / 0.
    if (X == 0)
        return 1;
    const long double px = std::numbers::pi_v<long double> * X;
    return double(std::sin(px) / px);
}

double IEFilterTriangle(double X) {
    const long double t = std::fabs(X);
    return t < 1 ? double(1 - t) : 0;
}

double IEFilterHermite(double X) {
    const long double t = std::fabs(X);
    return t < 1 ? double(t * t * (2 * t - 3) + 1) : 0;
}

double IEFilterBell(double X) {
    const long double t = std::fabs(X);
    if (t < 0.5L)
        return double(0.75L - t * t);
    if (t < 1.5L)
        return double(0.5L * (t - 1.5L) * (t - 1.5L));
    return 0;
}

double IEFilterBSpline(double X) {
    const long double t = std::fabs(X);
    // Both pieces give 1/6 at t = 1, so the curve has no step.
    if (t < 1)
        return double(t * t * t / 2 - t * t + 2.0L / 3);
    if (t < 2)
        return double((2 - t) * (2 - t) * (2 - t) / 6);
    return 0;
}

double IEFilterLanczos3(double X) {
    const long double t = std::fabs(X);
    return t < 3 ? double((long double)IESinc(X) * IESinc(X / 3)) : 0;
}

double IEFilterMitchell(double X) {
    // B = C = 1/3.
    const long double t = std::fabs(X);
    if (t < 1)
        return double((7 * t * t * t - 12 * t * t + 16.0L / 3) / 6);
    if (t < 2)
        return double((-7.0L / 3 * t * t * t + 12 * t * t - 20 * t + 32.0L / 3) / 6);
    return 0;
}

double IEFilterBox(double X) {
    // Half-open: a source at -0.5 is left out while its neighbour at 0.5 counts.
    return X > -0.5 && X <= 0.5 ? 1 : 0;
}

double IEFilterLinear(double X) {
    if (X >= -1 && X < 0)
        return 1 + X;
    if (X >= 0 && X < 1)
        return 1 - X;
    return 0;
}

// Indexed directly by TResampleFilter, so the order must match it; rfNone has no curve and must be
// handled before the lookup.
const std::array<TIEResampleKernel, 9> IEResampleKernels{{
    {nullptr, 0},
    {IEFilterTriangle, 1},
    {IEFilterHermite, 1},
    {IEFilterBell, 1.5},
    {IEFilterBSpline, 2},
    {IEFilterLanczos3, 3},
    {IEFilterMitchell, 2},
    {IEFilterBox, 1},
    {IEFilterLinear, 1},
}};

namespace {

// Negative between 1 and 2: -0.125 at 1.5, against 0.625 at 0.5.
double CubicWeight(double X) {
    const double t = std::fabs(X);
    if (t < 1)
        return t * t * t - 2 * t * t + 1;
    if (t < 2)
        return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0;
}

} // namespace

double IECubicInterpolate(double A, double B, double C, double D, double High, double Low,
                          double T) {
    const double v = A * CubicWeight(T + 1) + B * CubicWeight(T) + C * CubicWeight(T - 1) +
                     D * CubicWeight(T - 2);
    // The negative outer weights can overshoot: 0, 255, 255, 0 at T = 0.5 gives 318.75. Low must
    // not exceed High.
    return std::clamp(v, Low, High);
}

} // namespace imaging
