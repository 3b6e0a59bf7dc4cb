// The JPEG marker list's write order and limits, and the IPTC block in both forms.
#include "imaging/core/iemarkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

// Takes a std::string so that payloads with zeros keep their full length. A plain literal would
// end at its first zero.
std::vector<uint8_t> Bytes(const std::string& Text) {
    return std::vector<uint8_t>(Text.begin(), Text.end());
}

// Builds 15 bytes: the 12-byte signature, the sequence number at index 12, the total of 2 and one
// byte of profile data.
std::vector<uint8_t> ICCChunk(uint8_t Sequence) {
    std::vector<uint8_t> data = Bytes(std::string("ICC_PROFILE\0", 12));
    data.push_back(Sequence);
    data.push_back(2);
    data.push_back(0xAB);
    return data;
}

void Add(TIEMarkerList& List, uint8_t Type, const std::vector<uint8_t>& Data) {
    List.AddMarker(Type, Data.data(), int32_t(Data.size()));
}

// Built from pointer and length, so zeros inside a payload take part in the comparison.
std::string Payload(const TIEMarkerList& List, int32_t Index) {
    return std::string(reinterpret_cast<const char*>(List.MarkerData(Index)),
                       size_t(List.MarkerLength(Index)));
}

} // namespace

TEST(MarkerList, SortsByTypeICCChunksBySequenceAndEXIFFirstAmongAPP1) {
    TIEMarkerList list;
    Add(list, 0xFE, Bytes("comment 1"));
    Add(list, 0xE2, ICCChunk(2));
    Add(list, 0xE1, Bytes("http://ns.adobe.com/xap/1.0/"));
    Add(list, 0xED, Bytes("Photoshop part 1"));
    Add(list, 0xE2, ICCChunk(1));
    Add(list, 0xFE, Bytes("comment 2"));
    Add(list, 0xE1, Bytes(std::string("Exif\0\0II", 8)));
    Add(list, 0xED, Bytes("Photoshop part 2"));
    Add(list, 0xFE, Bytes("comment 3"));
    list.SortMarkers();
    // EXIF comes before XMP although it was added later, and ICC chunks follow their sequence
    // numbers. The comments and Photoshop parts have nothing to be ordered by, so they must keep
    // the order in which they were added.
    const std::vector<std::pair<uint8_t, std::string>> expected = {
        {0xE1, std::string("Exif\0\0II", 8)},
        {0xE1, "http://ns.adobe.com/xap/1.0/"},
        {0xE2, std::string(reinterpret_cast<const char*>(ICCChunk(1).data()), 15)},
        {0xE2, std::string(reinterpret_cast<const char*>(ICCChunk(2).data()), 15)},
        {0xED, "Photoshop part 1"},
        {0xED, "Photoshop part 2"},
        {0xFE, "comment 1"},
        {0xFE, "comment 2"},
        {0xFE, "comment 3"},
    };
    // Stops on a wrong count, because the loop uses the same index for the expected list.
    ASSERT_EQ(list.Count(), int32_t(expected.size()));
    for (int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.MarkerType(i), expected[i].first) << i;
        EXPECT_EQ(Payload(list, i), expected[i].second) << i;
    }
}

TEST(MarkerList, ShortAPP2MarkersSortByTypeOnlyKeepingTheirOrder) {
    TIEMarkerList list;
    std::vector<uint8_t> shortChunk = ICCChunk(9);
    // The sequence number 9 at index 12 survives the cut and only the total is lost. If it were
    // still compared, this chunk would move behind the one numbered 1.
    shortChunk.resize(13); // 13 bytes: not an ICC chunk for the order
    Add(list, 0xE2, shortChunk);
    Add(list, 0xE2, ICCChunk(1));
    list.SortMarkers();
    EXPECT_EQ(list.MarkerLength(0), 13);
    EXPECT_EQ(list.MarkerLength(1), 15);
}

TEST(MarkerList, RefusesPayloadsNoSegmentHolds) {
    TIEMarkerList list;
    // A segment length is 16 bits and counts its own two bytes, which leaves 65533 for the
    // payload. The longer one has 65546 bytes; cut to 16 bits its size would be 10, so a missing
    // check would store a short marker without any error.
    std::vector<uint8_t> largest(IEMaxMarkerPayload, 7), tooLong(65536 + 10, 7);
    Add(list, 0xE1, largest);
    EXPECT_EQ(list.MarkerLength(0), 65533);
    EXPECT_THROW(Add(list, 0xE1, tooLong), EIEMarkerTooLong);
    EXPECT_THROW(list.SetMarker(0, 0xE1, tooLong.data(), int32_t(tooLong.size())),
                 EIEMarkerTooLong);
    EXPECT_EQ(list.Count(), 1);
    // The refused SetMarker must leave the old payload as it was, so the length is checked again.
    EXPECT_EQ(list.MarkerLength(0), 65533);
}

TEST(MarkerList, EditsAndAssignCopy) {
    TIEMarkerList list, copy;
    Add(list, 0xE1, Bytes("a"));
    Add(list, 0xFE, Bytes("b"));
    EXPECT_EQ(list.IndexOf(0xFE), 1);
    EXPECT_EQ(list.IndexOf(0xE5), -1);
    copy.Assign(&list);
    // Assigning null is ignored and does not empty the list; the copy still has two markers below.
    copy.Assign(nullptr);
    // Deleting from the original must not affect the copy, which therefore has to hold its own
    // payloads.
    list.DeleteMarker(0);
    EXPECT_EQ(list.Count(), 1);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(Payload(copy, 0), "a");
}

TEST(QuickSort, SortsAnyRangeThroughCallbacks) {
    // The values cover an empty range, a single element and repeated numbers. Each vector is taken
    // by value, because the elements of an initializer list are const and the sort changes them.
    for (std::vector<int> values : {std::vector<int>{}, {1}, {3, 1, 2}, {5, 5, 1, 9, 0, 5, 2, 2}}) {
        // The sort sees only indexes: one callback swaps two elements, the other returns a
        // negative, zero or positive difference.
        IEQuickSort(
            int32_t(values.size()), [&](int32_t i, int32_t j) { std::swap(values[i], values[j]); },
            [&](int32_t i, int32_t j) { return values[i] - values[j]; });
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

// ---- IPTC

TEST(IPTCInfoList, BlockLayoutsAndPadding) {
    TIEIPTCInfoList list;
    list.AddBufferItem(2, 0, "\0\2", 2); // record version: never written
    list.AddBufferItem(2, 25, "", 0);    // empty: never written
    list.AddBufferItem(2, 120, "abc", 3);
    std::vector<uint8_t> photoshop, bare;
    list.SaveToBuffer(photoshop, true);
    list.SaveToBuffer(bare, false);
    // 26 bytes of Photoshop and resource header and one 8-byte item. The header is the 14-byte
    // name, a 4-byte signature, a 2-byte id, a 2-byte empty name and the 4-byte size at byte 22.
    ASSERT_EQ(photoshop.size(), 34u);
    EXPECT_EQ(std::string(photoshop.begin(), photoshop.begin() + 14),
              std::string("Photoshop 3.0\0", 14));
    EXPECT_EQ(std::vector<uint8_t>(photoshop.begin() + 22, photoshop.begin() + 26),
              (std::vector<uint8_t>{0, 0, 0, 8}));
    // An item is the mark 0x1C, record, data set, a big-endian 16-bit length and the data.
    EXPECT_EQ(std::vector<uint8_t>(photoshop.begin() + 26, photoshop.end()),
              (std::vector<uint8_t>{0x1C, 2, 120, 0, 3, 'a', 'b', 'c'}));
    // The bare form starts with a 7-byte version record of its own. With the 8-byte item that
    // makes 15, so a zero is added to reach an even size.
    ASSERT_EQ(bare.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(bare.begin(), bare.begin() + 7),
              (std::vector<uint8_t>{0x1C, 2, 0, 0, 2, 0, 2}));
    EXPECT_EQ(bare.back(), 0);

    TIEIPTCInfoList empty;
    // The buffer still holds the 16 bytes from above, so the save must also clear it when there is
    // nothing to write.
    empty.SaveToBuffer(bare, false);
    EXPECT_TRUE(bare.empty());
}

TEST(IPTCInfoList, RoundTripsBothFormsWithLongItems) {
    TIEIPTCInfoList list;
    // Longer than 32767 bytes, the most that the plain 15-bit length can express, so the extended
    // form is needed.
    const std::string caption(40000, 'x');
    list.AddBufferItem(2, 120, caption.data(), int32_t(caption.size()));
    list.AddBufferItem(2, 25, "key", 3);
    EXPECT_TRUE(list.ItemsEdited);
    for (bool photoshop : {true, false}) {
        std::vector<uint8_t> block;
        list.SaveToBuffer(block, photoshop);
        const size_t at = photoshop ? 26 : 7;
        // The top bit of 0x8004 marks an extended length and the rest says that four bytes follow.
        // These hold 0x00009C40, which is 40000.
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + at + 3, block.begin() + at + 9),
                  (std::vector<uint8_t>{0x80, 0x04, 0, 0, 0x9C, 0x40}));
        TIEIPTCInfoList read;
        ASSERT_TRUE(read.LoadFromBuffer(block.data(), int32_t(block.size())));
        // Adding items sets the edited flag, but filling the list from a block does not.
        EXPECT_FALSE(read.ItemsEdited);
        ASSERT_EQ(read.Count(), photoshop ? 2 : 3); // the bare form brings its record version
        // In the bare form index 0 is the version record, so the caption moves to index 1.
        const int32_t first = photoshop ? 0 : 1;
        EXPECT_EQ(read.ItemData(first).size(), 40000u);
        EXPECT_EQ(read.DataSet(first + 1), 25);
        EXPECT_EQ(std::string(read.ItemData(first + 1).begin(), read.ItemData(first + 1).end()),
                  "key");
    }
}

TEST(IPTCInfoList, ParsesRunsAndStopsAtRecordsThatDoNotFit) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Block;
        int32_t Items;
    };
    // Doubled marks are skipped. An item whose length exceeds the remaining bytes ends the parse,
    // but items before it stay, as in the third case. The four-byte length of 0xFFFFFFFF would be
    // -1 as a signed number and must not pass as small.
    const std::vector<TCase> cases = {
        {"run of marks", {0x1C, 0x1C, 0x02, 0x05, 0x00, 0x01, 0x41}, 1},
        {"data past the end", {0x1C, 2, 5, 0, 9, 'a', 'b'}, 0},
        {"second record cut", {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0, 5, 'x'}, 1},
        {"extended header cut", {0x1C, 2, 5, 0x80, 4, 0, 0}, 0},
        {"four-byte length beyond the block",
         {0x1C, 2, 5, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
         0},
        {"photoshop without resource",
         {'P', 'h', 'o', 't', 'o',  's', 'h', 'o', 'p', ' ',
          '3', '.', '0', 0,   0x1C, 2,   5,   0,   1,   'a'},
         0},
        {"no mark", {1, 2, 3, 4, 5, 6}, 0},
    };
    for (const TCase& c : cases) {
        TIEIPTCInfoList list;
        // The old item must be gone in every case, even when the load fails and the list ends up
        // empty.
        list.AddBufferItem(1, 1, "old", 3);
        EXPECT_EQ(list.LoadFromBuffer(c.Block.data(), int32_t(c.Block.size())), c.Items > 0)
            << c.Name;
        EXPECT_EQ(list.Count(), c.Items) << c.Name;
    }
    TIEIPTCInfoList list;
    EXPECT_FALSE(list.LoadFromBuffer(nullptr, 0));
}
