#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/Exception.h"

// The JPEG marker list and the IPTC record list that travel with an image in its I/O
// parameter record. Both own copies of every payload they are given; the caller keeps its own
// buffers. A list belongs to one thread at a time.
namespace imaging {

// The most a JPEG segment carries: its 16-bit length field counts itself.
constexpr int32_t IEMaxMarkerPayload = 65533;

// Raised for a marker payload that no JPEG segment can hold.
class EIEMarkerTooLong : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// True when Data holds at least the six bytes of an EXIF header ("Exif" and a zero byte first).
bool IEIsEXIFBlock(const uint8_t* Data, int32_t Length);

// Sorts the index range 0..Count-1 through the two callbacks (quicksort with a moving pivot
// index). Compare answers <0, 0, >0; Exchange swaps two entries. Not stable by itself: a
// Compare that never answers 0 for distinct entries makes the order unique.
void IEQuickSort(int32_t Count, const std::function<void(int32_t, int32_t)>& Exchange,
                 const std::function<int32_t(int32_t, int32_t)>& Compare);

// JPEG markers: each a type byte (the second byte of the marker code, 0xE1 for APP1, 0xFE for a
// comment) and its payload (without marker code and length field).
class TIEMarkerList {
public:
    int32_t Count() const { return int32_t(fMarkers.size()); }
    const uint8_t* MarkerData(int32_t Index) const { return fMarkers[Index].Data.data(); }
    uint8_t MarkerType(int32_t Index) const { return fMarkers[Index].Type; }
    int32_t MarkerLength(int32_t Index) const { return int32_t(fMarkers[Index].Data.size()); }
    // First index of that type, or -1.
    int32_t IndexOf(uint8_t Type) const;

    // Append or replace with a copy of Length bytes. A Length above IEMaxMarkerPayload raises
    // EIEMarkerTooLong and leaves the list unchanged; a negative Length counts as 0.
    void AddMarker(uint8_t Type, const void* Data, int32_t Length);
    void SetMarker(int32_t Index, uint8_t Type, const void* Data, int32_t Length);
    void DeleteMarker(int32_t Index);
    void Clear() { fMarkers.clear(); }
    // Copies of all of Source's markers in order; nil is ignored.
    void Assign(const TIEMarkerList* Source);

    // Type difference; two APP2 "ICC_PROFILE" chunks compare by their sequence numbers.
    int32_t CompareMarkers(int32_t I, int32_t J) const;
    void ExchangeMarkers(int32_t I, int32_t J);
    // Write order: by type (ICC chunks by sequence), markers of one type in their original
    // order; then the first EXIF APP1 block moves to the first APP1 position.
    void SortMarkers();

private:
    struct TMarker {
        uint8_t Type = 0;
        std::vector<uint8_t> Data;
    };
    static TMarker MakeMarker(uint8_t Type, const void* Data, int32_t Length);
    std::vector<TMarker> fMarkers;
};

// IPTC records: record number, dataset number and data, in file order.
class TIEIPTCInfoList {
public:
    int32_t Count() const { return int32_t(fItems.size()); }
    int32_t RecordNumber(int32_t Index) const { return fItems[Index].RecordNumber; }
    int32_t DataSet(int32_t Index) const { return fItems[Index].DataSet; }
    const std::vector<uint8_t>& ItemData(int32_t Index) const { return fItems[Index].Data; }

    // Appends a copy of Length bytes (negative counts as 0); answers its index.
    int32_t AddBufferItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer,
                          int32_t Length);
    void Clear();
    // Copies of all of Source's items in order; nil is ignored.
    void Assign(const TIEIPTCInfoList* Source);

    // The block of all items: with the Photoshop header ("Photoshop 3.0", 8BIM resource 0x0404)
    // or bare (a record-version dataset first). Empty list: an empty Buffer.
    void SaveToBuffer(std::vector<uint8_t>& Buffer, bool WithPhotoshopHeader) const;
    // Replaces the items with those of a block of either form; never reads outside Length
    // bytes. True when at least one item was read.
    bool LoadFromBuffer(const uint8_t* Buffer, int32_t Length);

    // Set by every change through the methods above, cleared by a parse.
    bool ItemsEdited = false;

private:
    struct TItem {
        int32_t RecordNumber = 0, DataSet = 0;
        std::vector<uint8_t> Data;
    };
    std::vector<TItem> fItems;
};

} // namespace imaging
