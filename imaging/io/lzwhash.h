#pragma once

#include <cstdint>
#include <cstring>

// The open-addressing string table shared by the GIF and TIFF LZW encoders: 5003 slots keyed by
// (next byte × 4096 + prefix code), each with the code of that string. A collision steps back
// by (5003 − index), or by 1 at index 0, wrapping below zero.
namespace imaging {

class TIELZWHashTable {
public:
    static constexpr int32_t kSlots = 5003;

    TIELZWHashTable() { Clear(); }

    void Clear() { std::memset(fKeys, 0xFF, sizeof fKeys); }

    // Looks up the string prefix + Byte. Answers its code, or −1 with Slot set to the empty slot
    // where it belongs.
    int32_t Find(uint32_t Byte, int32_t Prefix, int32_t& Slot) const {
        const int32_t key = int32_t(Byte << 12) + Prefix;
        int32_t i = int32_t(Byte << 4) ^ Prefix;
        if (fKeys[i] == key)
            return fCodes[i];
        if (fKeys[i] >= 0) {
            const int32_t step = i == 0 ? 1 : kSlots - i;
            do {
                i -= step;
                if (i < 0)
                    i += kSlots;
                if (fKeys[i] == key)
                    return fCodes[i];
            } while (fKeys[i] >= 0);
        }
        Slot = i;
        return -1;
    }

    void Store(int32_t Slot, uint32_t Byte, int32_t Prefix, int32_t Code) {
        fKeys[Slot] = int32_t(Byte << 12) + Prefix;
        fCodes[Slot] = uint16_t(Code);
    }

private:
    int32_t fKeys[kSlots];
    uint16_t fCodes[kSlots];
};

} // namespace imaging
