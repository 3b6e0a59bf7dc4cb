/*
 * Checks the resampling routines on bitmaps built in the tests: nearest pixel, filter kernels,
 * fast linear, black and white projections, area averages and 1-bit sources. Expected results come
 * from a rule written plainly beside the call, from a second route to the same pixels, or from
 * ImageMagick, which is reached through temporary image files and skipped when not installed. The
 * helpers fill images with patterned or smooth data and read single pixels back. One test switches
 * the global rows::VectorCode and restores it on exit, as later tests would otherwise run with the
 * changed setting.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using namespace imaging;

namespace {

constexpr TIEPixelFormat AllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                         ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Every byte of the image a different-looking value.
void FillPattern(TIEBitmap& b) {
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.GetScanline(y);
        // Since 7 is odd, the bytes of a row repeat only after 256 positions, and the 13 shifts
        // each row against the one above.
        for (int i = 0; i < b.RowLen(); ++i)
            row[i] = uint8_t(i * 7 + y * 13 + 1);
    }
}

// Returns the stored bytes of one pixel, so pixels of any format can be compared without
// converting colours. A 1-bit pixel comes back as a single 0 or 1.
std::vector<uint8_t> PixelBytes(TIEBitmap& b, int x, int y) {
    const uint8_t* row = b.GetScanline(y);
    // The leftmost pixel is the top bit of its byte: x = 10 lies in byte 1 and is shifted down by
    // 5.
    if (b.PixelFormat() == ie1g)
        return {uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1)};
    const int size = b.BitCount() / 8;
    // Two pointers in braces select the range constructor, which copies the bytes between them.
    return {row + x * size, row + (x + 1) * size};
}

// The level stays within 28..228, so the cast to a byte cannot wrap. One wave spans about 145
// pixels across and 195 down, and c shifts it so that the channels differ.
double SmoothLevel(int x, int y, int c) {
    return 128 + 100 * std::sin(x / 23.0 + c) * std::cos(y / 31.0 - c);
}

// Accepts ie8g and ie24RGB only: any other format would be written as three bytes per pixel.
std::unique_ptr<TIEBitmap> SmoothImage(int w, int h, TIEPixelFormat format) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (format == ie8g)
                b->GetScanline(y)[x] = uint8_t(SmoothLevel(x, y, 0));
            else
                for (int c = 0; c < 3; ++c)
                    b->GetScanline(y)[x * 3 + c] = uint8_t(SmoothLevel(x, y, c));
        }
    return b;
}

// Writes a binary PPM or PGM of an ie24RGB or ie8g image.
void WritePnm(TIEBitmap& b, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const bool color = b.PixelFormat() == ie24RGB;
    out << (color ? "P6" : "P5") << "\n" << b.Width() << " " << b.Height() << "\n255\n";
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.GetScanline(y);
        for (int x = 0; x < b.Width(); ++x) {
            if (color) {
                // The file format wants red first, while the bitmap row starts with blue, so the
                // three bytes are reversed.
                const char rgb[3] = {char(row[x * 3 + 2]), char(row[x * 3 + 1]), char(row[x * 3])};
                out.write(rgb, 3);
            } else {
                out.put(char(row[x]));
            }
        }
    }
}

// The samples of a binary PNM (red, green, blue order for colour).
std::vector<uint8_t> ReadPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the samples. It is taken unformatted,
    // because the first sample may itself have the value of a space and must not be skipped.
    in.get();
    std::vector<uint8_t> data(size_t(w) * h * (magic == "P6" ? 3 : 1));
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    return data;
}

// The largest difference of our resample from ImageMagick's with the given filter.
int DifferenceFromImageMagick(TIEBitmap& source, TIEBitmap& ours, const char* filter) {
    // The directory and both files in it are removed when this object goes out of scope, also on
    // the early return.
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.pnm").toStdString();
    const std::string out = dir.filePath("out.pnm").toStdString();
    WritePnm(source, in);
    // The exclamation mark makes the size exact; without it the aspect ratio would be kept and the
    // output could have fewer samples than the loop below reads.
    const QString size = QString("%1x%2!").arg(ours.Width()).arg(ours.Height());
    const int rc =
        QProcess::execute("convert-im6.q16", {QString::fromStdString(in), "-filter", filter,
                                              "-resize", size, QString::fromStdString(out)});
    // A negative result marks a failed run, since a real difference is never below 0.
    if (rc != 0)
        return -1;
    const std::vector<uint8_t> peer = ReadPnm(out);
    const bool color = ours.PixelFormat() == ie24RGB;
    int worst = 0;
    size_t i = 0;
    for (int y = 0; y < ours.Height(); ++y) {
        const uint8_t* row = ours.GetScanline(y);
        // The file's samples are read strictly in sequence, so i advances once per sample, and the
        // channels run from 2 down to 0 to meet its red, green, blue order.
        for (int x = 0; x < ours.Width(); ++x)
            for (int c = color ? 2 : 0; c >= 0; --c)
                worst = std::max(worst, std::abs(int(row[x * (color ? 3 : 1) + c]) - peer[i++]));
    }
    return worst;
}

// Looks for the same program name that DifferenceFromImageMagick runs.
bool HasImageMagick() {
    return !QStandardPaths::findExecutable("convert-im6.q16").isEmpty();
}

} // namespace

TEST(ResampleTest, NearestMatchesTheIndexFormulaInEveryFormat) {
    for (TIEPixelFormat format : AllFormats) {
        TIEBitmap source(13, 7, format);
        FillPattern(source);
        // Three shapes: wider and lower, narrower and higher, and the unchanged size, where each
        // pixel must map to itself.
        for (auto [dw, dh] : {std::pair{29, 5}, std::pair{4, 15}, std::pair{13, 7}}) {
            TIEBitmap dest(dw, dh, format);
            IEResampleNearest(source, dest, nullptr, nullptr);
            for (int j = 0; j < dh; ++j)
                for (int i = 0; i < dw; ++i) {
                    // The ratio is computed before it is multiplied, and the result is cut: from
                    // 13 to 4 columns, column 3 reads 3.25 * 3 = 9.75, so source column 9.
                    const int sx = int(double(13) / dw * i), sy = int(double(7) / dh * j);
                    ASSERT_EQ(PixelBytes(dest, i, j), PixelBytes(source, sx, sy))
                        << int(format) << " " << dw << "x" << dh << " at " << i << "," << j;
                }
        }
    }
}

TEST(ResampleTest, NearestPaletteProgressAndOddDestinations) {
    TIEBitmap source(10, 10, ie8p);
    FillPattern(source);
    // Nearest copies palette indices and not colours, so the destination needs the palette as
    // well; one changed entry shows that it was carried over.
    source.Palette()[7] = {1, 2, 3};
    std::vector<int> reports;
    TIEBitmap dest(5, 20, ie8p);
    IEResampleNearest(source, dest, nullptr, [&](void*, int32_t p) { reports.push_back(p); });
    EXPECT_EQ(dest.GetPaletteColor(7), (TIERGBPixel{1, 2, 3}));
    // Trunc(j * (100 / 20.5)), only when it changes.
    EXPECT_EQ(reports.front(), 0);
    // The last of the 20 rows is j = 19, and 19 * 100 / 20.5 = 92.7 is cut to 92, so 100 is not
    // reported.
    EXPECT_EQ(reports.back(), 92);
    // A set drops duplicates, so equal sizes mean that no percentage was reported twice.
    EXPECT_EQ(std::set<int>(reports.begin(), reports.end()).size(), reports.size());

    // A destination of another format takes the source's at its own size.
    TIEBitmap other(6, 6, ie8g);
    TIEBitmap colours(3, 3, ie24RGB);
    FillPattern(colours);
    IEResampleNearest(colours, other, nullptr, nullptr);
    EXPECT_EQ(other.PixelFormat(), ie24RGB);
    EXPECT_EQ(other.Width(), 6);
    // Three pixels spread over six: column 5 reads 0.5 * 5 = 2.5, cut to 2, the last source pixel.
    EXPECT_EQ(PixelBytes(other, 5, 5), PixelBytes(colours, 2, 2));

    TIEBitmap empty;
    IEResampleNearest(empty, other, nullptr, nullptr); // nothing, no fault
}

TEST(ResampleTest, KernelEdgeCases) {
    // Scales of exactly 1 reproduce the source with the triangle.
    auto smooth = SmoothImage(10, 10, ie24RGB);
    TIEBitmap same(10, 10, ie24RGB);
    IEResampleFiltered(*smooth, same, rfTriangle, nullptr, nullptr);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(std::memcmp(same.GetScanline(y), smooth->GetScanline(y), 30), 0);

    // A single pixel fills the destination.
    TIEBitmap dot(1, 1, ie24RGB);
    dot.Fill(0x102030);
    TIEBitmap big(5, 4, ie24RGB);
    // With one source pixel all of the weight falls on it, including the negative parts of the
    // Lanczos kernel, so the colour must come through unchanged.
    IEResampleFiltered(dot, big, rfLanczos3, nullptr, nullptr);
    EXPECT_EQ(big.ReadPixel24(4, 3), (TIERGBPixel{0x10, 0x20, 0x30}));

    // A reduction so strong that every weight rounds to 0 averages instead of writing black.
    TIEBitmap wide(3000, 1, ie8g);
    // Each destination pixel spans 1500 source pixels, so single weights are tiny fractions. The
    // flat level 200 must survive whichever way the weights are rounded.
    wide.Fill(200);
    TIEBitmap narrow(2, 1, ie8g);
    IEResampleGray8(wide, narrow, rfTriangle);
    EXPECT_EQ(narrow.ReadPixel8(0, 0), 200);
    EXPECT_EQ(narrow.ReadPixel8(1, 0), 200);

    // A Lanczos enlargement of a sharp edge is clamped.
    TIEBitmap edge(4, 1, ie8g);
    const uint8_t levels[4] = {0, 0, 255, 255};
    std::memcpy(edge.GetScanline(0), levels, 4);
    TIEBitmap up(40, 1, ie8g);
    IEResampleGray8(edge, up, rfLanczos3);
    for (int x = 0; x < 40; ++x) {
        EXPECT_LE(up.ReadPixel8(x, 0), 255);
        // Next to a sharp edge the negative lobes can bring the sum below 0. The dark end must
        // then give 0 and not wrap round to a bright level.
        if (x < 5) {
            EXPECT_EQ(up.ReadPixel8(x, 0), 0);
        }
    }
}

TEST(ResampleTest, FastLinearAndProjections) {
    TIEBitmap row(4, 1, ie8g);
    const uint8_t levels[4] = {10, 20, 30, 40};
    std::memcpy(row.GetScanline(0), levels, 4);
    TIEBitmap two(2, 1, ie8g);
    // Blocks share their boundary sample, so this is not a plain 2 to 1 mean: pixel 0 averages 10,
    // 20 and 30 to 20, and pixel 1 takes only sample 2, which is 30.
    IEResampleGray8(row, two, rfFastLinear);
    EXPECT_EQ(two.ReadPixel8(0, 0), 20);
    EXPECT_EQ(two.ReadPixel8(1, 0), 30);

    TIEBitmap pair(2, 1, ie24RGB);
    pair.WritePixel24(0, 0, {200, 200, 200});
    pair.WritePixel24(1, 0, {100, 100, 100});
    TIEBitmap four(4, 1, ie24RGB);
    IEResampleFiltered(pair, four, rfFastLinear, nullptr, nullptr);
    // Pixel 1 of 4 lies at 1 / 2 = 0.5 in the source, halfway between 200 and 100.
    EXPECT_EQ(four.ReadPixel24(1, 0).g, 150);

    // One dark pixel in white: black wins in its block (rows and columns 4..6 for destination
    // pixel 3); 128 changes nothing.
    for (uint8_t level : {uint8_t(127), uint8_t(128)}) {
        // The two levels straddle the threshold: 127 still counts as black, 128 already as white.
        TIEBitmap white(8, 8, ie24RGB);
        white.Fill(0xFFFFFF);
        white.WritePixel24(5, 5, {level, level, level});
        TIEBitmap bw(4, 4, ie8g); // reallocated as ie1g
        IEResampleFiltered(white, bw, rfProjectBW, nullptr, nullptr);
        ASSERT_EQ(bw.PixelFormat(), ie1g);
        // Destination pixel 3 is bit 4 of the first byte, counted from the top bit down.
        EXPECT_EQ((bw.GetScanline(3)[0] >> (7 - 3)) & 1, level == 127 ? 0 : 1);
        EXPECT_EQ(bw.GetScanline(1)[0] & 0xF0, 0xF0);
        TIEBitmap wb(4, 4, ie1g);
        IEResampleFiltered(white, wb, rfProjectWB, nullptr, nullptr);
        // Here white wins, so a single dark pixel disappears at either level and all four bits
        // stay set.
        EXPECT_EQ(wb.GetScanline(3)[0] & 0xF0, 0xF0);
    }
}

// The fast linear resample against its rule written plainly: a horizontal pass into whole
// bytes (interpolating when enlarging, else the truncated mean of columns start .. end), then
// the same down the work rows; ratios whole and not, each way, one and three channels, means
// of few and of many columns, with the vector code and with the plain loops.
TEST(ResampleTest, FastLinearFollowsItsRule) {
    // For each destination position: the first source sample, the fraction towards the next one in
    // units of 1/131072, and the last sample of the mean, which is included.
    struct Table {
        std::vector<int> start, fraction, end;
    };
    // The last sample is where the next position starts, so neighbouring means share it. From 97
    // to 40 columns, position 0 covers 0..2 and position 1 covers 2..4. The 1e-10 lifts quotients
    // that fall just short of a whole number, and the clamp keeps each range non-empty and inside
    // the source.
    const auto table = [](int d, int s, double ratio) {
        Table t;
        for (int i = 0; i < d; ++i) {
            const double f = i / ratio;
            t.start.push_back(std::min(int(f), s - 1));
            t.fraction.push_back(int((f - int(f)) * 131072));
            t.end.push_back(
                std::clamp(int(std::min(i + 1, d - 1) / ratio + 1e-10), t.start.back(), s - 1));
        }
        return t;
    };
    // One value from samples at(k) over a table entry: lerp when enlarging, else the mean.
    const auto value = [](const Table& t, int i, bool enlarge, int size, auto at) {
        const int a = t.start[size_t(i)];
        // The shift rounds towards minus infinity, also for falling levels: halfway from 10 to 9
        // gives 9, as -0.5 becomes -1. The neighbour is held at the last sample, so the end of the
        // row reads nothing beyond it.
        if (enlarge)
            return at(a) +
                   (((at(std::min(a + 1, size - 1)) - at(a)) * t.fraction[size_t(i)]) >> 17);
        int sum = 0;
        for (int k = a; k <= t.end[size_t(i)]; ++k)
            sum += at(k);
        return sum / (t.end[size_t(i)] - a + 1);
    };
    // Source width and height, then destination width and height. The list mixes shrinking and
    // enlarging between the axes. With 7 x 5 to 1 x 1 the only pixel is sample (0, 0) alone, and
    // in 300 x 2 to 17 x 2 the unchanged height still takes the mean, so row 0 averages both rows.
    const std::array<int, 4> sizes[] = {{6000 / 16, 9, 1500 / 16, 3},
                                        {97, 61, 40, 23},
                                        {40, 30, 130, 95},
                                        {501, 9, 121, 30},
                                        {33, 40, 100, 11},
                                        {7, 5, 1, 1},
                                        {300, 2, 17, 2},
                                        {200, 3, 9, 2}};
    // Set back however the test ends.
    const struct TRestore {
        // Read when the object is created, before the loop first changes the switch.
        bool Saved = rows::VectorCode;
        ~TRestore() { rows::VectorCode = Saved; }
    } restore;
    uint32_t seed = 11;
    for (const bool vector : {false, true})
        for (const TIEPixelFormat format : {ie24RGB, ie8g}) {
            // The vector code is switched on only if it was on at the start; where it was off,
            // both rounds use the plain loops.
            rows::VectorCode = vector && restore.Saved;
            const int n = format == ie24RGB ? 3 : 1;
            for (const auto& [sw, sh, dw, dh] : sizes) {
                TIEBitmap source(sw, sh, format);
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw * n; ++x) {
                        // Unsigned overflow wraps by definition, so the sequence is the same
                        // everywhere. The top byte is used because the low bits of such a
                        // generator repeat after short cycles.
                        seed = seed * 1103515245u + 12345u;
                        source.GetScanline(y)[x] = uint8_t(seed >> 24);
                    }
                TIEBitmap out(dw, dh, format);
                IEResampleFiltered(source, out, rfFastLinear, nullptr, nullptr);
                const double cx = double(dw) / sw, cy = double(dh) / sh;
                const Table across = table(dw, sw, cx), down = table(dh, sh, cy);
                for (int c = 0; c < n; ++c) {
                    // The result of the horizontal pass is kept as whole numbers for all source
                    // rows. Running the passes in the other order, or keeping fractions between
                    // them, would cut differently and miss by a level.
                    std::vector<int> work(size_t(dw) * sh);
                    for (int y = 0; y < sh; ++y)
                        for (int x = 0; x < dw; ++x)
                            work[size_t(y) * dw + x] = value(across, x, cx > 1, sw, [&](int k) {
                                return int(source.GetScanline(y)[k * n + c]);
                            });
                    for (int y = 0; y < dh; ++y)
                        for (int x = 0; x < dw; ++x)
                            ASSERT_EQ(out.GetScanline(y)[x * n + c],
                                      value(down, y, cy > 1, sh,
                                            [&](int k) { return work[size_t(k) * dw + x]; }))
                                << sw << "x" << sh << " to " << dw << "x" << dh << " at " << x
                                << ", " << y << " channel " << c << (vector ? " vector" : " plain");
                }
            }
        }
}

TEST(ResampleTest, OneBitSources) {
    TIEBitmap ones(16, 16, ie1g);
    ones.Fill(1);
    TIEBitmap gray(5, 5, ie24RGB);
    // The corners are inclusive, so 0, 0, 15, 15 is the whole image; an image of ones must average
    // to exactly 255 everywhere.
    IEStretch1BitToGray(ones, 0, 0, 15, 15, gray);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(gray.ReadPixel24(x, y), (TIERGBPixel{255, 255, 255}));
    // A rectangle at the image's edge reads nothing outside it.
    TIEBitmap half(16, 16, ie1g);
    half.Fill(0);
    half.FillRect(8, 0, 15, 15, 1);
    TIEBitmap part(3, 3, ie24RGB);
    IEStretch1BitToGray(half, 8, 8, 15, 15, part);
    // Column 7, just left of the rectangle, is black; had it been averaged in, this pixel would be
    // darker than 255.
    EXPECT_EQ(part.ReadPixel24(0, 0).r, 255);

    TIEBitmap down(4, 4, ie24RGB);
    IEResample1Bit(half, down, rfTriangle);
    EXPECT_EQ(down.ReadPixel24(0, 0).g, 0);
    EXPECT_EQ(down.ReadPixel24(3, 3).g, 255);
    TIEBitmap projected(4, 4, ie1g);
    IEResample1Bit(half, projected, rfProjectWB);
    // The left half is black and the right half white, so the four pixels are 0, 0, 1, 1, which is
    // 0x30 in the top half of the byte.
    EXPECT_EQ(projected.GetScanline(0)[0] & 0xF0, 0x30);
    TIEBitmap up(32, 32, ie24RGB);
    IEResample1Bit(half, up, rfBilinear);
    EXPECT_EQ(up.ReadPixel24(0, 0).b, 0);
    EXPECT_EQ(up.ReadPixel24(31, 31).b, 255);
}

TEST(ResampleTest, AreaResampleStaysInRangeAndKeepsFlatAreas) {
    TIEBitmap edge(6, 6, ie8g);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            edge.GetScanline(y)[x] = x < 3 ? 0 : 255;
    TIEBitmap up(25, 25, ie8g);
    IEResampleFiltered(edge, up, rfBicubic, nullptr, nullptr);
    EXPECT_EQ(up.ReadPixel8(0, 0), 0);
    EXPECT_EQ(up.ReadPixel8(24, 24), 255);

    // A flat image must stay flat at any scale. The channel at 65535 is the sensitive one, since a
    // weight sum slightly above 1 would push it past the 16-bit range.
    TIEBitmap flat(9, 7, ieRGB48);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            flat.WritePixel48(x, y, {1000, 30000, 65535});
    // Both axes shrink, both grow, or the width grows while the height shrinks.
    for (auto [w, h] : {std::pair{4, 3}, std::pair{20, 17}, std::pair{20, 3}}) {
        TIEBitmap out(w, h, ieRGB48);
        IEResampleFiltered(flat, out, rfBicubic, nullptr, nullptr);
        EXPECT_EQ(out.ReadPixel48(w - 1, h - 1), (std::array<uint16_t, 3>{1000, 30000, 65535}));
        IEResampleFiltered(flat, out, rfBilinear, nullptr, nullptr);
        EXPECT_EQ(out.ReadPixel48(0, h / 2), (std::array<uint16_t, 3>{1000, 30000, 65535}));
    }
}

// Shrinking by whole factors both ways averages each block of source samples: the rounded
// mean of every block, in each format the area filters take.
TEST(ResampleTest, WholeFactorAreaReductionsAreRoundedBlockMeans) {
    // bytes is the size of one sample, and the destination sizes must divide the source sizes
    // exactly, as the block factors below are whole-number quotients.
    struct Case {
        TIEPixelFormat format;
        int channels, bytes;
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {ie24RGB, 3, 1, 24, 8, 6, 2}, {ie8g, 1, 1, 16, 12, 8, 3}, {ieRGB48, 3, 2, 16, 8, 2, 4}};
    uint32_t seed = 7;
    for (const Case& c : cases) {
        TIEBitmap source(c.sw, c.sh, c.format);
        for (int y = 0; y < c.sh; ++y)
            for (int i = 0; i < c.sw * c.channels * c.bytes; ++i) {
                seed = seed * 1103515245u + 12345u;
                source.GetScanline(y)[i] = uint8_t(seed >> 24);
            }
        const auto sample = [&](TIEBitmap& b, int x, int y, int ch) -> uint32_t {
            const uint8_t* row = b.GetScanline(y);
            if (c.bytes == 1)
                return row[x * c.channels + ch];
            // A 16-bit sample is copied out byte by byte, because the row is only a byte pointer
            // and casting it would assume alignment and type.
            uint16_t v;
            std::memcpy(&v, row + (x * c.channels + ch) * 2, 2);
            return v;
        };
        // The blocks are 4 x 4 for ie24RGB, 2 x 4 for ie8g and 8 x 2 for ieRGB48. Even 16 samples
        // of 65535 fit the 32-bit sum.
        const int fx = c.sw / c.dw, fy = c.sh / c.dh;
        for (const TResampleFilter filter : {rfBilinear, rfBicubic}) {
            TIEBitmap out(c.dw, c.dh, c.format);
            IEResampleFiltered(source, out, filter, nullptr, nullptr);
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x)
                    for (int ch = 0; ch < c.channels; ++ch) {
                        uint32_t sum = 0;
                        for (int v = 0; v < fy; ++v)
                            for (int u = 0; u < fx; ++u)
                                sum += sample(source, x * fx + u, y * fy + v, ch);
                        // In the default rounding mode a half goes to the even neighbour: in a
                        // block of 8, a sum of 20 is 2.5 and gives 2, while 28 is 3.5 and gives 4.
                        ASSERT_EQ(sample(out, x, y, ch),
                                  uint32_t(std::nearbyint(double(sum) / (fx * fy))))
                            << int(c.format) << " " << x << ", " << y << ", " << ch;
                    }
        }
    }
}

// The kernels sum whole numbers: a 24-bit image (its pixels paired, its sums divided three at
// a time) comes out as each of its channels resampled alone as a gray image.
TEST(ResampleTest, KernelsGiveEachChannelAsItsOwnGrayImage) {
    const std::array<int, 4> sizes[] = {
        {300, 200, 75, 50}, {97, 61, 40, 23}, {40, 30, 130, 95}, {500, 9, 121, 30}};
    uint32_t seed = 3;
    for (const auto& [sw, sh, dw, dh] : sizes) {
        TIEBitmap colour(sw, sh, ie24RGB);
        std::array<TIEBitmap, 3> planes;
        for (TIEBitmap& plane : planes)
            plane.Allocate(sw, sh, ie8g);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw * 3; ++x) {
                seed = seed * 1103515245u + 12345u;
                // A slow ramp plus noise of 0 to 135 in steps of 9. On the wide images the ramp
                // passes 255 and the byte wraps, which adds sharp edges to the data.
                const auto v = uint8_t((x + 2 * y) / 5 + (seed >> 28) * 9);
                colour.GetScanline(y)[x] = v;
                // Byte x of the colour row is channel x % 3 of pixel x / 3, so each plane holds
                // exactly what that channel holds.
                planes[size_t(x % 3)].GetScanline(y)[x / 3] = v;
            }
        for (const TResampleFilter filter : {rfTriangle, rfBSpline, rfMitchell, rfLanczos3}) {
            TIEBitmap out(dw, dh, ie24RGB);
            IEResampleFiltered(colour, out, filter, nullptr, nullptr);
            for (int c = 0; c < 3; ++c) {
                TIEBitmap gray(dw, dh, ie8g);
                // The gray result is the reference, so a channel mixed up with its neighbours or
                // divided differently shows as a mismatch with no expected levels written down.
                IEResampleFiltered(planes[size_t(c)], gray, filter, nullptr, nullptr);
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x)
                        ASSERT_EQ(out.GetScanline(y)[x * 3 + c], gray.GetScanline(y)[x])
                            << sw << "x" << sh << " filter " << int(filter) << " at " << x << ", "
                            << y << " channel " << c;
            }
        }
    }
}

TEST(ResampleTest, CloseToImageMagickOnSmoothImages) {
    if (!HasImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        TResampleFilter filter;
        // The filter name given to the other program; it need not match ours, as the area average
        // is set against its Box filter.
        const char* peer;
        TIEPixelFormat format;
        int sw, sh, dw, dh;
        // The largest difference allowed for any single sample, in levels of 0..255.
        int tolerance;
    };
    // The kernels align the corners where the peer aligns pixel centres; on images this smooth
    // that moves a sample by at most a few levels.
    const Case cases[] = {
        {rfLanczos3, "Lanczos", ie24RGB, 200, 160, 50, 40, 8},
        {rfMitchell, "Mitchell", ie24RGB, 120, 100, 300, 250, 6},
        {rfTriangle, "Triangle", ie8g, 200, 160, 90, 70, 6},
        {rfBicubic, "Box", ie24RGB, 200, 160, 50, 40, 3}, // the area average
        {rfBilinear, "Triangle", ie8g, 60, 50, 150, 125, 6},
    };
    for (const Case& c : cases) {
        auto source = SmoothImage(c.sw, c.sh, c.format);
        TIEBitmap ours(c.dw, c.dh, c.format);
        IEResampleFiltered(*source, ours, c.filter, nullptr, nullptr);
        const int difference = DifferenceFromImageMagick(*source, ours, c.peer);
        // Checked first, because a failed conversion returns -1, which would pass the upper limit
        // below.
        ASSERT_GE(difference, 0) << c.peer;
        EXPECT_LE(difference, c.tolerance) << int(c.filter);
    }
}
