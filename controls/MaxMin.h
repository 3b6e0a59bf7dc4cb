#pragma once

#include <cstdint>

namespace controls {

// The larger and the smaller of two signed integers.
inline int32_t MaxOfTwo(int32_t a, int32_t b) {
    return a > b ? a : b;
}
inline int32_t MinOfTwo(int32_t a, int32_t b) {
    return a < b ? a : b;
}

} // namespace controls
