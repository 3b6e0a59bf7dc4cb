/*
 * Manages the markers of a JPEG file and the IPTC records stored in one of them. Marker payloads
 * are checked and copied by MakeMarker, and SortMarkers puts the list in order through
 * IEQuickSort, which sees the entries only through two callbacks. The IPTC list turns its items
 * into bytes with SaveToBuffer and rebuilds them with LoadFromBuffer, with or without the
 * Photoshop header. ItemsEdited is set by changes to the items and cleared once a buffer has been
 * parsed.
 */
#include "imaging/core/iemarkers.h"

#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace imaging {

void IEQuickSort(int32_t Count, const std::function<void(int32_t, int32_t)>& Exchange,
                 const std::function<int32_t(int32_t, int32_t)>& Compare) {
    // Without this test an empty list would still have its entry 0 compared.
    if (Count <= 0)
        return;
    // Recursion on the left part, a loop on the right one (as the pivot index moves with the
    // exchanged entry, the pivot is always addressed by its current index).
    std::function<void(int32_t, int32_t)> sort = [&](int32_t L, int32_t R) {
        int32_t I;
        do {
            I = L;
            int32_t J = R;
            int32_t P = (L + R) / 2;
            do {
                // Compare must answer 0 for an index against itself, as that stops the first scan
                // from either side at the pivot.
                while (Compare(I, P) < 0)
                    ++I;
                while (Compare(J, P) > 0)
                    --J;
                if (I <= J) {
                    // With I = 2, J = 4 and P = 2 the pivot moves to 4, so P must become 4. Left
                    // at 2, it would name the entry that has just come in.
                    if (I == P)
                        P = J;
                    else if (J == P)
                        P = I;
                    Exchange(I, J);
                    ++I;
                    --J;
                }
            } while (I <= J);
            if (L < J)
                sort(L, J);
            // Keys 3, 1, 2 show the loop: the first pass around the 1 gives 1, 3, 2, then L
            // becomes 1 and the second pass orders 3 and 2.
            L = I;
        } while (I < R);
    };
    sort(0, Count - 1);
}

// ---------------------------------------------------------------- TIEMarkerList

bool IEIsEXIFBlock(const uint8_t* Data, int32_t Length) {
    static constexpr uint8_t header[5] = {'E', 'x', 'i', 'f', 0};
    // Six bytes are required but only five compared, so the sixth may have any value.
    return Data && Length >= 6 && std::memcmp(Data, header, sizeof header) == 0;
}

TIEMarkerList::TMarker TIEMarkerList::MakeMarker(uint8_t Type, const void* Data, int32_t Length) {
    // The marker's 16-bit length field counts its own two bytes, which leaves 65535 - 2 = 65533
    // for the payload. A null Data or a Length of 0 or less gives an empty marker instead.
    if (Length > IEMaxMarkerPayload)
        throw EIEMarkerTooLong("A JPEG marker holds at most 65533 bytes");
    TMarker marker;
    marker.Type = Type;
    if (Length > 0 && Data)
        marker.Data.assign(static_cast<const uint8_t*>(Data),
                           static_cast<const uint8_t*>(Data) + Length);
    return marker;
}

int32_t TIEMarkerList::IndexOf(uint8_t Type) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (fMarkers[i].Type == Type)
            return i;
    return -1;
}

void TIEMarkerList::AddMarker(uint8_t Type, const void* Data, int32_t Length) {
    fMarkers.push_back(MakeMarker(Type, Data, Length));
}

void TIEMarkerList::SetMarker(int32_t Index, uint8_t Type, const void* Data, int32_t Length) {
    // A payload that is too long or an Index outside the list throws before anything is replaced.
    fMarkers.at(Index) = MakeMarker(Type, Data, Length);
}

void TIEMarkerList::DeleteMarker(int32_t Index) {
    // Index must name an existing marker; erase does no check of its own.
    fMarkers.erase(fMarkers.begin() + Index);
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
    // A null Source leaves the list as it is and does not empty it.
    if (Source && Source != this)
        fMarkers = Source->fMarkers;
}

namespace {
constexpr uint8_t APP1 = 0xE1, APP2 = 0xE2;

bool IsICCChunk(const std::vector<uint8_t>& Data) {
    static constexpr char tag[] = "ICC_PROFILE"; // with its terminating zero
    // The tag takes 12 bytes with its zero, so more than 13 bytes guarantees that byte 12, which
    // CompareMarkers reads, exists.
    return Data.size() > 13 && std::memcmp(Data.data(), tag, sizeof(tag)) == 0;
}
} // namespace

int32_t TIEMarkerList::CompareMarkers(int32_t I, int32_t J) const {
    const TMarker& a = fMarkers[I];
    const TMarker& b = fMarkers[J];
    // Byte 12 is the chunk's sequence number, so a profile stored as chunks 2, 1, 3 comes out as
    // 1, 2, 3.
    if (a.Type == APP2 && b.Type == APP2 && IsICCChunk(a.Data) && IsICCChunk(b.Data))
        return int32_t(a.Data[12]) - int32_t(b.Data[12]);
    return int32_t(a.Type) - int32_t(b.Type);
}

void TIEMarkerList::ExchangeMarkers(int32_t I, int32_t J) {
    std::swap(fMarkers[I], fMarkers[J]);
}

void TIEMarkerList::SortMarkers() {
    // Each marker's original position breaks ties, so comments or a Photoshop block split over
    // several APP13 markers keep their order.
    std::vector<int32_t> position(fMarkers.size());
    for (size_t i = 0; i < position.size(); ++i)
        position[i] = int32_t(i);
    IEQuickSort(
        Count(),
        [&](int32_t I, int32_t J) {
            ExchangeMarkers(I, J);
            // The positions must move with their markers, or ties would be decided by the wrong
            // entries.
            std::swap(position[I], position[J]);
        },
        [&](int32_t I, int32_t J) {
            const int32_t order = CompareMarkers(I, J);
            // Positions are distinct, so the result is 0 only for an entry against itself.
            return order != 0 ? order : position[I] - position[J];
        });
    const int32_t first = IndexOf(APP1);
    if (first < 0)
        return;
    // Brings an EXIF block to the front of the APP1 markers. The two are exchanged, not shifted:
    // other, second, EXIF becomes EXIF, second, other.
    for (int32_t i = first + 1; i < Count(); ++i)
        if (fMarkers[i].Type == APP1 && IEIsEXIFBlock(fMarkers[i].Data.data(), MarkerLength(i)))
            ExchangeMarkers(i, first);
}

// ---------------------------------------------------------------- TIEIPTCInfoList

namespace {
// The length is given because the final zero belongs to the signature and would be lost in a plain
// literal. LoadFromBuffer matches only the first 13 characters.
constexpr std::string_view PhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::string_view IPTCResource{"8BIM\x04\x04", 6};
constexpr uint8_t RecordMark = 0x1C;
constexpr uint8_t RecordVersion[7] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
// The top bit of the 16-bit length marks the extended form, so a short length must fit in 15 bits.
constexpr int32_t LongestShortLength = 32767;
} // namespace

int32_t TIEIPTCInfoList::AddBufferItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer,
                                       int32_t Length) {
    TItem item;
    item.RecordNumber = RecordNumber;
    item.DataSet = DataSet;
    if (Length > 0 && Buffer)
        item.Data.assign(static_cast<const uint8_t*>(Buffer),
                         static_cast<const uint8_t*>(Buffer) + Length);
    fItems.push_back(std::move(item));
    ItemsEdited = true;
    return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
    fItems.clear();
    ItemsEdited = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
    if (!Source || Source == this)
        return;
    fItems = Source->fItems;
    ItemsEdited = true;
}

void TIEIPTCInfoList::SaveToBuffer(std::vector<uint8_t>& Buffer, bool WithPhotoshopHeader) const {
    Buffer.clear();
    if (fItems.empty())
        return;
    if (WithPhotoshopHeader) {
        Buffer.assign(PhotoshopSignature.begin(), PhotoshopSignature.end());
        // The last four zeros hold the place of the resource size, which is filled in at the end.
        // They start at 14 + 8 = 22.
        Buffer.insert(Buffer.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0});
    } else {
        Buffer.assign(std::begin(RecordVersion), std::end(RecordVersion));
    }
    const size_t headerSize = Buffer.size();
    for (const TItem& item : fItems) {
        // The plain form already opens with RecordVersion, a record 2, data set 0, so such an item
        // is not written again.
        if ((item.RecordNumber == 2 && item.DataSet == 0) || item.Data.empty())
            continue;
        const uint32_t length = uint32_t(item.Data.size());
        Buffer.insert(Buffer.end(),
                      {RecordMark, uint8_t(item.RecordNumber), uint8_t(item.DataSet)});
        // A length of 300 is stored as 01 2C. For 40000 (0x9C40) the top bit would be set, so it
        // is stored as 80 04 00 00 9C 40.
        if (length <= LongestShortLength) {
            Buffer.insert(Buffer.end(), {uint8_t(length >> 8), uint8_t(length)});
        } else {
            Buffer.insert(Buffer.end(), {0x80, 0x04, uint8_t(length >> 24), uint8_t(length >> 16),
                                         uint8_t(length >> 8), uint8_t(length)});
        }
        Buffer.insert(Buffer.end(), item.Data.begin(), item.Data.end());
    }
    // Taken before the padding, which the size must not count. One item of 4 bytes gives 9 record
    // bytes and 35 in all; a zero makes it 36, and the size stays 9.
    const uint32_t recordsSize = uint32_t(Buffer.size() - headerSize);
    if (Buffer.size() % 2 != 0)
        Buffer.push_back(0);
    if (WithPhotoshopHeader)
        platform::PutBE32(Buffer.data() + 22, recordsSize);
}

bool TIEIPTCInfoList::LoadFromBuffer(const uint8_t* Buffer, int32_t Length) {
    fItems.clear();
    if (!Buffer || Length <= 0)
        return false;
    const std::string_view block(reinterpret_cast<const char*>(Buffer), size_t(Length));
    int64_t pos = 0;
    if (block.starts_with(PhotoshopSignature.substr(0, 13))) {
        const size_t found = block.find(IPTCResource);
        // Without an IPTC resource, pos goes to the end and the loops below find nothing.
        pos = found == std::string_view::npos ? Length : int64_t(found + IPTCResource.size());
    }
    while (pos < Length && Buffer[pos] != RecordMark)
        ++pos;
    // The skipped bytes can end in the mark's value, as a resource size of 28 (0x1C) does right
    // before the first record. The last mark of such a run is the one that starts a record.
    while (pos + 1 < Length && Buffer[pos + 1] == RecordMark)
        ++pos;
    while (pos < Length && Buffer[pos] == RecordMark && Length - pos - 1 >= 5) {
        const uint8_t record = Buffer[pos + 1];
        const uint8_t dataSet = Buffer[pos + 2];
        int64_t dataStart = pos + 5;
        uint64_t length = platform::GetBE16(Buffer + pos + 3);
        if (length & 0x8000) {
            // Extended form: two length-of-length bytes, then a four-byte unsigned length.
            if (pos + 9 > Length)
                break;
            length = platform::GetBE32(Buffer + pos + 5);
            dataStart = pos + 9;
        }
        // The checks above keep dataStart within Length, so the difference is never negative. A
        // truncated record ends the parse, and items read before it are kept.
        if (length > uint64_t(Length - dataStart))
            break;
        TItem item;
        item.RecordNumber = record;
        item.DataSet = dataSet;
        item.Data.assign(Buffer + dataStart, Buffer + dataStart + length);
        fItems.push_back(std::move(item));
        pos = dataStart + int64_t(length);
    }
    ItemsEdited = false;
    return !fItems.empty();
}

} // namespace imaging
