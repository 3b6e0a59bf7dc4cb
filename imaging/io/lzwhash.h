#pragma once

#include <cstdint>
#include <cstring>

// The open-addressing string table shared by the GIF and TIFF LZW encoders: 5003 slots keyed by
// (next byte × 4096 + prefix code), each with the code of that string. The key is scattered
// over all slots by a multiplicative hash; a collision steps back by (5003 − index), or by 1 at
// index 0, wrapping below zero.
namespace imaging {

class TIELZWHashTable {
public:
    static constexpr int32_t kSlots = 5003;

    TIELZWHashTable() { Clear(); }

    void Clear() { std::memset(fSlots, 0xFF, sizeof fSlots); }

    // Looks up the string prefix + Byte. Answers its code, or −1 with Slot set to the empty slot
    // where it belongs.
    int32_t Find(uint32_t Byte, int32_t Prefix, int32_t& Slot) const {
        const int32_t key = int32_t(Byte << 12) + Prefix;
        int32_t i = int32_t((uint64_t(uint32_t(key) * 0x9E3779B1u) * kSlots) >> 32);
        if (fSlots[i].Key == key)
            return fSlots[i].Code;
        if (fSlots[i].Key >= 0) {
            const int32_t step = i == 0 ? 1 : kSlots - i;
            do {
                i -= step;
                if (i < 0)
                    i += kSlots;
                if (fSlots[i].Key == key)
                    return fSlots[i].Code;
            } while (fSlots[i].Key >= 0);
        }
        Slot = i;
        return -1;
    }

    void Store(int32_t Slot, uint32_t Byte, int32_t Prefix, int32_t Code) {
        fSlots[Slot].Key = int32_t(Byte << 12) + Prefix;
        fSlots[Slot].Code = int32_t(Code);
    }

private:
    // Key and code side by side: a probe touches one cache line. An empty slot's key is −1.
    struct TSlot {
        int32_t Key;
        int32_t Code;
    };
    TSlot fSlots[kSlots];
};

} // namespace imaging
