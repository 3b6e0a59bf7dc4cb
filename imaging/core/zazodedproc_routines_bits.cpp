#include "imaging/core/zazodedproc_routines.h"

#include <algorithm>

namespace imaging {

namespace {

// Eight source bits starting at bit Bit of Source (most significant first); bytes at or beyond
// Bytes read as 0.
inline uint8_t SourceOctet(const uint8_t* Source, int64_t Bytes, int64_t Bit) {
    const int64_t index = Bit >> 3;
    const int shift = int(Bit & 7);
    const uint32_t hi = index < Bytes ? Source[index] : 0;
    if (shift == 0)
        return uint8_t(hi);
    const uint32_t lo = index + 1 < Bytes ? Source[index + 1] : 0;
    return uint8_t((hi << shift) | (lo >> (8 - shift)));
}

} // namespace

void IECopyBits(uint8_t* Dest, const uint8_t* Source, int32_t DestBit, int32_t SourceBit,
                int32_t BitCount, int32_t SourceBytes) {
    if (BitCount < 1 || DestBit < 0 || SourceBit < 0)
        return;
    Dest += DestBit >> 3;
    Source += SourceBit >> 3;
    // Bytes of the source row from the run's first byte on; never negative.
    const int64_t bytes = std::max<int64_t>(int64_t(SourceBytes) - (SourceBit >> 3), 0);
    const int d = DestBit & 7;
    const int s = SourceBit & 7;
    const int64_t nd = (int64_t(BitCount) + d + 7) >> 3;
    const uint8_t keepFirst = uint8_t(0xFF00 >> d); // d high bits
    const int tail = int(nd * 8 - d - BitCount);    // low bits of the last byte
    const uint8_t keepLast = uint8_t((1u << tail) - 1);
    const uint8_t first = Dest[0];
    const uint8_t last = Dest[nd - 1];
    if (d == 0 && s == 0) {
        const int64_t whole = std::min<int64_t>(nd, bytes);
        std::copy_n(Source, whole, Dest);
        std::fill(Dest + whole, Dest + nd, uint8_t(0));
    } else {
        // Destination byte j holds run bits 8j - d .. 8j - d + 7.
        uint8_t previous = 0;
        for (int64_t j = 0; j < nd; ++j) {
            const uint8_t current = SourceOctet(Source, bytes, s + 8 * j);
            Dest[j] = uint8_t((previous << (8 - d)) | (current >> d));
            previous = current;
        }
    }
    Dest[0] = uint8_t((Dest[0] & ~keepFirst) | (first & keepFirst));
    Dest[nd - 1] = uint8_t((Dest[nd - 1] & ~keepLast) | (last & keepLast));
}

} // namespace imaging
