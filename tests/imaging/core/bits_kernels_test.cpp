/*
 * Checks the bit-copy, resampling-kernel and red/blue-swap routines against hand-worked values or
 * slower reference loops. The bit tests number bits from the most significant end of each byte, so
 * bit 0 is mask 0x80. The tests share no fixture, but the last one changes the global
 * IERGBSwapVectorBytes and has to put it back. Random input comes from a fixed seed, so a given
 * standard library repeats the same cases on each run.
 */
#include "imaging/core/zazodedproc_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

using namespace imaging;

namespace {

// For n = 9 this takes byte 1 and shifts right by 6, the mask 0x40. The index is unchecked, so
// callers must keep n inside the row.
bool Bit(const std::vector<uint8_t>& row, int n) {
    return (row[size_t(n) >> 3] >> (7 - (n & 7))) & 1;
}

} // namespace

// The arguments after the buffers are destination bit, source bit, count and source bytes. Bits 6
// to 8 land on 7 to 9, giving 0x01, 0xC0. The second half copies zeros over ones, which shows that
// target bits are cleared as well as set.
TEST(CopyBitsTest, ThreeBitsAcrossAByteBoundaryKeepTheOtherThirteen) {
    const std::vector<uint8_t> source{0x03, 0x80}; // bits 6, 7, 8 set
    std::vector<uint8_t> dest{0x00, 0x00, 0xA5};
    IECopyBits(dest.data(), source.data(), 7, 6, 3, 2);
    EXPECT_EQ(dest, (std::vector<uint8_t>{0x01, 0xC0, 0xA5}));
    dest = {0xFF, 0xFF};
    const std::vector<uint8_t> zeros{0, 0};
    IECopyBits(dest.data(), zeros.data(), 7, 6, 3, 2);
    EXPECT_EQ(dest, (std::vector<uint8_t>{0xFE, 0x3F}));
}

TEST(CopyBitsTest, MatchesABitByBitCopy) {
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> source(12), dest(12), expected;
        for (auto& b : source)
            b = uint8_t(random());
        for (auto& b : dest)
            b = uint8_t(random());
        const int count = int(random() % 70) + 1;
        const int sourceBit = int(random() % 24), destBit = int(random() % 24);
        // May be smaller than the 12 bytes really allocated, even 0, so many rounds run past the
        // declared end of the source.
        const int sourceBytes = int(random() % 13);
        if (destBit + count > 96)
            continue;
        expected = dest;
        for (int i = 0; i < count; ++i) {
            const int s = sourceBit + i, d = destBit + i;
            // Bits past sourceBytes count as zero. The length test comes first, so Bit is called
            // only for bytes within the declared length.
            const bool on = s / 8 < sourceBytes && Bit(source, s);
            expected[size_t(d) >> 3] = uint8_t((expected[size_t(d) >> 3] & ~(0x80 >> (d & 7))) |
                                               (on ? 0x80 >> (d & 7) : 0));
        }
        IECopyBits(dest.data(), source.data(), destBit, sourceBit, count, sourceBytes);
        // Stops at the first mismatch and prints the count, positions and length needed to replay
        // it.
        ASSERT_EQ(dest, expected) << count << " " << sourceBit << " " << destBit << " "
                                  << sourceBytes;
    }
}

TEST(CopyBitsTest, NothingForBadCountsPositionsOrAShortSource) {
    std::vector<uint8_t> dest{0x5A, 0x5A};
    const std::vector<uint8_t> source{0xFF, 0xFF};
    // A zero count, a negative destination and a negative source position must each leave dest as
    // it was.
    IECopyBits(dest.data(), source.data(), 0, 0, 0, 2);
    IECopyBits(dest.data(), source.data(), -1, 0, 4, 2);
    IECopyBits(dest.data(), source.data(), 0, -8, 4, 2);
    EXPECT_EQ(dest, (std::vector<uint8_t>{0x5A, 0x5A}));
    // A source position beyond the row's bytes reads zeros, whatever the row length says.
    IECopyBits(dest.data(), source.data(), 0, 24, 8, 2);
    EXPECT_EQ(dest[0], 0);
}

TEST(KernelTest, TableValues) {
    struct Case {
        TResampleFilter filter;
        double x, value, support;
    };
    // Worked by hand: the triangle gives 1 - 0.25 = 0.75, the bell 0.75 - 0.25² = 0.6875, and the
    // B-spline at 1.5 gives (2 - 1.5)³ / 6 = 1/48. The two rfNearest rows pin the tie: 0.5 belongs
    // to the sample and -0.5 does not, so a point halfway between two samples is not counted
    // twice.
    const Case cases[] = {
        {rfTriangle, 0.25, 0.75, 1},  {rfHermite, 0.5, 0.5, 1},   {rfBell, 0.25, 0.6875, 1.5},
        {rfBell, 1, 0.125, 1.5},      {rfBSpline, 0, 2.0 / 3, 2}, {rfBSpline, 1.5, 1.0 / 48, 2},
        {rfLanczos3, 0, 1, 3},        {rfLanczos3, 1, 0, 3},      {rfMitchell, 0, 16.0 / 18, 2},
        {rfMitchell, 1, 1.0 / 18, 2}, {rfNearest, 0.5, 1, 1},     {rfNearest, -0.5, 0, 1},
        {rfLinear, -0.25, 0.75, 1},   {rfLinear, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // The enum value is the index, so the table's order must follow TResampleFilter.
        const TIEResampleKernel& k = IEResampleKernels[c.filter];
        EXPECT_NEAR(k.Filter(c.x), c.value, 1e-12) << int(c.filter) << " " << c.x;
        EXPECT_EQ(k.Support, c.support);
    }
    EXPECT_NEAR(IEFilterLanczos3(0.5), IESinc(0.5) * IESinc(0.5 / 3), 1e-15);
    // At zero sin(x)/x would be 0/0, so the limit 1 is expected exactly.
    EXPECT_EQ(IESinc(0), 1);
    EXPECT_NEAR(IESinc(0.5), 2 / M_PI, 1e-15);
}

TEST(KernelTest, CubicInterpolationIsClamped) {
    EXPECT_DOUBLE_EQ(IECubicInterpolate(10, 20, 30, 40, 255, 0, 0), 20);
    // The last argument runs from the second sample at 0 to the third at 1, so halfway between 20
    // and 30 is 25.
    EXPECT_DOUBLE_EQ(IECubicInterpolate(10, 20, 30, 40, 255, 0, 0.5), 25);
    EXPECT_DOUBLE_EQ(IECubicInterpolate(0, 255, 255, 0, 255, 0, 0.5), 255); // 318 unclamped
    EXPECT_GE(IECubicInterpolate(255, 255, 0, 0, 255, 0, 0.1), 0);
    // The same samples with an upper limit of 200: the bound comes from the argument and is not
    // fixed at 255.
    EXPECT_LE(IECubicInterpolate(0, 255, 255, 0, 200, 0, 0.5), 200);
}

TEST(BitHelpersTest, SingleBitsInvertAndRedBlueSwaps) {
    std::vector<uint8_t> row{0x00, 0x00};
    // Bit 9 is mask 0x40 of the second byte, and bit 0 is mask 0x80 of the first.
    IESetBit(row.data(), 9, true);
    IESetBit(row.data(), 0, true);
    EXPECT_EQ(row, (std::vector<uint8_t>{0x80, 0x40}));
    // The masked bit itself, not 1.
    EXPECT_EQ(IEGetBit(row.data(), 9), 0x40);
    EXPECT_EQ(IEGetBit(row.data(), 8), 0);
    IESetBit(row.data(), 9, false);
    EXPECT_EQ(row[1], 0);
    IEInvertBuffer(row.data(), 2);
    EXPECT_EQ(row, (std::vector<uint8_t>{0x7F, 0xFF}));

    const std::vector<uint8_t> bgr{1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> rgb{3, 2, 1, 6, 5, 4};
    std::vector<uint8_t> copy(6);
    IECopyRGBSwapped(copy.data(), bgr.data(), 2);
    EXPECT_EQ(copy, rgb);
    IESwapRedBlue(copy.data(), 2);
    EXPECT_EQ(copy, bgr);
    // With a count of one, only the first pixel is swapped, and the second keeps 4, 5, 6.
    IEBGR2RGB(copy.data(), nullptr, 1);
    EXPECT_EQ(copy, (std::vector<uint8_t>{3, 2, 1, 4, 5, 6}));
    std::vector<uint16_t> wide{0x0102, 0x0304, 0x0506};
    // Whole 16-bit channels change places; the bytes inside each keep their order.
    IESwapRedBlue48(wide.data(), 1);
    EXPECT_EQ(wide, (std::vector<uint16_t>{0x0506, 0x0304, 0x0102}));
}

// The swap works in blocks of pixels: every count up to a few blocks, copied to destinations
// at every offset from a 32-byte boundary and in place, swaps each pixel and writes nothing
// past the last, through the dispatching routine, the streamed one and the portable loop
// alike, at each vector width the processor has (32 and 16 bytes, and none).
TEST(BitsKernelsTest, RedBlueSwapOfEveryCount) {
    using TSwap = void (*)(uint8_t*, const uint8_t*, int64_t);
    constexpr int64_t kMost = 110;
    const int widest = IERGBSwapVectorBytes;
    for (const int width : {32, 16, 0}) {
        if (width > widest)
            continue;
        // Set before the swaps so that they run at this width. Widths above the initial value are
        // skipped, as the processor may lack the instructions.
        IERGBSwapVectorBytes = width;
        for (const TSwap swap : {TSwap(IECopyRGBSwapped), TSwap(IECopyRGBSwappedStreamed),
                                 TSwap(IECopyRGBSwappedPlain)})
            for (int64_t n = 0; n < kMost; ++n) {
                // The 8 extra bytes are a guard: expected holds 0xEE there, so a write past the
                // last pixel shows up.
                std::vector<uint8_t> source(size_t(3 * n) + 8), expected(source.size(), 0xEE);
                for (size_t i = 0; i < source.size(); ++i)
                    source[i] = uint8_t(i * 7 + 1);
                for (int64_t p = 0; p < n; ++p)
                    for (int64_t c = 0; c < 3; ++c)
                        expected[size_t(3 * p + c)] = source[size_t(3 * p + 2 - c)];
                for (size_t offset = 0; offset < 32; ++offset) {
                    // Room for the longest row, its guard and an offset of up to 31. The alignment
                    // makes offset the true distance from a 32-byte boundary.
                    alignas(32) uint8_t copy[3 * kMost + 8 + 32];
                    std::fill(std::begin(copy), std::end(copy), 0xEE);
                    swap(copy + offset, source.data(), n);
                    // Called before the result is read, after whichever routine ran, so the loop
                    // needs no special case for the streamed one.
                    IEEndStreamedStores();
                    EXPECT_TRUE(
                        std::equal(expected.begin(), expected.end(), copy + offset) &&
                        std::all_of(copy, copy + offset, [](uint8_t b) { return b == 0xEE; }))
                        << n << " at " << offset << ", vectors of " << width;
                }
                // In place, the bytes after the last pixel must keep the source's own values
                // instead of 0xEE.
                std::copy(source.begin() + 3 * n, source.end(), expected.begin() + 3 * n);
                swap(source.data(), source.data(), n);
                IEEndStreamedStores();
                EXPECT_EQ(source, expected) << n << ", vectors of " << width;
            }
    }
    // The checks above are EXPECT, not ASSERT, so a failure does not return early and leave a
    // narrower width set for later tests.
    IERGBSwapVectorBytes = widest;
}
