#pragma once

#include <cmath>
#include <cstdint>

namespace platform {

// Rounds to the nearest integer, ties to the even neighbour (0.5 -> 0, 1.5 -> 2, -0.5 -> 0).
// Relies on the default floating-point rounding mode, which the program never changes.
inline int64_t Round(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

} // namespace platform
