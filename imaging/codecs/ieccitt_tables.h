#pragma once

#include <array>
#include <cstdint>

// The fax code tables of ITU-T T.4 and T.6 shared by the bilevel decoders and encoders: the
// white and black run-length codes and the two-dimensional mode codes. Constant data, safe to
// read from any thread.
namespace imaging {

// One code: its bit length, its value (the Length low bits, sent most significant first) and
// the run it stands for. Run -3 marks an end-of-line code (possibly after fill bits), run -1 a
// code that has no effect.
struct TIECCITTCode {
    uint8_t Length;
    uint32_t Code;
    int32_t Run;
};

constexpr int32_t kIECCITTRunEOL = -3;
constexpr int32_t kIECCITTRunNone = -1;

// Layout of each colour's 128-entry table.
constexpr int32_t kIECCITTTerminating = 0;     // 0..63: runs 0 to 63
constexpr int32_t kIECCITTMakeUp = 64;         // 64..90: runs 64 to 1728 by 64
constexpr int32_t kIECCITTExtendedMakeUp = 91; // 91..103: runs 1792 to 2560 by 64
constexpr int32_t kIECCITTEOL = 104;           // 000000000001
constexpr int32_t kIECCITTNoEffect = 105;      // 105..107: 000000001, 0000000001, 00000000001
constexpr int32_t kIECCITTFilledEOL = 108;     // 108..127: the EOL after 1 to 20 fill zeros
constexpr int32_t kIECCITTTableSize = 128;

extern const std::array<TIECCITTCode, kIECCITTTableSize> IECCITTWhiteCodes;
extern const std::array<TIECCITTCode, kIECCITTTableSize> IECCITTBlackCodes;

// The two-dimensional mode codes, by index; Run holds a1 - b1 for the vertical modes, else 0.
enum TIECCITTMode : int32_t {
    ccmZeros12,     // twelve zero bits
    ccmPass,        // 0001
    ccmHorizontal,  // 001
    ccmVL3,         // 0000010
    ccmVL2,         // 000010
    ccmVL1,         // 010
    ccmV0,          // 1
    ccmVR1,         // 011
    ccmVR2,         // 000011
    ccmVR3,         // 0000011
    ccmExtension1D, // 0000001111: uncompressed mode
    ccmExtension2D, // 000000001111: uncompressed mode
    ccmEOL,         // 000000000001
};
constexpr int32_t kIECCITTModeCount = ccmEOL + 1;

extern const TIECCITTCode IECCITTModeCodes[kIECCITTModeCount];

// Table index of the code for a run: the terminating code below 64, else the make-up code of
// (Run div 64) x 64, taking 2560 for anything longer (the caller sends the rest after it).
int32_t IECCITTRunCodeIndex(int32_t Run);

} // namespace imaging
