#pragma once

#include <cstdint>
#include <cstring>

// The open-addressing string table shared by the GIF and TIFF LZW encoders: 8192 slots keyed by
// (next byte × 4096 + prefix code), each with the code of that string. At most 4096 strings
// live in it, so probes stay short; the key is scattered by a multiplicative hash and a
// collision steps to the next slot. A clear only starts a new generation: slots of older
// generations count as empty, and the slots are wiped only when the generations run out.
namespace imaging {

class TIELZWHashTable {
public:
    static constexpr int32_t kSlotBits = 13;
    static constexpr int32_t kSlots = 1 << kSlotBits;

    TIELZWHashTable() { Wipe(); }

    void Clear() {
        if (++fGeneration == kGenerations)
            Wipe();
    }

    // Looks up the string prefix + Byte. Answers its code, or −1 with Slot set to the empty slot
    // where it belongs.
    int32_t Find(uint32_t Byte, int32_t Prefix, int32_t& Slot) const {
        const uint32_t key = (uint32_t(fGeneration) << kKeyBits) | (Byte << 12) | uint32_t(Prefix);
        uint32_t i = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        for (;;) {
            const TSlot& slot = fSlots[i];
            if (slot.Key == key)
                return slot.Code;
            if (slot.Key >> kKeyBits != uint32_t(fGeneration))
                break;
            i = (i + 1) & (kSlots - 1);
        }
        Slot = int32_t(i);
        return -1;
    }

    void Store(int32_t Slot, uint32_t Byte, int32_t Prefix, int32_t Code) {
        fSlots[Slot].Key = (uint32_t(fGeneration) << kKeyBits) | (Byte << 12) | uint32_t(Prefix);
        fSlots[Slot].Code = Code;
    }

private:
    // A key is 20 bits (byte and prefix code); the generation sits above it.
    static constexpr int32_t kKeyBits = 20;
    static constexpr int32_t kGenerations = 1 << (32 - kKeyBits);

    void Wipe() {
        std::memset(fSlots, 0, sizeof fSlots);
        fGeneration = 1;
    }

    // Key and code side by side: a probe touches one cache line. Generation 0 is never current,
    // so wiped slots are empty.
    struct TSlot {
        uint32_t Key;
        int32_t Code;
    };
    TSlot fSlots[kSlots];
    int32_t fGeneration = 1;
};

} // namespace imaging
