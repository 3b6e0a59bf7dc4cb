/*
 * Checks the Gaussian blur from its kernel up to whole images. A kernel holds integer taps centred
 * on index 100 that add up to about 65536, and a half width that tells how many of them on either
 * side are used. The line blur applies those taps to one row of bytes, the rows blur runs along
 * rows and then along columns of a block, and the gray blur does the same for a rectangle of an
 * 8-bit image. The expected values are mostly worked out here as plain sums and compared exactly,
 * so a faster path has to round just as the plain sum does.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegaussblur.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace imaging;

// The half widths fix where the kernel is cut: a radius of 0.1 still keeps one tap on either side,
// while a radius of 40 is limited to the 100 taps a side has.
TEST(GaussKernel, TapsSumToOneAndTrimToTheirNonZeroHalfWidth) {
    struct Case {
        double radius;
        int32_t halfWidth;
    };
    for (const Case c : {Case{0.1, 1}, Case{1, 4}, Case{2.5, 11}, Case{40, 100}}) {
        TIEGaussKernel kernel;
        IEBuildGaussKernel(kernel, c.radius);
        EXPECT_EQ(kernel.HalfWidth, c.halfWidth) << c.radius;
        const int64_t sum = std::accumulate(kernel.Taps.begin(), kernel.Taps.end(), int64_t(0));
        // Indices 0 to 200 make 201 taps. Rounding each by at most half a unit shifts the sum by
        // up to 100.5, which the tolerance of 101 covers.
        EXPECT_NEAR(double(sum), 65536, 101) << c.radius;
        for (int j = 1; j <= 100; ++j)
            EXPECT_EQ(kernel.Taps[100 - j], kernel.Taps[100 + j]);
        // At a half width of 100 the next index would be 201, one past the last tap on that side,
        // so there is nothing to look at.
        if (c.halfWidth < 100) {
            EXPECT_EQ(kernel.Taps[100 + c.halfWidth + 1], 0);
        }
        // A half width of 1 is the smallest here, and its outer tap may be 0 because a tiny radius
        // leaves nearly all the weight on the centre.
        if (c.halfWidth > 1) {
            EXPECT_GT(kernel.Taps[100 + c.halfWidth], 0);
        }
    }
}

TEST(GaussBlurLine, AnImpulseSpreadsAsTheTapsAndFlatLinesStayFlat) {
    TIEGaussKernel kernel;
    IEBuildGaussKernel(kernel, 2);
    std::vector<uint8_t> impulse(41, 0), out(41);
    // The impulse sits 20 pixels from both ends, beyond the kernel's reach at this radius, so
    // repeated edge pixels add only zeros.
    impulse[20] = 255;
    IEBlurLine(kernel, impulse.data(), out.data(), 41);
    // Adding 32768, half of 65536, before the shift rounds to the nearest value instead of down.
    for (int p = 0; p < 41; ++p)
        EXPECT_EQ(out[p], (uint32_t(kernel.Taps[100 + 20 - p]) * 255 + 32768) >> 16) << p;

    // Lines of 1 and 3 pixels are shorter than the kernel. A tap sum off by 101 would move 200 by
    // only about 0.3, so rounding still gives back 200.
    for (int count : {1, 3, 50}) {
        std::vector<uint8_t> flat(count, 200), blurred(count);
        IEBlurLine(kernel, flat.data(), blurred.data(), count);
        EXPECT_TRUE(std::all_of(blurred.begin(), blurred.end(), [](uint8_t v) { return v == 200; }))
            << count;
    }
}

TEST(GaussBlurLine, EndsRepeatTheEdgePixelsSoMirroredLinesBlurMirrored) {
    // Lines shorter and longer than the kernel: the edge path and the inner path agree.
    for (const double radius : {0.7, 3.0, 10.0}) {
        TIEGaussKernel kernel;
        IEBuildGaussKernel(kernel, radius);
        for (int count : {2, 5, 17, 64}) {
            std::vector<uint8_t> line(count), mirrored(count), a(count), b(count);
            for (int i = 0; i < count; ++i)
                line[i] = uint8_t((i * 97 + 13) % 256);
            std::reverse_copy(line.begin(), line.end(), mirrored.begin());
            IEBlurLine(kernel, line.data(), a.data(), count);
            IEBlurLine(kernel, mirrored.data(), b.data(), count);
            // Turning the second result back makes position i of both describe the same source
            // pixel, so any difference between left and right end handling shows up.
            std::reverse(b.begin(), b.end());
            EXPECT_EQ(a, b) << radius << " " << count;
            // The first position sees the first pixel repeated to its left.
            uint32_t sum = 0;
            // With two pixels, for example, every j up to 0 reads line[0] and every j from 1 on
            // reads line[1].
            for (int j = -kernel.HalfWidth; j <= kernel.HalfWidth; ++j)
                sum += uint32_t(kernel.Taps[100 + j]) * line[std::clamp(j, 0, count - 1)];
            // The taps may add up to slightly more than 65536, so the sum is capped at 255 before
            // it is compared with a byte.
            EXPECT_EQ(a[0], std::min<uint32_t>((sum + 32768) >> 16, 255));
        }
    }
}

TEST(GaussBlurRows, BlursOnlyTheGivenColumnsAndRows) {
    std::vector<uint8_t> image(8 * 6, 0);
    // The single bright pixel is at column 4 of row 3. Radius 1 reaches four pixels, so the blur
    // would spill over the block's borders if it were not held to the bounds.
    image[3 * 8 + 4] = 255;
    std::vector<uint8_t*> rows;
    for (int y = 1; y <= 4; ++y)
        rows.push_back(image.data() + y * 8);
    // Both column bounds are inclusive: columns 2 to 6 change, 1 and 7 do not. The rows are simply
    // those whose pointers are passed, here 1 to 4.
    IEBlurRows(rows, 2, 6, 1.0);
    EXPECT_LT(image[3 * 8 + 4], 255);
    EXPECT_GT(image[2 * 8 + 4], 0);
    EXPECT_GT(image[3 * 8 + 5], 0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(image[0 * 8 + x], 0);
        EXPECT_EQ(image[5 * 8 + x], 0);
    }
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(image[y * 8 + 7], 0);
        EXPECT_EQ(image[y * 8 + 1], 0);
    }
}

TEST(GaussBlurGray8, BlursTheInclusiveRectangleOfAGrayImageOnly) {
    TIEBitmap gray(10, 8, ie8g);
    for (int32_t y = 0; y < 8; ++y)
        std::memset(gray.GetScanline(y), 0, 10);
    gray.WritePixel8(4, 4, 255);
    IEBlurGray8(&gray, 3, 3, 5, 5, 1.0);
    EXPECT_LT(gray.ReadPixel8(4, 4), 255);
    EXPECT_GT(gray.ReadPixel8(3, 3), 0);
    EXPECT_GT(gray.ReadPixel8(5, 5), 0); // the corners are included
    // Two pixels from the bright one is well within the kernel's reach, so these zeros come from
    // the rectangle's limits.
    EXPECT_EQ(gray.ReadPixel8(6, 4), 0);
    EXPECT_EQ(gray.ReadPixel8(4, 2), 0);
    // Clamped corners, a radius of 0 and other formats: nothing beyond the image, no change.
    const uint8_t centre = gray.ReadPixel8(4, 4);
    IEBlurGray8(&gray, 3, 3, 5, 5, 0);
    EXPECT_EQ(gray.ReadPixel8(4, 4), centre);
    IEBlurGray8(&gray, -50, -50, 500, 500, 2.0);
    EXPECT_GT(gray.ReadPixel8(1, 2), 0); // outside the first rectangle, 0 before
    TIEBitmap color(4, 4, ie24RGB);
    // Clears the four 3-byte pixels of row 1, so that blurring the white pixel set next would
    // visibly darken it.
    std::memset(color.GetScanline(1), 0, 12);
    color.WritePixel24(1, 1, {255, 255, 255});
    IEBlurGray8(&color, 0, 0, 3, 3, 1.0);
    EXPECT_EQ(color.ReadPixel24(1, 1), (TIERGBPixel{255, 255, 255}));
}

namespace {

// The blur by its definition: every position sums its whole window, reading the end pixels
// beyond either end.
std::vector<uint8_t> BlurredByDefinition(const TIEGaussKernel& Kernel,
                                         const std::vector<uint8_t>& Line) {
    const int count = int(Line.size());
    std::vector<uint8_t> out(Line.size());
    for (int p = 0; p < count; ++p) {
        uint32_t sum = 0;
        for (int j = -Kernel.HalfWidth; j <= Kernel.HalfWidth; ++j)
            sum += uint32_t(Kernel.Taps[100 + j]) * Line[std::clamp(p + j, 0, count - 1)];
        // The reference has to round and cap exactly as the blur does, since the results are
        // compared byte for byte.
        out[p] = uint8_t(std::min<uint32_t>((sum + 32768) >> 16, 255));
    }
    return out;
}

} // namespace

TEST(GaussBlurRows, EqualsBlurringEachRowThenEachColumnByTheDefinition) {
    // Blocks narrower, as wide as and wider than the kernel, with random pixels.
    struct Case {
        double radius;
        int columns, rows;
    };
    const Case cases[] = {{0.4, 5, 3}, {1.5, 1, 40}, {2.5, 33, 9}, {6, 70, 25}, {40, 150, 3}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const int stride = c.columns + 4; // two untouched columns on either side
        std::vector<uint8_t> image(size_t(stride) * size_t(c.rows));
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run. The top
        // byte is taken as the pixel, and the seed carries on from case to case.
        for (uint8_t& v : image)
            v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        TIEGaussKernel kernel;
        IEBuildGaussKernel(kernel, c.radius);
        std::vector<std::vector<uint8_t>> want(size_t(c.rows));
        for (int y = 0; y < c.rows; ++y)
            want[y] = BlurredByDefinition(
                kernel, std::vector<uint8_t>(image.begin() + y * stride + 2,
                                             image.begin() + y * stride + 2 + c.columns));
        // The column pass starts from row results already rounded to bytes. Keeping full precision
        // between the passes would give other values in places.
        for (int x = 0; x < c.columns; ++x) {
            std::vector<uint8_t> column(size_t(c.rows));
            for (int y = 0; y < c.rows; ++y)
                column[y] = want[y][x];
            column = BlurredByDefinition(kernel, column);
            for (int y = 0; y < c.rows; ++y)
                want[y][x] = column[y];
        }
        const std::vector<uint8_t> before = image;
        std::vector<uint8_t*> rows;
        for (int y = 0; y < c.rows; ++y)
            rows.push_back(image.data() + y * stride);
        // Columns start at 2, so the last one, inclusive, is 2 + columns - 1.
        IEBlurRows(rows, 2, c.columns + 1, c.radius);
        for (int y = 0; y < c.rows; ++y) {
            const uint8_t* row = image.data() + y * stride;
            EXPECT_EQ(std::vector<uint8_t>(row + 2, row + 2 + c.columns), want[y])
                << c.radius << " row " << y;
            for (int x : {0, 1, c.columns + 2, c.columns + 3})
                EXPECT_EQ(row[x], before[y * stride + x]) << c.radius << " x " << x;
        }
    }
}

TEST(GaussBlurTapPair, EveryVariantAddsTheSameSums) {
    std::vector<uint8_t> a(67), b(67);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uint8_t(i * 37 + 5);
        b[i] = uint8_t(255 - i * 11);
    }
    // Equal taps (the pixels added first), unequal taps, and the largest tap.
    const uint32_t taps[][2] = {{1234, 1234}, {700, 65536}, {65536, 65536}};
    for (const auto& t : taps) {
        for (int count : {0, 1, 7, 8, 9, 31, 67}) {
            // Starting from 77 shows that the routine adds to the sums already there. The extra
            // element catches a write past count.
            std::vector<uint32_t> plain(a.size() + 1, 77), fastest(a.size() + 1, 77);
            IEBlurTapPairPlain()(plain.data(), a.data(), t[0], b.data(), t[1], count);
            IEBlurTapPairKernel()(fastest.data(), a.data(), t[0], b.data(), t[1], count);
            // Whole vectors are compared, so elements from count on must also match. Counts 7, 8
            // and 9 lie around a group of eight, and 31 and 67 leave a remainder.
            EXPECT_EQ(plain, fastest) << t[0] << " " << t[1] << " " << count;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(plain[i], 77 + t[0] * a[i] + t[1] * b[i]);
            EXPECT_EQ(plain[count], 77u);
        }
    }
}
