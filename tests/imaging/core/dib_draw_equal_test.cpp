#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_dib.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/support/PeerProcess.h"
#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace imaging;

// DIBs that ImageMagick writes (the file header cut off) draw as its own decoding of them.
TEST(DIBDrawTest, PeerDIBsDrawAsThePeerReadsThem) {
    struct Case {
        const char* picture;   // what ImageMagick draws (a yellow point is added)
        const char* reduction; // then how it reduces the colours
        int bits;
    };
    const Case cases[] = {{"gradient:red-blue", "-monochrome", 1},
                          {"gradient:red-blue", "-type Palette -colors 12", 4},
                          {"xc: -fx (i*6+j)/66", "-type Palette", 8},
                          {"gradient:red-blue", "", 24}};
    for (const Case& c : cases) {
        QStringList args{"-size", "11x6"};
        args += QString(c.picture).split(' ');
        args += QStringList{"-fill", "yellow", "-draw", "point 3,2"};
        if (*c.reduction)
            args += QString(c.reduction).split(' ');
        args += QStringList{"-compress", "None", "BMP3:-"};
        const QByteArray bmp = test::RunPeer("convert-im6.q16", args);
        const QByteArray rgb =
            test::RunPeer("convert-im6.q16", {"bmp:-", "-depth", "8", "rgb:-"}, bmp);
        ASSERT_GT(bmp.size(), 54);
        std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
        ASSERT_EQ(platform::GetLE16(dib.data() + 14), c.bits);
        TIEDibbitmap drawn;
        ASSERT_EQ(IECopyDIBToDibbitmap(dib.data(), int64_t(dib.size()), drawn), c.bits);
        ASSERT_EQ(drawn.Width(), 11);
        ASSERT_EQ(drawn.Height(), 6);
        ASSERT_EQ(drawn.BitCount(), c.bits == 1 ? 1 : 24);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) {
                const uint8_t* peer =
                    reinterpret_cast<const uint8_t*>(rgb.constData()) + (y * 11 + x) * 3;
                const uint8_t* row = drawn.GetScanline(y);
                if (c.bits == 1) {
                    EXPECT_EQ((row[x >> 3] & (0x80 >> (x & 7))) != 0, peer[0] != 0)
                        << x << "," << y;
                } else {
                    EXPECT_EQ(row[x * 3], peer[2]) << c.bits << " at " << x << "," << y;
                    EXPECT_EQ(row[x * 3 + 1], peer[1]) << c.bits << " at " << x << "," << y;
                    EXPECT_EQ(row[x * 3 + 2], peer[0]) << c.bits << " at " << x << "," << y;
                }
            }
        // Every cut of the block short of its rows is refused and leaves Dest as it was.
        for (size_t cut : {size_t(0), size_t(20), size_t(40), dib.size() - 1}) {
            std::vector<uint8_t> shorter(dib.begin(), dib.begin() + std::ptrdiff_t(cut));
            EXPECT_EQ(IECopyDIBToDibbitmap(shorter.data(), int64_t(shorter.size()), drawn), 0)
                << cut;
            EXPECT_EQ(drawn.Width(), 11);
        }
    }
}

// Compressed and YUV frames have nothing to draw; unknown bit counts are refused.
TEST(DIBDrawTest, UndrawableHeaders) {
    std::vector<uint8_t> dib(40 + 64, 0);
    platform::PutLE32(dib.data(), 40);
    platform::PutLE32(dib.data() + 4, 4);
    platform::PutLE32(dib.data() + 8, 4);
    platform::PutLE16(dib.data() + 14, 16);
    std::memcpy(dib.data() + 16, "YUY2", 4);
    TIEDibbitmap drawn;
    EXPECT_EQ(IECopyDIBToDibbitmap(dib.data(), int64_t(dib.size()), drawn), 16);
    EXPECT_EQ(drawn.Width(), 0);
    platform::PutLE32(dib.data() + 16, 0);
    platform::PutLE16(dib.data() + 14, 7);
    EXPECT_EQ(IECopyDIBToDibbitmap(dib.data(), int64_t(dib.size()), drawn), 0);
    // A top-down 16-bit DIB (negative height) draws at its size.
    platform::PutLE16(dib.data() + 14, 16);
    platform::PutLE32(dib.data() + 8, uint32_t(-4));
    EXPECT_EQ(IECopyDIBToDibbitmap(dib.data(), 40 + 32, drawn), 16);
    EXPECT_EQ(drawn.Height(), 4);
    // Rows so wide that their length passes 32 bits, or so many that their size passes 64 bits,
    // do not fit a small block.
    for (uint16_t bits : {uint16_t(24), uint16_t(32)}) {
        platform::PutLE32(dib.data() + 4, 0x223F0003);
        platform::PutLE16(dib.data() + 14, bits);
        platform::PutLE32(dib.data() + 8, bits == 24 ? 4 : 0x70000000);
        EXPECT_EQ(IECopyDIBToDibbitmap(dib.data(), int64_t(dib.size()), drawn), 0) << bits;
        TIEBitmap read;
        EXPECT_EQ(IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), read), 0) << bits;
    }
}

// Equal means same size, format, palette, alpha presence, pixels and alpha; padding is skipped.
TEST(BitmapsEqualTest, FormatsPalettesPaddingAndAlpha) {
    const auto make = [](TIEPixelFormat format, int32_t w) {
        auto b = std::make_unique<TIEBitmap>(w, 3, format);
        for (int32_t y = 0; y < 3; ++y)
            std::memset(b->GetScanline(y), 0x35, size_t(b->RowLen()));
        return b;
    };
    auto a = make(ie24RGB, 5), b = make(ie24RGB, 5);
    EXPECT_TRUE(IEBitmapsEqual(*a, *b));
    b->GetScanline(1)[15] ^= 1; // padding only
    EXPECT_TRUE(IEBitmapsEqual(*a, *b));
    b->GetScanline(1)[14] ^= 1;
    EXPECT_FALSE(IEBitmapsEqual(*a, *b));

    auto bitsA = make(ie1g, 5), bitsB = make(ie1g, 5);
    bitsB->GetScanline(2)[0] ^= 0x04; // bit 5, beyond the width
    EXPECT_TRUE(IEBitmapsEqual(*bitsA, *bitsB));
    bitsB->GetScanline(2)[0] ^= 0x08; // bit 4
    EXPECT_FALSE(IEBitmapsEqual(*bitsA, *bitsB));

    // Different formats whose bytes agree are not equal (the shorter rows were overrun).
    auto gray = make(ie8g, 5), rgb = make(ie24RGB, 5);
    EXPECT_FALSE(IEBitmapsEqual(*gray, *rgb));
    EXPECT_FALSE(IEBitmapsEqual(*rgb, *gray));

    auto palA = make(ie8p, 4), palB = make(ie8p, 4);
    EXPECT_TRUE(IEBitmapsEqual(*palA, *palB));
    palB->SetPaletteColor(0x35, {1, 2, 3});
    EXPECT_FALSE(IEBitmapsEqual(*palA, *palB));

    a->EnsureAlphaChannel()->Fill(200);
    EXPECT_FALSE(IEBitmapsEqual(*a, *make(ie24RGB, 5)));
    auto c = make(ie24RGB, 5);
    c->EnsureAlphaChannel()->Fill(200);
    EXPECT_TRUE(IEBitmapsEqual(*a, *c));
    c->WriteAlpha(4, 2, 199);
    EXPECT_FALSE(IEBitmapsEqual(*a, *c));
}
