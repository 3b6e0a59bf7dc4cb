/*
 * Converts between values and bytes of a fixed order, whatever the processor's own order is. The
 * four templates copy with memcpy, which needs no alignment, and swap only where the native order
 * differs, a choice made at compile time. The named functions fix the width, and the
 * floating-point ones pass through the integer of the same size. No length is checked: the caller
 * provides sizeof(T) bytes at p.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Reading and writing integers and floats of a given byte order at unaligned addresses. File
// formats are read and written through these, never by casting a struct over the bytes.
namespace platform {

// std::byteswap is C++23; this is its C++20 stand-in for the integer widths used here.
template <typename T> constexpr T ByteSwap(T v) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    // The swap works on the bit pattern: int16_t -2 is 0xFFFE, becomes 0xFEFF and returns as -257.
    const U u = static_cast<U>(v);
    if constexpr (sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(u));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(u));
    else
        return static_cast<T>(__builtin_bswap64(u));
}

// The bytes 34 12 read as uint16_t give 0x1234 on either kind of processor; GetBE gives 0x3412.
template <typename T> T GetLE(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = ByteSwap(v);
    return v;
}

template <typename T> T GetBE(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = ByteSwap(v);
    return v;
}

// T follows the argument unless it is named, and sets how many bytes are written; v is a copy, so
// swapping it leaves the caller's value alone.
template <typename T> void PutLE(void* p, T v) {
    if constexpr (std::endian::native == std::endian::big)
        v = ByteSwap(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T> void PutBE(void* p, T v) {
    if constexpr (std::endian::native == std::endian::little)
        v = ByteSwap(v);
    std::memcpy(p, &v, sizeof v);
}

inline uint16_t GetLE16(const void* p) {
    return GetLE<uint16_t>(p);
}
inline uint32_t GetLE32(const void* p) {
    return GetLE<uint32_t>(p);
}
inline uint64_t GetLE64(const void* p) {
    return GetLE<uint64_t>(p);
}
inline uint16_t GetBE16(const void* p) {
    return GetBE<uint16_t>(p);
}
inline uint32_t GetBE32(const void* p) {
    return GetBE<uint32_t>(p);
}
inline uint64_t GetBE64(const void* p) {
    return GetBE<uint64_t>(p);
}
// The parameter type narrows first: 0x12345 becomes 0x2345 and is stored as 45 23.
inline void PutLE16(void* p, uint16_t v) {
    PutLE(p, v);
}
inline void PutLE32(void* p, uint32_t v) {
    PutLE(p, v);
}
inline void PutLE64(void* p, uint64_t v) {
    PutLE(p, v);
}
inline void PutBE16(void* p, uint16_t v) {
    PutBE(p, v);
}
inline void PutBE32(void* p, uint32_t v) {
    PutBE(p, v);
}
inline void PutBE64(void* p, uint64_t v) {
    PutBE(p, v);
}

// bit_cast keeps the bits, so 0x3F800000 reads as 1.0; a plain conversion would give 1065353216.0.
inline float GetLEFloat(const void* p) {
    return std::bit_cast<float>(GetLE32(p));
}
inline double GetLEDouble(const void* p) {
    return std::bit_cast<double>(GetLE64(p));
}
inline float GetBEFloat(const void* p) {
    return std::bit_cast<float>(GetBE32(p));
}
inline double GetBEDouble(const void* p) {
    return std::bit_cast<double>(GetBE64(p));
}
inline void PutLEFloat(void* p, float v) {
    PutLE32(p, std::bit_cast<uint32_t>(v));
}
inline void PutLEDouble(void* p, double v) {
    PutLE64(p, std::bit_cast<uint64_t>(v));
}
inline void PutBEFloat(void* p, float v) {
    PutBE32(p, std::bit_cast<uint32_t>(v));
}
// 1.0 is stored as 3F F0 followed by six zero bytes.
inline void PutBEDouble(void* p, double v) {
    PutBE64(p, std::bit_cast<uint64_t>(v));
}

} // namespace platform
