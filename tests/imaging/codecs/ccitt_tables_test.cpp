#include "imaging/codecs/ieccitt_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imaging {
namespace {

std::string Bits(const TIECCITTCode& c) {
    std::string s;
    for (int i = c.Length - 1; i >= 0; --i)
        s += (c.Code >> i) & 1 ? '1' : '0';
    return s;
}

// A decoder walks codes bit by bit: no code may be the start of another of the same set.
void ExpectPrefixFree(const TIECCITTCode* Codes, int Count) {
    std::vector<std::string> all;
    for (int i = 0; i < Count; ++i) {
        ASSERT_LT(uint64_t(Codes[i].Code), uint64_t(1) << Codes[i].Length) << i;
        all.push_back(Bits(Codes[i]));
    }
    for (int i = 0; i < Count; ++i) {
        for (int j = 0; j < Count; ++j) {
            if (i != j) {
                EXPECT_NE(all[j].rfind(all[i], 0), 0u) << all[i] << " starts " << all[j];
            }
        }
    }
}

TEST(CCITTTables, EachSetIsPrefixFree) {
    ExpectPrefixFree(IECCITTWhiteCodes.data(), kIECCITTTableSize);
    ExpectPrefixFree(IECCITTBlackCodes.data(), kIECCITTTableSize);
    // The twelve-zero entry is the start of the EOL by design; the others must not overlap.
    ExpectPrefixFree(IECCITTModeCodes + 1, kIECCITTModeCount - 1);
}

TEST(CCITTTables, RunsFollowTheLayout) {
    for (const TIECCITTCode* table : {IECCITTWhiteCodes.data(), IECCITTBlackCodes.data()}) {
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(table[i].Run, i);
        for (int i = 64; i <= 103; ++i)
            EXPECT_EQ(table[i].Run, 64 * (i - 63));
        EXPECT_EQ(Bits(table[kIECCITTEOL]), "000000000001");
        EXPECT_EQ(table[kIECCITTEOL].Run, kIECCITTRunEOL);
        for (int i = kIECCITTNoEffect; i < kIECCITTFilledEOL; ++i)
            EXPECT_EQ(table[i].Run, kIECCITTRunNone);
        for (int i = kIECCITTFilledEOL; i < kIECCITTTableSize; ++i) {
            EXPECT_EQ(table[i].Length, 13 + i - kIECCITTFilledEOL);
            EXPECT_EQ(table[i].Code, 1u);
            EXPECT_EQ(table[i].Run, kIECCITTRunEOL);
        }
    }
    for (int i = kIECCITTExtendedMakeUp; i < kIECCITTEOL; ++i)
        EXPECT_EQ(Bits(IECCITTWhiteCodes[i]), Bits(IECCITTBlackCodes[i]));
}

TEST(CCITTTables, KnownCodes) {
    struct Case {
        const TIECCITTCode* Table;
        int Index;
        const char* Bits;
    } cases[] = {
        {IECCITTWhiteCodes.data(), 0, "00110101"},
        {IECCITTWhiteCodes.data(), 63, "00110100"},
        {IECCITTWhiteCodes.data(), 90, "010011011"},
        {IECCITTWhiteCodes.data(), 102, "000000011110"},
        {IECCITTBlackCodes.data(), 0, "0000110111"},
        {IECCITTBlackCodes.data(), 2, "11"},
        {IECCITTBlackCodes.data(), 64, "0000001111"},
        {IECCITTBlackCodes.data(), 90, "0000001100101"},
        {IECCITTModeCodes, ccmPass, "0001"},
        {IECCITTModeCodes, ccmHorizontal, "001"},
        {IECCITTModeCodes, ccmVL3, "0000010"},
        {IECCITTModeCodes, ccmVR2, "000011"},
        {IECCITTModeCodes, ccmV0, "1"},
        {IECCITTModeCodes, ccmEOL, "000000000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(c.Table[c.Index]), c.Bits) << c.Index;
    EXPECT_EQ(IECCITTModeCodes[ccmVL2].Run, -2);
    EXPECT_EQ(IECCITTModeCodes[ccmVR3].Run, 3);
}

TEST(CCITTTables, RunCodeIndexSplitsLongRuns) {
    // 1728 white is one make-up code; 3000 takes 2560, then 384 by make-up and 56 terminating.
    struct Case {
        int Run, Index;
    } cases[] = {{0, 0},     {63, 63},    {64, 64},    {127, 64}, {1728, 90},
                 {1792, 91}, {2560, 103}, {3000, 103}, {440, 69}};
    for (const Case& c : cases)
        EXPECT_EQ(IECCITTRunCodeIndex(c.Run), c.Index) << c.Run;
    EXPECT_EQ(IECCITTWhiteCodes[IECCITTRunCodeIndex(3000 - 2560)].Run, 384);
}

} // namespace
} // namespace imaging
