#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// The open-addressing string table shared by the GIF and TIFF LZW encoders: 8192 slots keyed by
// (next byte × 4096 + prefix code), each with the code of that string. At most 4096 strings
// live in it, so probes stay short. A slot is one 32-bit word (key above the 12-bit code, 0 when
// empty), so the whole table is 32 KiB and stays in the first-level cache; a collision steps to
// the next slot, and a clear wipes the 32 KiB.
namespace imaging {

class TIELZWHashTable {
public:
    static constexpr int32_t kSlotBits = 13;
    static constexpr int32_t kSlots = 1 << kSlotBits;

    TIELZWHashTable() { Clear(); }

    void Clear() { std::memset(fSlots, 0, sizeof fSlots); }

    // Looks up the string prefix + Byte. Answers its code, or −1 with Slot set to the empty slot
    // where it belongs.
    int32_t Find(uint32_t Byte, int32_t Prefix, int32_t& Slot) const {
        const uint32_t key = (Byte << 12) | uint32_t(Prefix);
        uint32_t i = ((uint32_t(Prefix) * 5) ^ kByteSpread[Byte]) & (kSlots - 1);
        for (;;) {
            const uint32_t slot = fSlots[i];
            if (slot >> kCodeBits == key && slot != 0)
                return int32_t(slot & kCodeMask);
            if (slot == 0)
                break;
            i = (i + 1) & (kSlots - 1);
        }
        Slot = int32_t(i);
        return -1;
    }

    // Code is never 0: the stored codes start above the clear and end codes.
    void Store(int32_t Slot, uint32_t Byte, int32_t Prefix, int32_t Code) {
        fSlots[Slot] = (((Byte << 12) | uint32_t(Prefix)) << kCodeBits) | uint32_t(Code);
    }

private:
    static constexpr uint32_t kCodeBits = 12;
    static constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;

    // A scattered 13-bit value per byte. The slot is five times the prefix code crossed with it:
    // the strings of one byte take distinct slots, the factor spreads the 4096 prefix codes over
    // both halves of the table so that two busy bytes do not crowd into one half, and the path
    // from one code to the next lookup is two one-cycle instructions instead of a multiply.
    static constexpr auto kByteSpread = [] {
        std::array<uint16_t, 256> spread{};
        for (uint32_t b = 0; b < 256; ++b)
            spread[b] = uint16_t(((b + 1) * 0x9E3779B1u) >> (32 - kSlotBits));
        return spread;
    }();

    uint32_t fSlots[kSlots];
};

} // namespace imaging
