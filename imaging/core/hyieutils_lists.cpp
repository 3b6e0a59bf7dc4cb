/*
 * Implements an untyped list of fixed-size items in one heap block, a set of 32-bit keys, and a
 * byte buffer with slack. The list resizes through SetCount, which reallocates the block and sets
 * Changed, so code that needs another value of Changed stores it afterwards. The typed lists add
 * range fields and set their item size in Clear. The hash keeps a lone key inside its bucket and
 * builds a chain from the second key on. The byte buffer reallocates in SetSize, leaving one block
 * size of room.
 */
#include "imaging/core/hyieutils_lists.h"

#include "platform/rtl/Exception.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace imaging {

// --- TIEList ---

TIEList::~TIEList() {
    FreeData();
}

void TIEList::FreeData() {
    std::free(fData);
    fData = nullptr;
}

void TIEList::SetCount(int32_t n) {
    n = std::max(n, 0);
    const size_t bytes = size_t(n) * size_t(std::max(fItemSize, 0));
    if (bytes == 0) {
        FreeData();
    } else {
        // On failure realloc leaves the old block intact, and the throw comes before the fields
        // change, so the list keeps its items and count.
        void* grown = std::realloc(fData, bytes);
        if (!grown)
            throw std::bad_alloc();
        fData = static_cast<uint8_t*>(grown);
    }
    fCount = n;
    Changed = true;
}

void TIEList::Delete(int32_t index) {
    if (index < 0 || index >= fCount)
        return;
    const size_t itemSize = size_t(fItemSize);
    // The tail moves down before SetCount shrinks the block, because the shrink cuts off the last
    // slot. Deleting index 1 of 4 moves items 2 and 3.
    std::memmove(fData + index * itemSize, fData + (index + 1) * itemSize,
                 (fCount - index - 1) * itemSize);
    SetCount(fCount - 1);
}

void TIEList::Clear() {
    FreeData();
    fCount = 0;
    Changed = false;
}

void TIEList::Assign(const TIEList* source) {
    if (!source || source == this)
        return;
    // SetCount sizes the block from fItemSize, so this comes first; Changed is copied last because
    // SetCount sets it.
    fItemSize = source->fItemSize;
    SetCount(source->fCount);
    if (fData)
        std::memcpy(fData, source->fData, size_t(fCount) * size_t(fItemSize));
    Changed = source->Changed;
}

int32_t TIEList::AddItem(const void* item) {
    // The block may move here, so item must not point into this list.
    SetCount(fCount + 1);
    std::memcpy(GetItemPtr(fCount - 1), item, size_t(fItemSize));
    return fCount - 1;
}

// --- typed lists ---

namespace {

// Copies the range fields when source is a list of the same kind.
template <typename List> void AssignRange(List& target, const TIEList* source) {
    if (const auto* typed = dynamic_cast<const List*>(source)) {
        target.RangeMin = typed->RangeMin;
        target.RangeMax = typed->RangeMax;
        target.RangeStep = typed->RangeStep;
        target.RangeCurrent = typed->RangeCurrent;
    }
}

template <typename List> void ClearRange(List& list) {
    list.RangeMin = list.RangeMax = list.RangeStep = list.RangeCurrent = 0;
}

} // namespace

void TIEDoubleList::Clear() {
    TIEList::Clear();
    // Assign can bring in another item size, so Clear restores the list's own.
    SetItemSize(sizeof(double));
    ClearRange(*this);
}

void TIEDoubleList::Assign(const TIEList* source) {
    TIEList::Assign(source);
    AssignRange(*this, source);
}

void TIEIntegerList::Clear() {
    TIEList::Clear();
    SetItemSize(sizeof(int32_t));
    ClearRange(*this);
}

void TIEIntegerList::Assign(const TIEList* source) {
    TIEList::Assign(source);
    AssignRange(*this, source);
}

// --- THash1 ---

THash1::THash1(int bits) {
    if (bits < 0 || bits > 24)
        throw platform::Exception("THash1: bucket bits out of range");
    fBuckets.resize(size_t(1) << bits);
    fMask = uint32_t(fBuckets.size() - 1);
}

THash1Item* THash1::NewItem(uint32_t key) {
    fItems.push_back(THash1Item{key, nullptr});
    return &fItems.back();
}

bool THash1::Insert(uint32_t key) {
    int32_t bucket;
    THash1Item* item;
    return InsertItem(key, bucket, item);
}

// With 4 bits, keys 5, 21 and 37 share bucket 5: the first sits in Key, the second turns the
// bucket into the chain 5, 21, and the third goes to its end.
bool THash1::InsertItem(uint32_t key, int32_t& bucket, THash1Item*& item) {
    bucket = BucketOf(key);
    item = nullptr;
    THash1Bucket& b = fBuckets[size_t(bucket)];
    switch (b.State) {
    case 0:
        b.Key = key;
        b.State = 1;
        break;
    case 1: {
        if (b.Key == key)
            return false;
        item = NewItem(key);
        THash1Item* first = NewItem(b.Key);
        first->Next = item;
        b.Head = first;
        b.State = 2;
        break;
    }
    default: {
        THash1Item* last = b.Head;
        for (THash1Item* it = b.Head; it; it = it->Next) {
            if (it->Key == key)
                return false;
            last = it;
        }
        item = NewItem(key);
        last->Next = item;
        break;
    }
    }
    ++fCount;
    return true;
}

// --- TIEByteArray ---

TIEByteArray::TIEByteArray(int32_t blockSize) : fBlockSize(std::max(blockSize, 0)) {
    Reallocate(fBlockSize, 0);
}

void TIEByteArray::Reallocate(int32_t capacity, int32_t keep) {
    auto block = std::make_unique<uint8_t[]>(size_t(capacity));
    if (keep > 0)
        std::memcpy(block.get(), fData.get(), size_t(keep));
    fData = std::move(block);
    fCapacity = capacity;
}

// With a block size of 100, size 101 gives capacity 201; a later size of 100 is below 201 - 100,
// so the block shrinks to 200.
void TIEByteArray::SetSize(int32_t n) {
    n = std::max(n, 0);
    if (int64_t(n) + fBlockSize > INT32_MAX)
        throw std::bad_alloc();
    if (n > fCapacity)
        Reallocate(n + fBlockSize, fSize);
    else if (n < fCapacity - fBlockSize)
        Reallocate(n + fBlockSize, n);
    fSize = n;
}

void TIEByteArray::AddByte(uint8_t b) {
    SetSize(fSize + 1);
    fData[size_t(fSize - 1)] = b;
}

int32_t TIEByteArray::AppendFromStream(platform::TStream& stream, int32_t count) {
    count = std::min(count, INT32_MAX - fSize);
    if (count <= 0)
        return 0;
    const int32_t start = fSize;
    SetSize(start + count);
    const int64_t got = std::max<int64_t>(stream.Read(fData.get() + start, count), 0);
    // Gives back the part a short read left unfilled; a negative result counts as 0 bytes.
    SetSize(start + int32_t(got));
    return int32_t(got);
}

} // namespace imaging
