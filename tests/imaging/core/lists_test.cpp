// The shared small containers: the item list and its typed forms, the key set and the byte
// buffer.
#include "imaging/core/hyieutils_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace imaging {
namespace {

// Reads the raw storage as 32-bit integers, so it fits only lists whose ItemSize is 4.
std::vector<int32_t> Items(const TIEList& list) {
    std::vector<int32_t> out(size_t(list.Count()));
    std::memcpy(out.data(), list.Data(), out.size() * sizeof(int32_t));
    return out;
}

TEST(IEListTest, AddDeleteAndSetCountKeepTheItemsInOrder) {
    TIEIntegerList list;
    EXPECT_EQ(list.ItemSize(), 4);
    EXPECT_FALSE(list.Changed);
    // AddItem takes the address of the value and returns the index it landed at: 10 gives 0, 40
    // gives 3.
    for (int32_t v : {10, 20, 30, 40})
        EXPECT_EQ(list.AddItem(&v), v / 10 - 1);
    EXPECT_TRUE(list.Changed);

    list.Changed = false;
    // With four items the valid indexes are 0 to 3, so 4 is the first one past the end.
    list.Delete(4);
    list.Delete(-1);
    EXPECT_FALSE(list.Changed) << "a bad index changes nothing";
    list.Delete(1);
    EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 30, 40}));
    list.SetCount(2);
    EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 30}));

    // Cleared again so that the check below proves that SetCount(0) itself sets the flag.
    list.Changed = false;
    list.SetCount(0);
    EXPECT_EQ(list.Data(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Changed);
}

TEST(IEListTest, TypedListsAssignItemsAndRangeAndClearResetsThem) {
    TIEDoubleList source;
    // Both values are exact in binary, so the copy can be compared with plain equality.
    for (double v : {0.5, -2.25})
        source.AddItem(&v);
    source.RangeMin = 1;
    source.RangeMax = 9;
    source.RangeStep = 0.5;
    source.RangeCurrent = 3;

    TIEDoubleList copy;
    copy.Assign(&source);
    // A null source must leave the items and the range alone; the checks below run after this call
    // to show it.
    copy.Assign(nullptr);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(*static_cast<double*>(copy.GetItemPtr(1)), -2.25);
    EXPECT_TRUE(copy.Changed);
    EXPECT_EQ(copy.RangeMax, 9);
    EXPECT_EQ(copy.RangeStep, 0.5);

    // Unlike SetCount(0), Clear leaves Changed false and also resets the range, while the item
    // size stays.
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.ItemSize(), 8);
    EXPECT_EQ(copy.RangeMax, 0);
    EXPECT_FALSE(copy.Changed);
}

TEST(IEListTest, RecordListHoldsRecordsOfItsSize) {
    struct Rec {
        int16_t x, y;
        uint8_t tag[5];
    };
    TIERecordList list(sizeof(Rec));
    for (int16_t i = 0; i < 50; ++i) {
        // The record lives for one pass of the loop only, so reading number 37 afterwards shows
        // that the list holds its own copy.
        const Rec r{i, int16_t(-i), {uint8_t(i), 1, 2, 3, 4}};
        list.AddRecord(&r);
    }
    const auto* r = static_cast<const Rec*>(list.GetRecord(37));
    EXPECT_EQ(r->x, 37);
    EXPECT_EQ(r->y, -37);
    EXPECT_EQ(r->tag[0], 37);
}

TEST(Hash1Test, CollidingKeysChainInInsertionOrder) {
    // 13 is a power of two exponent: 2^13 = 8192 buckets. The keys 1, 8193 and 16385 all leave 1
    // modulo 8192 and so share a bucket.
    THash1 hash(13);
    EXPECT_EQ(hash.BucketCount(), 8192);
    int32_t bucket = -1;
    THash1Item* item = nullptr;
    EXPECT_TRUE(hash.InsertItem(1, bucket, item));
    EXPECT_EQ(bucket, 1);
    EXPECT_EQ(item, nullptr) << "a key alone in its bucket has no item";
    EXPECT_TRUE(hash.Insert(8193));
    // By now the bucket holds a chain, so an item comes back. The chain read below also starts
    // with key 1, which had no item while it was alone.
    EXPECT_TRUE(hash.InsertItem(16385, bucket, item));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Key, 16385u);
    EXPECT_FALSE(hash.Insert(8193));
    EXPECT_FALSE(hash.Insert(1));
    EXPECT_EQ(hash.Count(), 3);

    const THash1Bucket& b = hash.Bucket(1);
    EXPECT_EQ(b.State, 2);
    std::vector<uint32_t> chain;
    for (const THash1Item* it = b.Head; it; it = it->Next)
        chain.push_back(it->Key);
    EXPECT_EQ(chain, (std::vector<uint32_t>{1, 8193, 16385}));
}

TEST(Hash1Test, CountsDistinctKeys) {
    THash1 hash(4);
    int32_t distinct = 0;
    // 7919 shares no factor with 1000, so each run of 1000 values of i hits every remainder once,
    // and the 5000 inserts offer each key five times.
    for (uint32_t i = 0; i < 5000; ++i)
        distinct += hash.Insert((i * 7919u) % 1000u + 0xFF000000u);
    EXPECT_EQ(distinct, 1000);
    EXPECT_EQ(hash.Count(), 1000);
}

TEST(IEByteArrayTest, AppendFromAShortStreamKeepsWhatWasRead) {
    TIEByteArray bytes(16);
    EXPECT_EQ(bytes.Capacity(), 16);
    bytes.AddByte(0xAA);
    platform::TMemoryStream source;
    const char ten[] = "0123456789";
    source.WriteBuffer(ten, 10);
    // Writing left the position at the end; without the rewind there would be nothing to read.
    source.SetPosition(0);
    EXPECT_EQ(bytes.AppendFromStream(source, 1000), 10);
    ASSERT_EQ(bytes.Size(), 11);
    EXPECT_EQ(bytes.Data()[0], 0xAA);
    EXPECT_EQ(std::memcmp(bytes.Data() + 1, ten, 10), 0);
    EXPECT_LE(bytes.Capacity(), 11 + 16) << "the unread tail was given back";
}

TEST(IEByteArrayTest, CapacityFollowsTheBlockSteps) {
    struct Step {
        int32_t size, capacity;
    };
    // Block size 16, starting with capacity 16.
    const Step steps[] = {{10, 16}, {17, 33}, {33, 33}, {18, 33}, {16, 32}, {0, 16}, {0, 16}};
    TIEByteArray bytes(16);
    // Each capacity depends on the step before. The values fit one rule: reallocate to size + 16
    // when the size exceeds the capacity or leaves more than 16 bytes spare. 17 gives 33, 18
    // leaves 15 spare and keeps 33, 16 leaves 17 spare and gives 32.
    for (const Step& s : steps) {
        bytes.SetSize(s.size);
        EXPECT_EQ(bytes.Size(), s.size);
        EXPECT_EQ(bytes.Capacity(), s.capacity) << "size " << s.size;
    }
}

} // namespace
} // namespace imaging
