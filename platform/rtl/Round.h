#pragma once

#include <cmath>
#include <cstdint>

namespace platform {

// Rounds to the nearest integer, ties to the even neighbour (0.5 -> 0, 1.5 -> 2, -0.5 -> 0).
// Relies on the default floating-point rounding mode, which the program never changes.
inline int64_t Round(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

// a * b / c with a 64-bit product, rounded to the nearest integer with halves away from zero
// (MulDiv(250, 1, 100) = 3), as the system's multiply-then-divide call; -1 when c is 0.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    int64_t numerator = int64_t(a) * b;
    int64_t divisor = c;
    if (divisor < 0) {
        numerator = -numerator;
        divisor = -divisor;
    }
    const int64_t half = divisor / 2;
    const int64_t q =
        numerator >= 0 ? (numerator + half) / divisor : -((-numerator + half) / divisor);
    return int32_t(q);
}

} // namespace platform
