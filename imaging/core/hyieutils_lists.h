#pragma once

#include "platform/rtl/Stream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Small containers the image library shares: a list of fixed-size items in one block with its
// typed forms, a set of 32-bit keys, and a growable byte buffer.
namespace imaging {

// A list of Count items of ItemSize bytes each, kept in one block (nil when empty). Adding an
// item reallocates and copies the whole block: meant for short lists. Every change made
// through the list's methods sets Changed.
class TIEList {
public:
    TIEList() = default;
    virtual ~TIEList();
    TIEList(const TIEList&) = delete;
    TIEList& operator=(const TIEList&) = delete;

    // Resizes to n items, keeping the first min(Count, n); new items are not initialised.
    virtual void SetCount(int32_t n);
    // Removes one item; an index outside 0..Count-1 is ignored.
    virtual void Delete(int32_t index);
    // Empties the list and clears Changed.
    virtual void Clear();
    // Copies Count, ItemSize, Changed and the items of source; nil is ignored.
    virtual void Assign(const TIEList* source);

    // Appends ItemSize bytes from item; answers the new item's index.
    int32_t AddItem(const void* item);
    // The address of an item; the index is not checked.
    void* GetItemPtr(int32_t index) const { return fData + int64_t(index) * fItemSize; }

    void* Data() const { return fData; }
    int32_t Count() const { return fCount; }
    int32_t ItemSize() const { return fItemSize; }
    bool Changed = false;

protected:
    // C++ does not dispatch virtual calls from a constructor: each subclass sets its own
    // item size when it is made and in its Clear.
    void SetItemSize(int32_t itemSize) { fItemSize = itemSize; }

private:
    void FreeData();
    uint8_t* fData = nullptr;
    int32_t fCount = 0;
    int32_t fItemSize = 0;
};

// A list of Doubles with the minimum, maximum, step and current value of a range.
class TIEDoubleList : public TIEList {
public:
    TIEDoubleList() { Clear(); }
    void Clear() override;
    void Assign(const TIEList* source) override;
    double RangeMin = 0, RangeMax = 0, RangeStep = 0, RangeCurrent = 0;
};

// A list of 32-bit integers with the minimum, maximum, step and current value of a range.
class TIEIntegerList : public TIEList {
public:
    TIEIntegerList() { Clear(); }
    void Clear() override;
    void Assign(const TIEList* source) override;
    int32_t RangeMin = 0, RangeMax = 0, RangeStep = 0, RangeCurrent = 0;
};

// A list of records of the size given at creation.
class TIERecordList : public TIEList {
public:
    explicit TIERecordList(int32_t recordSize) { SetItemSize(recordSize); }
    void* GetRecord(int32_t index) const { return GetItemPtr(index); }
    int32_t AddRecord(const void* rec) { return AddItem(rec); }
};

// One key of a bucket's chain. The items belong to their THash1.
struct THash1Item {
    uint32_t Key = 0;
    THash1Item* Next = nullptr;
};

// A bucket: State 0 empty, 1 one key held in Key, 2 a chain that starts at Head.
struct THash1Bucket {
    uint8_t State = 0;
    uint32_t Key = 0;
    THash1Item* Head = nullptr;
};

// A set of 32-bit keys in 2^Bits buckets (Bits 0..24).
class THash1 {
public:
    explicit THash1(int bits);

    // True when the key was not yet present.
    bool Insert(uint32_t key);
    // As Insert; also answers the key's bucket and the item made for it (nil when the key went
    // into an empty bucket, or was present already).
    bool InsertItem(uint32_t key, int32_t& bucket, THash1Item*& item);
    int32_t BucketOf(uint32_t key) const { return int32_t(key & fMask); }
    const THash1Bucket& Bucket(int32_t index) const { return fBuckets[size_t(index)]; }
    int32_t BucketCount() const { return int32_t(fBuckets.size()); }
    int32_t Count() const { return fCount; }

private:
    THash1Item* NewItem(uint32_t key);
    std::vector<THash1Bucket> fBuckets;
    std::deque<THash1Item> fItems; // stable addresses for the chains
    uint32_t fMask;
    int32_t fCount = 0;
};

// A growable byte buffer: Size bytes in use of Capacity allocated, growing and shrinking in
// steps of BlockSize.
class TIEByteArray {
public:
    explicit TIEByteArray(int32_t blockSize);

    void AddByte(uint8_t b);
    void SetSize(int32_t n);
    // Appends up to count bytes read from stream with one Read; answers the bytes read.
    int32_t AppendFromStream(platform::TStream& stream, int32_t count);

    uint8_t* Data() const { return fData.get(); }
    int32_t Size() const { return fSize; }
    int32_t Capacity() const { return fCapacity; }
    int32_t BlockSize() const { return fBlockSize; }

private:
    void Reallocate(int32_t capacity, int32_t keep);
    std::unique_ptr<uint8_t[]> fData;
    int32_t fSize = 0;
    int32_t fCapacity = 0;
    int32_t fBlockSize;
};

} // namespace imaging
