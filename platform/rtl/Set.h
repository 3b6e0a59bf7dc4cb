#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

// A set over an enumeration whose ordinals are 0 to 31: bit n stands for ordinal n, so the
// bits match what a stored set of that enumeration holds.
template <typename E> class Set {
public:
    constexpr Set() = default;
    constexpr Set(std::initializer_list<E> members) {
        for (E member : members)
            fBits |= Bit(member);
    }
    static constexpr Set FromBits(uint32_t bits) {
        Set s;
        s.fBits = bits;
        return s;
    }

    constexpr bool Contains(E member) const { return (fBits & Bit(member)) != 0; }
    constexpr bool IsEmpty() const { return fBits == 0; }
    constexpr uint32_t Bits() const { return fBits; }

    constexpr Set& Include(E member) {
        fBits |= Bit(member);
        return *this;
    }
    constexpr Set& Exclude(E member) {
        fBits &= ~Bit(member);
        return *this;
    }
    constexpr Set operator+(Set other) const { return FromBits(fBits | other.fBits); }
    constexpr Set operator-(Set other) const { return FromBits(fBits & ~other.fBits); }
    constexpr Set operator*(Set other) const { return FromBits(fBits & other.fBits); }
    friend constexpr bool operator==(Set, Set) = default;

private:
    static constexpr uint32_t Bit(E member) { return uint32_t(1) << static_cast<unsigned>(member); }
    uint32_t fBits = 0;
};

} // namespace platform
