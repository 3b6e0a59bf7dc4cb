/*
 * Checks the numeric helpers with fixed values at their edges: rounding, clamping, row lengths,
 * bit operations, powers and colour conversions. Input out of range has a defined answer in these
 * helpers, such as 0 for a row too long or -1 for the logarithm of 0, and the tables pin those
 * answers down. The last test converts a cube of colours with an external program and compares its
 * Lab values with the local ones, then converts back and forth again. It therefore needs that
 * program to be installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <QRegularExpression>
#include <vector>

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/support/PeerProcess.h"

using namespace imaging;

TEST(Numeric, CeilFloorAndClamp) {
    struct Case {
        double x;
        int32_t ceil, floor;
    };
    // Negative values tell real rounding from truncation: -2.1 has ceiling -2 but floor -3. Whole
    // numbers must not move.
    for (const Case& c : {Case{2.0, 2, 2}, Case{2.1, 3, 2}, Case{-2.1, -2, -3}, Case{2.9, 3, 2},
                          Case{-0.0, 0, 0}, Case{-3.0, -3, -3}}) {
        EXPECT_EQ(IECeil(c.x), c.ceil) << c.x;
        EXPECT_EQ(IEFloor(c.x), c.floor) << c.x;
    }
    EXPECT_EQ(IEClamp(5, 0, 3), 3);
    EXPECT_EQ(IEClamp(-1, 0, 3), 0);
    EXPECT_EQ(IEClamp(2, 0, 3), 2);
    // Min wins when the bounds are crossed.
    EXPECT_EQ(IEClamp(2, 5, 1), 5);
    EXPECT_EQ(IEClampByte(-7), 0);
    EXPECT_EQ(IEClampByte(300), 255);
    int32_t x1 = 9, y1 = 2, x2 = 1, y2 = 8;
    // Each axis is ordered by itself: x swaps 9 and 1, while y keeps 2 and 8.
    IEOrderCorners(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 2, 9, 8}));
}

TEST(Numeric, RowLengthsIn64BitsWithoutWrapping) {
    struct Case {
        int32_t width, bits, alignment, bytes;
    };
    // Ten pixels of 24 bits are 240 bits, or 30 bytes. An alignment of 32 rounds them up to 256
    // bits, or 32 bytes; 8 and 16 already divide 240. A zero or negative alignment, or a negative
    // width, answers 0.
    for (const Case& c : {
             Case{3, 1, 32, 4},
             Case{10, 24, 32, 32},
             Case{10, 24, 8, 30},
             Case{10, 24, 16, 30},
             Case{1, 1, 8, 1},
             Case{0, 24, 32, 0},
             Case{10, 24, 0, 0},
             Case{10, 24, -32, 0},
             // 2^31 - 1 bytes is the largest row; one byte more answers 0, as does a product
             // that would wrap in 32 bits.
             Case{INT32_MAX, 8, 8, INT32_MAX},
             Case{INT32_MAX, 9, 8, 0},
             Case{100000, 100000, 32, 1250000000},
             Case{1 << 30, 64, 32, 0},
             Case{-5, 24, 32, 0},
         }) {
        EXPECT_EQ(IEBitmapRowLength(c.width, c.bits, c.alignment), c.bytes)
            << c.width << " x " << c.bits << " / " << c.alignment;
    }
    // 72 bits round up to 96, or 12 bytes: this variant pads rows to 32 bits.
    EXPECT_EQ(IEVclRowLength(3, platform::pf24bit), 12);
    EXPECT_EQ(IEVclRowLength(9, platform::pf1bit), 4);
    EXPECT_EQ(IEVclPixelFormatBits(platform::pf15bit), 15);
}

TEST(Numeric, BitRoutines) {
    // The set bits are 4 to 7, so the width is 4 wherever the field sits.
    EXPECT_EQ(IEBitFieldWidth(0x00F0), 4);
    EXPECT_EQ(IEBitFieldWidth(0xFFFFFFFFu), 32);
    EXPECT_EQ(IEBitFieldWidth(0), 0);
    EXPECT_EQ(IEBitFieldWidth(0x80000000u), 1);
    EXPECT_EQ(IEBitFieldWidth(0x00F00F00), 4); // the lowest field only
    EXPECT_EQ(IEBitFieldWidth(0xF800), 5);

    EXPECT_EQ(IECeilLog2(256), 8);
    // 2^7 = 128 is too small for 255, so the result rounds up to 8.
    EXPECT_EQ(IECeilLog2(255), 8);
    EXPECT_EQ(IECeilLog2(1), 0);
    // Zero has no logarithm; -1 marks it.
    EXPECT_EQ(IECeilLog2(0), -1);
    EXPECT_EQ(IECeilLog2(0xFFFFFFFFu), 32);

    // The arguments multiply to the exponent: 8 bits times 3 channels gives 2^24.
    EXPECT_EQ(IEColorsFromBits(8, 3), 1 << 24);
    EXPECT_EQ(IEColorsFromBits(1, 0), 1);
    EXPECT_EQ(IEColorsFromBits(4, 1), 16);
    // 2^48 and 2^32 wrap to 0 in 32 bits; 2^31 wraps to the negative Integer.
    EXPECT_EQ(IEColorsFromBits(16, 3), 0);
    EXPECT_EQ(IEColorsFromBits(16, 2), 0);
    EXPECT_EQ(IEColorsFromBits(31, 1), INT32_MIN);
    EXPECT_EQ(IEColorsFromBits(32, 1), 0);

    uint8_t b = 0x01;
    IEReverseBitsByte(b);
    EXPECT_EQ(b, 0x80);
    // 0xB4 is 10110100 in binary; read backwards it is 00101101, or 0x2D.
    b = 0xB4;
    IEReverseBitsByte(b);
    EXPECT_EQ(b, 0x2D);
    uint32_t v = 0x12345678;
    IEReverseBits32(v);
    EXPECT_EQ(v, 0x1E6A2C48u);

    // Only the two low bytes trade places; the upper half AABB is kept.
    EXPECT_EQ(IESwapWord(0xAABB1234u), 0xAABB3412u);
    EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(IESwapWordIf(0x1234, true), 0x3412);
    EXPECT_EQ(IESwapWordIf(0x1234, false), 0x1234);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, true), 0x78563412u);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, false), 0x12345678u);
}

TEST(Numeric, Powers) {
    // A zero base answers 0 here, not infinity, even though the exponent is negative.
    EXPECT_EQ(IEPowerDouble(0, -1), 0);
    EXPECT_EQ(IEPowerDouble(0, 0), 1);
    EXPECT_EQ(IEPowerDouble(2, 3), 8);
    EXPECT_DOUBLE_EQ(IEPowerDouble(4, 0.5), 2);
    EXPECT_DOUBLE_EQ(IEPowerDouble(2, -3), 0.125);
    EXPECT_DOUBLE_EQ(IEPowerDouble(10, -2), 0.01);
    // The exponent is beyond the 32-bit range, so it must not be forced into an integer.
    EXPECT_EQ(IEPowerDouble(0, 3e9), 0);
    EXPECT_EQ(IEIntPower(3, 0), 1);
    EXPECT_EQ(IEIntPower(-2, 5), -32);
    EXPECT_DOUBLE_EQ(IEIntPower(2, -10), 1.0 / 1024);
    // INT32_MIN has no positive counterpart in 32 bits, so the exponent cannot simply be negated.
    EXPECT_EQ(IEIntPower(1, INT32_MIN), 1);
    EXPECT_EQ(IEPower(5, 0), 1);
    EXPECT_EQ(IEPower(0, 2.5), 0);
    // A negative base works with a whole exponent and keeps its sign when that is odd.
    EXPECT_EQ(IEPower(-2, 3), -8);
    EXPECT_DOUBLE_EQ(IEPower(9, 0.5), 3);
}

TEST(Numeric, PackingAndGray) {
    const TIERGBPixel p = IEMakeRGB(10, 20, 30);
    EXPECT_EQ(p.r, 10);
    EXPECT_EQ(p.b, 30);
    EXPECT_EQ(IERGB2TColor(p), platform::RGB(10, 20, 30));
    EXPECT_TRUE(IESameRGB(IETColor2RGB(platform::RGB(10, 20, 30)), p));
    // In hexadecimal 10, 20 and 30 are 0A, 14 and 1E; the alpha 80 goes into the top byte and blue
    // into the lowest.
    EXPECT_EQ(IETColor2ARGB(platform::RGB(10, 20, 30), 0x80), 0x800A141Eu);
    // The first argument lands in the lowest byte, the last in the highest.
    EXPECT_EQ(IEMakeCMYK(1, 2, 3, 4), 0x04030201u);
    // A system colour resolves to its RGB value first.
    platform::SetSysColor(15, platform::RGB(1, 2, 3));
    EXPECT_TRUE(IESameRGB(IETColor2RGB(platform::clBtnFace), IEMakeRGB(1, 2, 3)));
    // System colours are shared by the process, so they are restored for the tests that follow.
    platform::ResetSysColors();

    EXPECT_EQ(IERGB2Gray(IEMakeRGB(255, 255, 255)), 255);
    EXPECT_EQ(IERGB2Gray(IEMakeRGB(100, 0, 0)), 21);
    const uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3}, c[16] = {1, 2, 4};
    EXPECT_TRUE(IESameGUID(a, b));
    EXPECT_FALSE(IESameGUID(a, c));
}

TEST(Numeric, YCbCr) {
    TIERGBPixel p{};
    // A chroma of 128 is neutral, so the result is the luma alone.
    IEYCbCrToRGB(p, 0, 128, 128);
    EXPECT_EQ(p, IEMakeRGB(0, 0, 0));
    // The red term adds about 178 to 255, so the channel must be clamped and not wrap.
    IEYCbCrToRGB(p, 255, 128, 255);
    EXPECT_EQ(p.r, 255);
    // Fractions are dropped, not rounded: 130.84 gives 130 and 93.92 gives 93.
    IEYCbCrToRGB(p, 100, 100, 150);
    // 100 + 1.402 * 22 = 130.84; 100 + 0.34414 * 28 - 0.71414 * 22 = 93.92; 100 - 1.772 * 28
    // = 50.38
    EXPECT_EQ(p, IEMakeRGB(130, 93, 50));
}

TEST(Numeric, LabWhiteGrayAndBlackComeBack) {
    // The L byte spans 0..255 for L 0..100, so white and mid gray survive the round trip.
    EXPECT_EQ(IERGB2CIELab(IEMakeRGB(255, 255, 255)), (TCIELab{255, 0, 0}));
    EXPECT_EQ(IERGB2CIELab(IEMakeRGB(0, 0, 0)), (TCIELab{0, 0, 0}));
    EXPECT_EQ(IECIELab2RGB(TCIELab{255, 0, 0}), IEMakeRGB(255, 255, 255));
    // Steps of 17 hit both ends, 0 and 255, in 16 levels.
    for (int level = 0; level < 256; level += 17) {
        const TIERGBPixel gray = IEMakeRGB(level, level, level);
        const TIERGBPixel back = IECIELab2RGB(IERGB2CIELab(gray));
        EXPECT_NEAR(back.r, level, 1) << level;
        EXPECT_NEAR(back.g, level, 1) << level;
        EXPECT_NEAR(back.b, level, 1) << level;
    }
    // Far out of gamut: clamped, never wrapped.
    EXPECT_EQ(IECIELab2RGB(TCIELab{255, 127, -128}).r, 255);
    EXPECT_EQ(IECIELab2RGB(TCIELab{0, -128, 127}).r, 0);
}

// A colour cube converted by ImageMagick's -colorspace Lab (D65, L 0..100): our L byte is
// round(L * 2.55), a and b the truncated values. The sRGB knee (0.03928 against 0.04045) and
// the rounding of the constants leave at most one step of difference.
TEST(Numeric, LabMatchesImageMagickOverAColourCube) {
    // Eight levels per channel, 0, 36, 72 and so on up to 255, give 512 colours.
    constexpr int kSteps = 8;
    QByteArray rgb;
    std::vector<TIERGBPixel> cube;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b) {
                const TIERGBPixel p = IEMakeRGB(r * 255 / (kSteps - 1), g * 255 / (kSteps - 1),
                                                b * 255 / (kSteps - 1));
                cube.push_back(p);
                rgb.append(char(p.r)).append(char(p.g)).append(char(p.b));
            }
    // The cube is sent as raw bytes of an image one row high, so a pixel's column is its index in
    // cube.
    const QByteArray text = test::RunPeer("convert-im6.q16",
                                          {"-size", QString("%1x1").arg(cube.size()), "-depth", "8",
                                           "rgb:-", "-colorspace", "Lab", "txt:-"},
                                          rgb);
    // The groups are the column and then L, a and b. The multiline option lets the anchor match at
    // each line of the output, and the number class admits signs and exponents.
    const QRegularExpression pattern(R"(^(\d+),0: .*cielab\(([-\d.e]+),([-\d.e]+),([-\d.e]+)\))",
                                     QRegularExpression::MultilineOption);
    size_t seen = 0, roundTrips = 0;
    for (auto it = pattern.globalMatch(QString::fromLatin1(text)); it.hasNext(); ++seen) {
        const QRegularExpressionMatch m = it.next();
        const TIERGBPixel& p = cube.at(m.captured(1).toUInt());
        const double l = m.captured(2).toDouble(), a = m.captured(3).toDouble(),
                     b = m.captured(4).toDouble();
        const TCIELab ours = IERGB2CIELab(p);
        const std::string where =
            "RGB " + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
        EXPECT_NEAR(ours.l, std::lround(l * 2.55), 1) << where;
        EXPECT_NEAR(ours.a, std::trunc(a), 1) << where;
        EXPECT_NEAR(ours.b, std::trunc(b), 1) << where;
        // Back from the peer's values and forward again: the same L*a*b* bytes. (Compared in
        // Lab, since near black one Lab step moves an sRGB channel by several levels.)
        const TCIELab peer{uint8_t(std::lround(l * 2.55)), int8_t(std::lround(a)),
                           int8_t(std::lround(b))};
        const TIERGBPixel back = IECIELab2RGB(peer);
        // The remainder is zero for 0 and for 255, the two values a clamped channel can have. Such
        // colours have lost information and cannot return to the same Lab bytes.
        if (back.r % 255 && back.g % 255 && back.b % 255) { // not clamped
            ++roundTrips;
            const TCIELab again = IERGB2CIELab(back);
            EXPECT_NEAR(again.l, peer.l, 2) << where;
            EXPECT_NEAR(again.a, peer.a, 2) << where;
            EXPECT_NEAR(again.b, peer.b, 2) << where;
        }
    }
    // If the pattern matched nothing, the loop would check nothing and still pass; this count
    // prevents that.
    EXPECT_EQ(seen, cube.size());
    // In the same way, this makes sure that enough colours escaped the clamping filter for the
    // round trip to mean something.
    EXPECT_GT(roundTrips, 150u);
}
