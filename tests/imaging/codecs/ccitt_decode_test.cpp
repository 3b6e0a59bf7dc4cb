#include "imaging/codecs/ieccitt_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imaging {
namespace {

// Bytes holding a bit string sent first bit first: most significant bit first for fill order 1,
// least significant first for fill order 2; zero bits pad the last byte.
std::vector<uint8_t> Pack(const std::string& Bits, int FillOrder = 1) {
    std::vector<uint8_t> bytes((Bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < Bits.size(); ++i)
        if (Bits[i] == '1')
            bytes[i / 8] |= uint8_t(FillOrder == 1 ? 0x80 >> (i % 8) : 1 << (i % 8));
    return bytes;
}

// The pixels of a decoded row: '.' white, '#' black.
std::string Pixels(const std::vector<uint8_t>& Row, int Width) {
    std::string s;
    for (int x = 0; x < Width; ++x)
        s += (Row[size_t(x / 8)] >> (7 - x % 8)) & 1 ? '.' : '#';
    return s;
}

TEST(CCITTDecode, LongWhiteRunsUseMakeUpCodes) {
    // 1728 white: its make-up code and the terminating code for 0, padded to a byte.
    std::vector<uint8_t> row(216);
    const std::vector<uint8_t> mh = Pack("010011011"
                                         "00110101");
    EXPECT_EQ(IECCITTDecodeRowMH(row.data(), mh.data(), int64_t(mh.size()), 1, 1728), 3);
    EXPECT_EQ(Pixels(row, 1728), std::string(1728, '.'));
    // 3000 white (2560 extended, 384 make-up, 56 terminating), then 10 black.
    row.assign(377, 0);
    const std::vector<uint8_t> long1D = Pack("000000011111"
                                             "00110111"
                                             "01011001"
                                             "0000100");
    EXPECT_EQ(IECCITTDecodeRow1D(row.data(), long1D.data(), int64_t(long1D.size()), 1, 0, 3010),
              35);
    EXPECT_EQ(Pixels(row, 3010), std::string(3000, '.') + std::string(10, '#'));
}

TEST(CCITTDecode, EndOfLineCodesWithFillAndEitherFillOrder) {
    // Row 1: white 2, black 3, white 3. Row 2: white 0, black 8. Each after an end-of-line
    // code, with or without fill zeros in front of it, in both bit orders.
    const std::string first = std::string("0111") + "10" + "1000";
    const std::string second = std::string("00110101") + "000101";
    for (const std::string& eol : {std::string(11, '0') + "1", std::string(20, '0') + "1"}) {
        for (int fillOrder : {1, 2}) {
            SCOPED_TRACE(eol.size() * 10 + size_t(fillOrder));
            const std::vector<uint8_t> data = Pack(eol + first + eol + second, fillOrder);
            const auto size = int64_t(data.size());
            std::vector<uint8_t> row(1);
            int64_t at = IECCITTDecodeRow1D(row.data(), data.data(), size, fillOrder, 0, 8);
            EXPECT_EQ(Pixels(row, 8), "..###...");
            at = IECCITTDecodeRow1D(row.data(), data.data(), size, fillOrder, at, 8);
            EXPECT_EQ(Pixels(row, 8), "########");
        }
    }
}

TEST(CCITTDecode, TwoDimensionalRows) {
    struct Case {
        const char* Name;
        std::string Reference, Bits, Want;
    } cases[] = {
        // A row equal to its reference codes V0 at every change.
        {"vertical 0", "....####........", "111", "....####........"},
        // Pass to b2 = 4, horizontal (white 1, black 2), then VR1 past the end.
        {"pass and horizontal", "..##....",
         "0001"
         "001"
         "000111"
         "11"
         "011"
         "1",
         ".....##."},
        // Uncompressed mode: black, white-black, exit with white; then V0 to the end.
        {"uncompressed", "........",
         "0000001111"
         "1"
         "01"
         "0000001"
         "0"
         "1",
         "#.#....."},
        // VL3 before the row's start is clipped to it.
        {"clipped", ".#......",
         "0000010"
         "1"
         "1",
         "##......"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int width = int(c.Reference.size());
        std::vector<uint8_t> reference((size_t(width) + 7) / 8, 0xFF);
        for (int x = 0; x < width; ++x)
            if (c.Reference[size_t(x)] == '#')
                reference[size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        const std::vector<uint8_t> data = Pack(c.Bits);
        std::vector<uint8_t> row(reference.size());
        IECCITTDecodeRow2D(row.data(), data.data(), int64_t(data.size()), false, 1, 0,
                           reference.data(), width);
        EXPECT_EQ(Pixels(row, width), c.Want);
        EXPECT_EQ(Pixels(reference, width), c.Want);
    }
}

// Rows decoded against the previous row's colour changes give what the packed reference row
// gives, also after a row whose runs overlap (a VL code moving a0 back), whose changes are then
// read from its pixels.
TEST(CCITTDecode, ReferenceChangesFollowTheDecodedRows) {
    const std::string bits = // row 1: H white 4 black 4, H white 2 black 2, V0
        "001"
        "1011"
        "011"
        "001"
        "0111"
        "11"
        "1"
        // row 2: V0, V0 (black 4 to 8), VL3 back to 7, V0 (black 7 to 8 again), V0, V0, V0
        "11"
        "0000010"
        "1111"
        // row 3: V0 at each change
        "11111";
    const std::vector<uint8_t> data = Pack(bits);
    const int64_t size = int64_t(data.size());
    std::vector<uint8_t> row(2), packedReference(2, 0xFF);
    TIECCITTReferenceRow reference(16);
    int64_t atChanges = 0, atPacked = 0;
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        atChanges =
            IECCITTDecodeRow2D(row.data(), data.data(), size, false, 1, atChanges, reference);
        EXPECT_EQ(Pixels(row, 16), "....####..##....");
        atPacked = IECCITTDecodeRow2D(row.data(), data.data(), size, false, 1, atPacked,
                                      packedReference.data(), 16);
        EXPECT_EQ(Pixels(row, 16), "....####..##....");
        EXPECT_EQ(atChanges, atPacked);
    }
    EXPECT_EQ(atChanges, int64_t(bits.size()));
}

TEST(CCITTDecode, DataThatEndsEarlyLeavesTheRestWhite) {
    std::vector<uint8_t> row(4, 0);
    const std::vector<uint8_t> data = Pack("0111"
                                           "11"); // white 2, black 3, then nothing
    IECCITTDecodeRow1D(row.data(), data.data(), 1, 1, 0, 32);
    EXPECT_EQ(Pixels(row, 32), "..##" + std::string(28, '.'));
    std::vector<uint8_t> reference(4, 0xFF);
    EXPECT_GE(IECCITTDecodeRow2D(row.data(), data.data(), 0, true, 1, 0, reference.data(), 32), 0);
    EXPECT_EQ(Pixels(row, 32), std::string(32, '.'));
}

} // namespace
} // namespace imaging
