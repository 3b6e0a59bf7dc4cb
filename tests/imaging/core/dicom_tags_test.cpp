/*
 * Checks how a TIEDICOMTags list stores, copies and clears its records. Block builds a value with
 * its closing zero byte, VRText reads back the two-character VR field, and the tests add records
 * through AddTag and inspect them by index through GetTag. Ownership is checked through pointers
 * as well as bytes: a stored block keeps its address, while a copied list gets a block of its own.
 */
#include "imaging/core/iedicomtags.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// A value block as the reader allocates it: the bytes and one terminating zero.
std::unique_ptr<uint8_t[]> Block(const std::string& value) {
    // make_unique zero-initialises the array, so the extra last byte is already the terminator and
    // only the value bytes need copying.
    auto block = std::make_unique<uint8_t[]>(value.size() + 1);
    std::memcpy(block.get(), value.data(), value.size());
    return block;
}

std::string VRText(const TIEDICOMTag& tag) {
    // The explicit length keeps zero characters, so an unset field compares equal to
    // std::string(2, '\0').
    return std::string(tag.VR, 2);
}

} // namespace

TEST(DicomTags, AddTagKeepsOnlyATwoLetterValueRepresentation) {
    const struct {
        std::string vr;
        std::string stored;
    } cases[] = {{"OB", "OB"},
                 {"ABCD", std::string(2, '\0')},
                 {"A", std::string(2, '\0')},
                 {"", std::string(2, '\0')}};
    TIEDICOMTags tags;
    for (const auto& c : cases) {
        const int32_t index = tags.AddTag(0x0010, 0x0020, 2, Block("ab"), c.vr);
        ASSERT_EQ(index, tags.Count() - 1);
        const TIEDICOMTag& tag = tags.GetTag(index);
        EXPECT_EQ(VRText(tag), c.stored) << c.vr;
        EXPECT_EQ(tag.Group, 0x0010);
        EXPECT_EQ(tag.Element, 0x0020);
        EXPECT_EQ(tag.DataLength, 2);
    }
    EXPECT_EQ(tags.Count(), 4);
}

TEST(DicomTags, AddTagTakesTheBlockOnlyWithALengthAndABlock) {
    TIEDICOMTags tags;
    auto value = Block("PATIENT");
    const uint8_t* address = value.get();
    tags.AddTag(0x0010, 0x0010, 7, std::move(value), "PN");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(tags.GetTag(0).Data.get(), address);
    EXPECT_EQ(tags.GetTag(0).DataLength, 7);

    // A negative length stores no value; the caller keeps its block.
    auto kept = Block("xyz");
    // std::move only casts. The block stays with the caller because AddTag leaves the referenced
    // pointer alone when it stores no value.
    tags.AddTag(0x0008, 0x0060, -1, std::move(kept), "CS");
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(tags.GetTag(1).Data, nullptr);
    EXPECT_EQ(tags.GetTag(1).DataLength, 0);

    // A length without a block describes nothing: stored as no value.
    tags.AddTag(0x7FE0, 0x0010, 100, nullptr, "OW");
    EXPECT_EQ(tags.GetTag(2).Data, nullptr);
    EXPECT_EQ(tags.GetTag(2).DataLength, 0);
}

TEST(DicomTags, CopyFromReplacesWithCopiesOfValueAndTerminatingZero) {
    TIEDICOMTags source;
    source.AddTag(0x0028, 0x0010, 10, Block("0123456789"), "US");
    source.AddTag(0x0028, 0x0011, 0, Block(""), "US");
    source.AddTag(0x0008, 0x0016, -1, nullptr, "");

    TIEDICOMTags copy;
    // This record must be gone after CopyFrom: the count checked below is 3, not 4.
    copy.AddTag(1, 2, 3, Block("old"), "XX");
    copy.CopyFrom(source);

    ASSERT_EQ(copy.Count(), 3);
    const TIEDICOMTag& ten = copy.GetTag(0);
    EXPECT_EQ(ten.Group, 0x0028);
    EXPECT_EQ(ten.Element, 0x0010);
    EXPECT_EQ(VRText(ten), "US");
    ASSERT_EQ(ten.DataLength, 10);
    EXPECT_NE(ten.Data.get(), source.GetTag(0).Data.get());
    EXPECT_EQ(std::memcmp(ten.Data.get(), "0123456789", 11), 0); // the zero byte included
    // Records without value bytes get no block.
    EXPECT_EQ(copy.GetTag(1).Data, nullptr);
    EXPECT_EQ(copy.GetTag(1).DataLength, 0);
    EXPECT_EQ(copy.GetTag(2).Data, nullptr);
    EXPECT_EQ(VRText(copy.GetTag(2)), std::string(2, '\0'));

    // Copying a list onto itself keeps it.
    copy.CopyFrom(copy);
    // Emptying the destination before reading the source would lose the records here, as both are
    // the same list.
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetTag(0).DataLength, 10);
}

TEST(DicomTags, ClearEmptiesTheListAndDoesNothingOnAnEmptyOne) {
    TIEDICOMTags tags;
    tags.Clear();
    EXPECT_EQ(tags.Count(), 0);
    tags.AddTag(0x0010, 0x0010, 3, Block("abc"), "PN");
    tags.Clear();
    EXPECT_EQ(tags.Count(), 0);
    // Index 0 shows that numbering starts again after Clear.
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, 3, Block("abc"), "PN"), 0);
}
