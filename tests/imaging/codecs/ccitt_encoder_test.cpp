// The fax encoders alone: known code sequences, bit order, pending bits, and random rows read
// back by libtiff (tiffcp) from pages written with them.
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/ieccitt_encode.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(platform::TMemoryStream& Stream) {
    const auto* p = static_cast<const uint8_t*>(Stream.Memory());
    return Bytes(p, p + Stream.Size());
}

// Bits as text, most significant first.
std::string BitText(const Bytes& Data) {
    std::string s;
    for (uint8_t b : Data)
        for (int32_t i = 7; i >= 0; --i)
            s += (b >> i) & 1 ? '1' : '0';
    return s;
}

Bytes EncodeMH(const Bytes& Row, int32_t Width, int32_t FillOrder = 1) {
    platform::TMemoryStream out;
    bool aborting = false;
    IECCITTEncodeRowMH(Row.data(), Width, out, FillOrder, aborting);
    EXPECT_FALSE(aborting);
    return Written(out);
}

} // namespace

TEST(CCITTEncoder, ModifiedHuffmanRuns) {
    struct Case {
        const char* Name;
        int32_t Width;
        Bytes Row;
        std::string Bits; // the codes, then zero padding to a byte
    };
    const std::vector<Case> cases = {
        // make-up 1728 white, terminating 0 white
        {"1728 white", 1728, Bytes(216, 0),
         "010011011"
         "00110101"},
        // extended make-up 2560, make-up 384, terminating 56
        {"3000 white", 3000, Bytes(375, 0),
         "000000011111"
         "00110111"
         "01011001"},
        // white 0, black 8, white 0: a row starting black begins with an empty white run
        {"8 black", 8, Bytes{0xFF},
         "00110101"
         "000101"},
        // white 2, black 3, white 3
        {"mixed", 8, Bytes{0x38},
         "0111"
         "10"
         "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string expected = c.Bits;
        expected.resize((expected.size() + 7) / 8 * 8, '0');
        EXPECT_EQ(BitText(EncodeMH(c.Row, c.Width)), expected);
    }
    // Fill order 2: the row's first bit in the lowest bit of each byte.
    const Bytes msb = EncodeMH(Bytes{0x38}, 8), lsb = EncodeMH(Bytes{0x38}, 8, 2);
    ASSERT_EQ(msb.size(), lsb.size());
    for (size_t i = 0; i < msb.size(); ++i) {
        uint8_t reversed = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            reversed |= uint8_t(((msb[i] >> bit) & 1) << (7 - bit));
        EXPECT_EQ(lsb[i], reversed);
    }
}

TEST(CCITTEncoder, TwoDimensionalRowsAndFinishing) {
    platform::TMemoryStream out;
    bool aborting = false;
    int32_t count = 0;
    uint8_t pending = 0;
    std::unique_ptr<uint8_t[]> reference;
    const Bytes row = {0x0F, 0xF0}; // white 4, black 8, white 4
    // Group 4: the first row against white (vertical codes would need b1 near a1).
    IECCITTEncodeRowG4(row.data(), 16, out, 1, aborting, reference, count, pending);
    ASSERT_TRUE(reference);
    const size_t firstRow = size_t(out.Size()) * 8 + size_t(count);
    // The same row again: V0 at each of its two changes and at the end: three 1 bits.
    IECCITTEncodeRowG4(row.data(), 16, out, 1, aborting, reference, count, pending);
    EXPECT_EQ(size_t(out.Size()) * 8 + size_t(count), firstRow + 3);
    IECCITTEncodeRowG4(nullptr, 16, out, 1, aborting, reference, count, pending);
    EXPECT_FALSE(reference);
    EXPECT_EQ(count, 0);
    const std::string bits = BitText(Written(out));
    // horizontal 001, white 4 (1011), black 8 (000101); V0 for the end of the row; then V0 x 3;
    // then the end-of-facsimile block and padding.
    const std::string expected = std::string("001"
                                             "1011"
                                             "000101") +
                                 "1" + "111" +
                                 "000000000001"
                                 "000000000001";
    EXPECT_EQ(bits.substr(0, expected.size()), expected);
    EXPECT_EQ(bits.size(), (expected.size() + 7) / 8 * 8);

    // Group 3 one-dimensional: an end of line before each row; pending bits kept between rows
    // and padded with zeros at the end.
    platform::TMemoryStream g3;
    count = 0;
    pending = 0;
    const Bytes white = {0x00};
    IECCITTEncodeRowG3(white.data(), 8, g3, 1, aborting, count, pending);
    EXPECT_EQ(g3.Size() * 8 + count, 12 + 5); // end of line, white 8 (10011)
    IECCITTEncodeRowG3(nullptr, 8, g3, 1, aborting, count, pending);
    EXPECT_EQ(BitText(Written(g3)), "000000000001"
                                    "10011"
                                    "0000000");
    EXPECT_EQ(count, 0);

    // Group 3 two-dimensional: end of line + 1 + the row one-dimensionally, then end of line + 0
    // + two-dimensional rows; finished by an end of line.
    platform::TMemoryStream g32d;
    count = 0;
    IECCITTEncodeRowG32D(white.data(), 8, g32d, 1, aborting, reference, count, pending);
    IECCITTEncodeRowG32D(white.data(), 8, g32d, 1, aborting, reference, count, pending);
    IECCITTEncodeRowG32D(nullptr, 8, g32d, 1, aborting, reference, count, pending);
    EXPECT_FALSE(reference);
    EXPECT_EQ(BitText(Written(g32d)), std::string("000000000001"
                                                  "1"
                                                  "10011") +
                                          "000000000001"
                                          "0"
                                          "1" +
                                          "000000000001" + "0000");
    EXPECT_FALSE(aborting);
}

// Random rows of long and short runs, widths off the byte boundary, through every fax code and
// both fill orders, decoded by libtiff.
class CCITTPages : public test::ImagingIOTest {};

TEST_F(CCITTPages, RandomRowsDecodeByLibtiff) {
    std::mt19937 random(11);
    for (int32_t width : {1, 13, 3001}) {
        const int32_t height = 40;
        TIEBitmap page(width, height, ie1g);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = page.GetScanline(y);
            bool white = random() % 2 == 0;
            for (int32_t x = 0; x < width;) {
                const int32_t run =
                    int32_t(random() % (random() % 4 == 0 ? 3000 : 12)) + 1; // long and short
                for (int32_t i = x; i < std::min(width, x + run); ++i)
                    row[i >> 3] = white ? row[i >> 3] | uint8_t(0x80 >> (i & 7))
                                        : row[i >> 3] & uint8_t(~(0x80 >> (i & 7)));
                x += run;
                white = !white;
            }
        }
        const QByteArray expected = test::BitmapRGB(page);
        for (int32_t code : {1, 2, 3, 4})
            for (int32_t fillOrder : {1, 2}) {
                SCOPED_TRACE(testing::Message() << width << " " << code << " " << fillOrder);
                TIOParamsVals params(nullptr);
                params.BitsPerSample = 1;
                params.SamplesPerPixel = 1;
                params.TIFFCompression = uint8_t(code);
                params.TIFFFillOrder = fillOrder;
                bool aborting = false;
                TIEProgressRecord progress;
                progress.Aborting = &aborting;
                const std::string fax = Path("fax.tif"), plain = Path("plain.tif");
                {
                    platform::TFileStream file(fax, platform::fmCreate);
                    IEWriteTIFF(file, false, &page, params, progress);
                }
                ASSERT_FALSE(aborting);
                test::RunPeer("tiffcp", {"-c", "none", QString::fromStdString(fax),
                                         QString::fromStdString(plain)});
                EXPECT_EQ(test::ImageMagickRGB(plain), expected);
            }
    }
}
