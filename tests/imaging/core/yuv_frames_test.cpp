/*
 * Checks the YUV frame decoders against a plain floating-point formula. A table describes each
 * layout by its decoder, its frame size and a slow reader that finds the Y, U and V of one pixel;
 * the tests make frames, decode them and compare the pixels with the formula's result. Further
 * tests run through all 8-bit triples, through DIB headers that select a decoder by FourCC code,
 * and through frames converted by ffmpeg. The layout readers share no code with the decoders, so
 * both must agree on offsets, padding and the handling of odd sizes.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_yuv.h"
#include "imaging/support/PeerProcess.h"
#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The conversion written out: rounded halves to even, clamped.
TIERGBPixel Expected(int y, int u, int v) {
    // nearbyint follows the current rounding mode, by default to nearest with halves to even.
    // Clamping comes before the cast, because converting an out-of-range double to uint8_t is
    // undefined.
    const auto to = [](double d) { return uint8_t(std::clamp(std::nearbyint(d), 0.0, 255.0)); };
    const double l = (y - 16) * 1.164;
    // The fields run blue, green, red. Y = 128 with neutral chroma gives 112 * 1.164 = 130.368, so
    // 130 in all three; Y = 16 with V = 255 gives red 202.692, so 203, and a green below zero that
    // is clamped to 0.
    return {to(l + (u - 128) * 2.018), to(l - (v - 128) * 0.813 - (u - 128) * 0.391),
            to(l + (v - 128) * 1.596)};
}

struct Sample {
    int y, u, v;
};

// A layout as the test reads it: the bytes of a frame and the sample of pixel (x, data row r).
struct Layout {
    // Row r counts from the start of the frame data, not from the top of the image, so the readers
    // need not know about row order.
    const char* fourcc;
    TIEYUVDecoder decode;
    std::function<int64_t(int w, int h)> size;
    std::function<Sample(const std::vector<uint8_t>&, int w, int h, int x, int r)> at;
};

int64_t Packed(int w, int h, int pixels, int bytes) {
    // A row is rounded up to whole groups: 13 pixels in pairs of 4 bytes take 7 groups, 28 bytes.
    // Called with h = 1 it gives the length of one row.
    return int64_t((w + pixels - 1) / pixels) * bytes * h;
}

std::vector<Layout> Layouts() {
    const auto planar = [](int step, bool uFirst) {
        return [step, uFirst](const std::vector<uint8_t>& d, int w, int h, int x, int r) {
            // Chroma planes round down, so an odd last column or row has no sample of its own.
            const int cw = w / step, ch = h / step;
            // A frame smaller than one chroma block has no chroma at all, and 128 is the neutral
            // level that leaves it gray.
            if (cw == 0 || ch == 0)
                return Sample{d[size_t(r * w + x)], 128, 128};
            // Pixels past the last chroma sample reuse it. In a 13 x 7 frame with step 2, pixel
            // (12, 6) would want column 6 of row 3 and gets column 5 of row 2, index 17.
            const size_t c = size_t(std::min(r / step, ch - 1) * cw + std::min(x / step, cw - 1));
            const size_t first = size_t(w * h) + c, second = first + size_t(cw * ch);
            return Sample{d[size_t(r * w + x)], d[uFirst ? first : second],
                          d[uFirst ? second : first]};
        };
    };
    const auto planarSize = [](int step) {
        // Must round down just as the reader does: 13 x 7 with step 2 gives 91 + 2 * 6 * 3 = 127
        // bytes.
        return [step](int w, int h) { return int64_t(w) * h + 2 * int64_t(w / step) * (h / step); };
    };
    // Packed: group of `bytes` bytes per `pixels` pixels; offsets of Y per pixel, U and V.
    const auto packed = [](int pixels, int bytes, std::vector<int> ys, std::vector<int> us,
                           std::vector<int> vs) {
        // Captures by value, since the returned reader outlives the call and its vectors of
        // offsets.
        return [=](const std::vector<uint8_t>& d, int w, int, int x, int r) {
            // For YUY2 at width 13, pixel 5 of row 1 lies in the group at 28 + 2 * 4 = 36. It is
            // the second of its pair, so Y is byte 38, U 37 and V 39.
            const size_t g = size_t(Packed(w, 1, pixels, bytes) * r + x / pixels * bytes);
            const size_t p = size_t(x % pixels);
            return Sample{d[g + size_t(ys[p])], d[g + size_t(us[p])], d[g + size_t(vs[p])]};
        };
    };
    const auto packedSize = [](int pixels, int bytes) {
        return [=](int w, int h) { return Packed(w, h, pixels, bytes); };
    };
    // The offset lists have one entry per pixel of a group, so shared samples are repeated. Y211
    // stores only two luma values for four pixels, and each of them serves two neighbours.
    return {
        {"I420", IEDecodeI420, planarSize(2), planar(2, true)},
        {"YV12", IEDecodeYV12, planarSize(2), planar(2, false)},
        {"YVU9", IEDecodeYVU9, planarSize(4), planar(4, false)},
        {"YUY2", IEDecodeYUY2, packedSize(2, 4), packed(2, 4, {0, 2}, {1, 1}, {3, 3})},
        {"UYVY", IEDecodeUYVY, packedSize(2, 4), packed(2, 4, {1, 3}, {0, 0}, {2, 2})},
        {"YVYU", IEDecodeYVYU, packedSize(2, 4), packed(2, 4, {0, 2}, {3, 3}, {1, 1})},
        {"IYU1", IEDecodeIYU1, packedSize(4, 6),
         packed(4, 6, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3})},
        {"IYU2", IEDecodeIYU2, packedSize(1, 3), packed(1, 3, {1}, {0}, {2})},
        {"Y41P", IEDecodeY41P, packedSize(8, 12),
         packed(8, 12, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4},
                {2, 2, 2, 2, 6, 6, 6, 6})},
        {"Y211", IEDecodeY211, packedSize(4, 4),
         packed(4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3})},
        {"CLJR", IEDecodeCLJR, packedSize(4, 4),
         [](const std::vector<uint8_t>& d, int w, int, int x, int r) {
             const size_t g = size_t(Packed(w, 1, 4, 4) * r + x / 4 * 4);
             // Four pixels share one little-endian word: V in the lowest six bits, U in the next
             // six, then four 5-bit luma values, the first pixel lowest.
             const uint32_t word = platform::GetLE32(d.data() + g);
             const int yf = int(word >> (12 + 5 * (x % 4)) & 31);
             const int uf = int(word >> 6 & 63), vf = int(word & 63);
             // Repeats the top bits at the bottom so that full scale is reached: 31 becomes 248 +
             // 7 = 255, and 63 becomes 252 + 3 = 255.
             return Sample{yf * 8 + yf / 4, uf * 4 + uf / 16, vf * 4 + vf / 16};
         }},
    };
}

} // namespace

// Every layout on frames made by code, even and odd sizes, both row orders, against the
// formula; one byte short decodes nothing.
TEST(YUVFramesTest, EveryLayoutFollowsTheFormula) {
    // Sizes with an odd side leave incomplete groups and blocks, 1 x 1 and 6 x 1 have no chroma
    // rows in the planar layouts, and widths 35 and 50 leave a few pixels after blocks of 32 or
    // 16.
    const std::pair<int, int> sizes[] = {{16, 8}, {13, 7}, {5, 3},  {1, 1},
                                         {9, 5},  {6, 1},  {35, 5}, {50, 3}};
    for (const Layout& l : Layouts())
        for (auto [w, h] : sizes)
            for (bool topDown : {true, false}) {
                std::vector<uint8_t> frame(size_t(l.size(w, h)));
                // The i / 7 term keeps the bytes from repeating every 256 positions, so a wrong
                // row or plane offset is likely to change the result.
                for (size_t i = 0; i < frame.size(); ++i)
                    frame[i] = uint8_t(i * 97 + 13 + i / 7);
                TIEBitmap image(w, h, ie24RGB);
                // A known gray shows whether the refused call wrote to the first pixel. Its
                // channels are equal, so byte order plays no part.
                image.Fill(0x5A5A5A);
                EXPECT_FALSE(l.decode(frame.data(), int64_t(frame.size()) - 1, image, topDown))
                    << l.fourcc;
                EXPECT_EQ(image.ReadPixel24(0, 0), (TIERGBPixel{0x5A, 0x5A, 0x5A})) << l.fourcc;
                ASSERT_TRUE(l.decode(frame.data(), int64_t(frame.size()), image, topDown))
                    << l.fourcc << " " << w << "x" << h;
                for (int r = 0; r < h; ++r)
                    for (int x = 0; x < w; ++x) {
                        const Sample s = l.at(frame, w, h, x, r);
                        // The first data row is the top image row when topDown is set, and the
                        // bottom one otherwise.
                        ASSERT_EQ(image.ReadPixel24(x, topDown ? r : h - 1 - r),
                                  Expected(s.y, s.u, s.v))
                            << l.fourcc << " " << w << "x" << h << " at " << x << "," << r;
                    }
            }
    TIEBitmap gray(4, 4, ie8g);
    // A 4 x 4 YUY2 frame needs 32 bytes and 64 are given, so only the pixel format of the target
    // can be the reason for refusal.
    std::vector<uint8_t> frame(64);
    EXPECT_FALSE(IEDecodeYUY2(frame.data(), 64, gray, true));
}

// The conversion rounds halves to even and clamps, over every luma and chroma level (V in
// steps) and values beyond the 8-bit range.
TEST(YUVFramesTest, ConversionRoundsAndClamps) {
    for (int y = -20; y < 280; ++y)
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; v += 5) {
                TIERGBPixel p;
                IEYUV2RGB(y, u, v, p);
                ASSERT_EQ(p, Expected(y, u, v)) << y << " " << u << " " << v;
            }
}

// Every luma and chroma triple through a packed and a planar decoder (one U level per frame)
// gives the formula's pixel: the decoders' tables, integer shortcuts and vector rows reproduce
// the doubles exactly.
TEST(YUVFramesTest, DecodersMatchTheFormulaForEveryTriple) {
    TIEBitmap image(256, 256, ie24RGB);
    std::vector<uint8_t> frame(size_t(256) * 256 * 3);
    // I420 frames 128 and 16 pixels wide (32- and 16-pixel vector rows): 2 x 2 block b holds V
    // = b / 64 and the four consecutive luma levels from 4 x (b % 64).
    struct Planar {
        int width, height;
        std::unique_ptr<TIEBitmap> image;
        std::vector<uint8_t> frame;
        // Numbers the 2 x 2 blocks row by row, which is also the order of the samples in the
        // chroma planes.
        int Block(int x, int r) const { return r / 2 * (width / 2) + x / 2; }
        // The four pixels of a block take offsets 0 to 3, so 64 successive blocks cover all 256
        // luma levels while V stays the same.
        int Luma(int x, int r) const { return Block(x, r) % 64 * 4 + x % 2 + r % 2 * 2; }
    };
    std::vector<Planar> planars;
    for (int w : {128, 16}) {
        // The height is chosen to give exactly 256 * 64 = 16384 blocks: 512 rows at width 128,
        // 4096 at width 16.
        const int h = 2 * 16384 / (w / 2);
        Planar p{w, h, std::make_unique<TIEBitmap>(w, h, ie24RGB),
                 std::vector<uint8_t>(size_t(w) * h * 3 / 2)};
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                p.frame[size_t(r * w + x)] = uint8_t(p.Luma(x, r));
        // The V plane follows the luma and the 16384 bytes of U. It is the same for all U levels,
        // so it is filled once, while the loop below rewrites only U.
        for (int b = 0; b < 16384; ++b)
            p.frame[size_t(w * h + 16384 + b)] = uint8_t(b / 64);
        planars.push_back(std::move(p));
    }
    for (int u = 0; u < 256; ++u) {
        for (Planar& p : planars) {
            std::memset(p.frame.data() + p.width * p.height, u, 16384);
            ASSERT_TRUE(IEDecodeI420(p.frame.data(), int64_t(p.frame.size()), *p.image, true));
            for (int r = 0; r < p.height; ++r) {
                const auto* row = reinterpret_cast<const TIERGBPixel*>(p.image->GetScanline(r));
                for (int x = 0; x < p.width; ++x)
                    if (!(row[x] == Expected(p.Luma(x, r), u, p.Block(x, r) / 64)))
                        FAIL() << "I420 " << p.width << " y " << p.Luma(x, r) << " u " << u << " v "
                               << p.Block(x, r) / 64;
            }
        }
        for (int v = 0; v < 256; ++v)
            for (int y = 0; y < 256; ++y) {
                // IYU2 stores U, Y, V for each pixel. Column y and row v hold that pair, so one
                // 256 x 256 frame covers all of them for a fixed U.
                uint8_t* p = frame.data() + 3 * size_t(v * 256 + y);
                p[0] = uint8_t(u);
                p[1] = uint8_t(y);
                p[2] = uint8_t(v);
            }
        ASSERT_TRUE(IEDecodeIYU2(frame.data(), int64_t(frame.size()), image, true));
        for (int v = 0; v < 256; ++v) {
            const auto* row = reinterpret_cast<const TIERGBPixel*>(image.GetScanline(v));
            for (int y = 0; y < 256; ++y)
                if (!(row[y] == Expected(y, u, v)))
                    FAIL() << "y " << y << " u " << u << " v " << v;
        }
    }
}

// A DIB header with a FourCC code takes its pixels from Bits; Y41P and cyuv run bottom-up for a
// positive height, the others top-down; unknown codes and a missing Bits give nothing.
TEST(YUVFramesTest, DIBHeadersPickTheDecoderAndRowOrder) {
    const auto header = [](const char* code, int32_t w, int32_t h) {
        std::vector<uint8_t> dib(40, 0);
        platform::PutLE32(dib.data(), 40);
        platform::PutLE32(dib.data() + 4, uint32_t(w));
        // The cast keeps the two's complement bits, so -2 is stored as the signed height a DIB
        // header expects.
        platform::PutLE32(dib.data() + 8, uint32_t(h));
        platform::PutLE16(dib.data() + 12, 1);
        platform::PutLE16(dib.data() + 14, 16);
        std::memcpy(dib.data() + 16, code, 4);
        return dib;
    };
    // 32 bytes are exactly one 8 x 2 frame at two bytes per pixel. Y41P and I420 need only 24 of
    // them.
    std::vector<uint8_t> frame(8 * 2 * 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 29 + 3);
    struct Case {
        const char* code;
        int32_t height;
        TIEYUVDecoder decoder;
        bool topDown;
    };
    const Case cases[] = {{"YUY2", 2, IEDecodeYUY2, true},  {"YUY2", -2, IEDecodeYUY2, false},
                          {"UYVY", 2, IEDecodeUYVY, true},  {"cyuv", 2, IEDecodeUYVY, false},
                          {"cyuv", -2, IEDecodeUYVY, true}, {"Y41P", 2, IEDecodeY41P, false},
                          {"IYUV", 2, IEDecodeI420, true}};
    for (const Case& c : cases) {
        const auto dib = header(c.code, 8, c.height);
        TIEBitmap image, reference(8, 2, ie24RGB);
        // The result is the bit count from the header, 16 here even for codes whose pixels take 12
        // bits. A negative height still gives a bitmap of height 2.
        ASSERT_EQ(IECopyDIBToBitmap(dib.data(), 40, image, frame.data(), int64_t(frame.size())), 16)
            << c.code;
        ASSERT_TRUE(c.decoder(frame.data(), int64_t(frame.size()), reference, c.topDown));
        ASSERT_EQ(image.Height(), 2);
        // Compares the 8 * 3 = 24 pixel bytes of a row and leaves out anything beyond them.
        for (int32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(image.GetScanline(y), reference.GetScanline(y), 24), 0)
                << c.code << " " << c.height;
    }
    TIEBitmap image;
    EXPECT_EQ(IECopyDIBToBitmap(header("XXXX", 8, 2).data(), 40, image, frame.data(), 32), 0);
    EXPECT_EQ(IECopyDIBToBitmap(header("YUY2", 8, 2).data(), 40, image), 0);
    // The frame would need 16 * 4 = 64 bytes and only 32 are passed, so the size check must refuse
    // it.
    EXPECT_EQ(IECopyDIBToBitmap(header("YUY2", 8, 4).data(), 40, image, frame.data(), 32), 0);
}

// Frames that swscale writes (nearest sampling) decode to its own BGR24 within 3.
TEST(YUVFramesTest, SwscaleFramesMatchItsRGB) {
    const int w = 16, h = 8;
    QByteArray bgr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blue rises with x and green with y, while red wraps around at 256, so the picture
            // has both smooth and abrupt colour changes.
            bgr.append(char(x * 15));
            bgr.append(char(y * 30 + 10));
            bgr.append(char((x * y * 9) % 256));
        }
    const auto convert = [&](const QByteArray& in, const char* from, const char* to) {
        return test::RunPeer("ffmpeg",
                             {"-v", "error", "-f", "rawvideo", "-pix_fmt", from, "-s",
                              QString("%1x%2").arg(w).arg(h), "-i", "-", "-sws_flags", "neighbor",
                              "-f", "rawvideo", "-pix_fmt", to, "-"},
                             in);
    };
    struct Case {
        const char* format;
        TIEYUVDecoder decode;
        bool swapChroma; // the layout stores V before U where swscale stores U first
        // Divides both sides to get the chroma plane size. It is read only when swapChroma is set.
        int step;
    };
    const Case cases[] = {{"yuyv422", IEDecodeYUY2, false, 0}, {"uyvy422", IEDecodeUYVY, false, 0},
                          {"yvyu422", IEDecodeYVYU, false, 0}, {"yuv420p", IEDecodeI420, false, 2},
                          {"yuv420p", IEDecodeYV12, true, 2},  {"yuv410p", IEDecodeYVU9, true, 4}};
    for (const Case& c : cases) {
        QByteArray frame = convert(bgr, "bgr24", c.format);
        // The reference is ffmpeg's own conversion of the same frame back to BGR, so colour lost
        // on the way to YUV affects both sides alike.
        const QByteArray back = convert(frame, c.format, "bgr24");
        ASSERT_EQ(back.size(), w * h * 3);
        // The planes are swapped only after ffmpeg has read the frame, as it expects U first. With
        // step 4 each plane holds 4 * 2 = 8 bytes, and V and U change places behind the 128 luma
        // bytes.
        if (c.swapChroma) {
            const int plane = (w / c.step) * (h / c.step);
            const QByteArray u = frame.mid(w * h, plane), v = frame.mid(w * h + plane, plane);
            frame = frame.left(w * h) + v + u;
        }
        TIEBitmap image(w, h, ie24RGB);
        ASSERT_TRUE(c.decode(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(),
                             image, true))
            << c.format;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = image.GetScanline(y) + x * 3;
                for (int k = 0; k < 3; ++k)
                    ASSERT_LE(std::abs(p[k] - uint8_t(back[(y * w + x) * 3 + k])), 3)
                        << c.format << " at " << x << "," << y << " channel " << k;
            }
    }
}
